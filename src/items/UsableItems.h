// The four usable items (see IUsableItem.h) and the spawn menu's button of one.
#pragma once

#include <functional>
#include <string>

#include "items/IUsableItem.h"
#include "platform/core/Event.h"
#include "platform/engine/Object.h"

namespace platform::ui {
class Button;
class Image;
class Text;
}  // namespace platform::ui

class MedkitItem : public BaseUsableItem {
 public:
  MedkitItem() { itemName = "Medkit"; }
  int32_t healAmount = 100;
  bool CanUse() override;
  void UseItem() override;
};

class ShieldItem : public BaseUsableItem {
 public:
  ShieldItem() { itemName = "Shield"; }
  int32_t shieldAmount = 150;
  bool CanUse() override;
  void UseItem() override;
};

class ImmortalityItem : public BaseUsableItem {
 public:
  ImmortalityItem() { itemName = "Immortality"; }
  bool CanUse() override;
  void UseItem() override;
};

class JetpackItem : public BaseUsableItem {
 public:
  JetpackItem() { itemName = "Jetpack"; }
  bool CanUse() override;
  void UseItem() override;
};

// A button of the usable-items page: the remaining uses as "x{n}" (after the
// item's name when the label is also the name); a press
// consumes one use through the backend and, when it confirms, the item acts.
class UsableItemButton : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::ui::Image> itemIconImage;
  platform::engine::Ref<platform::ui::Text> nameText;
  platform::engine::Ref<platform::ui::Text> quantityText;
  IUsableItem* usableItem = nullptr;
  platform::core::Event<> OnSelect;
  std::string itemID;
  std::string instanceID;
  platform::engine::Ref<platform::ui::Button> button;

  // False (and the button's object is destroyed) when the account does not own
  // `itemID`. Before the account's information has arrived the button waits
  // (hidden count, no use) and decides when it comes.
  bool Init(const std::string& itemID, IUsableItem* usableItem, const std::string& icon, std::function<void()> onUse);
  void Update() override;
  void OnClick() { OnSelect.Invoke(); }
  void UseItem();
  void UpdateText();
  int GetQuantity() const { return usableItem ? usableItem->Quantity() : 0; }
  // True while a consumption waits for the backend's answer.
  bool pending() const { return pending_; }

 private:
  bool Adopt();
  bool pending_ = false;
  bool waitingForAccount_ = false;
};
