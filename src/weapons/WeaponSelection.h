// The weapon bar: a slot button (icon and name) per weapon the player
// carries, and a main slot showing the weapon in hand. Choosing a slot makes
// its weapon the current one and raises OnSelectWeapon, which the weapon
// manager, the tools and the interface listen to. It is the one instance of
// the in-game interface; its slot list, main slot image and label are the
// interface's weaponSlotsRoot, weaponSlotImage and weaponSlotText.
#pragma once

#include <string>
#include <vector>

#include "foundation/Singletons.h"
#include "platform/core/Event.h"
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "world/Providers.h"

class WeaponDatabase;

class WeaponSlotEntity : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::ui::Image> icon;
  platform::engine::Ref<platform::ui::Text> iconName;
  platform::core::Event<const std::string&> OnSelect;

  // Names the slot's object and label after the weapon, adds `onSelect` to
  // OnSelect and shows `sprite` when one is given.
  void Init(const std::string& name, const std::string& sprite, std::function<void(const std::string&)> onSelect);
  // The slot's button was clicked.
  void Select();

  void Awake() override;
};

class WeaponSelection : public ComponentSingleton<WeaponSelection>, public world::WeaponBar {
 public:
  WeaponSelection();

  platform::core::Event<const std::string&> OnSelectWeapon;  // the weapon's name
  std::string CurrentWeapon;
  platform::engine::GameObject* weaponSlotElemenTemplate = nullptr;  // the resource "WeaponSlotEntity"
  const ::WeaponDatabase* weaponDatabase = nullptr;                   // the resource "WeaponDatabase"
  std::vector<platform::engine::Ref<WeaponSlotEntity>> weaponSlotElements;  // in the order added
  // The main slot's button: opens and closes the slot list.
  platform::engine::Ref<platform::ui::Button> mainSlotButton;

  void Awake() override;

  void AddWeapon(const std::string& name, bool selectImmediately) override;
  void OnSelect(const std::string& name);
  void RemoveWeapon(const std::string& name);
  void ResetWeapons();
  void SelectMainSlotWeapon(const std::string& name);
  // True toggles the slot list, false closes it.
  void ActiveWeaponsRoot(bool active);

  WeaponSlotEntity* FindSlot(const std::string& name) const;
};
