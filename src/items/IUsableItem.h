// Usable items: consumables of the backend inventory (medkit, shield,
// immortality, jetpack). A press asks the backend to consume one use; only
// when it confirms does the item act on the local player.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Component.h"

class PlayerManager;

class IUsableItem {
 public:
  virtual ~IUsableItem() = default;
  virtual bool IsConsumable() = 0;
  virtual bool CanUse() = 0;
  virtual int MaxStack() = 0;
  virtual int Quantity() = 0;
  virtual void SetQuantity(int quantity) = 0;
  virtual std::string ItemName() = 0;
  virtual void UseItem() = 0;
};

class BaseUsableItem : public platform::engine::Component, public IUsableItem {
 public:
  bool isConsumable = true;
  int32_t maxStack = 10;
  int32_t quantity = 0;
  std::string itemName;

  bool IsConsumable() override { return isConsumable; }
  int MaxStack() override { return maxStack; }
  int Quantity() override { return quantity; }
  void SetQuantity(int value) override { quantity = value; }
  std::string ItemName() override { return itemName; }
  // Takes one use; the items add their effect.
  void UseItem() override { --quantity; }

 protected:
  // The local player's copy, or null (not in a room, or dead and gone).
  PlayerManager* LocalPlayer();
};
