/*
 * Builds the weapon bar's slots from a template and carries a choice from a slot to the rest of
 * the game. A click runs the slot's Select, whose event calls the bar's OnSelect; that notifies
 * the listeners, records the weapon, updates the interface and closes the slot list. The slot
 * object's name is the key that ties these steps together. Awake has to run before AddWeapon,
 * since it loads the template and the catalogue.
 */
#include "weapons/WeaponSelection.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Button.h"
#include "ui/UIController.h"
#include "weapons/WeaponDatabase.h"

using platform::core::Quaternion;
using platform::core::Vector3;

SANDBOX_COMPONENT(WeaponSlotEntity) {
  t.Field("icon", &WeaponSlotEntity::icon);
  t.Field("iconName", &WeaponSlotEntity::iconName);
}

SANDBOX_COMPONENT(WeaponSelection) { t.Field("mainSlotButton", &WeaponSelection::mainSlotButton); }

// --- WeaponSlotEntity -----------------------------------------------------------------------

void WeaponSlotEntity::Awake() {
  // The button is looked up on the slot's own object; without one, the slot can still be chosen by
  // calling Select directly.
  if (auto* button = GetComponent<platform::ui::Button>()) button->onClick.Add([this] { Select(); });
}

// The object's name is more than a label: FindSlot compares it and Select sends it as the weapon's
// name, so renaming the object later would break both. An empty `sprite` leaves the template's
// picture in place.
void WeaponSlotEntity::Init(const std::string& name, const std::string& sprite,
                            std::function<void(const std::string&)> onSelect) {
  gameObject().SetName(name);
  if (iconName) iconName->SetText(name);
  if (onSelect) OnSelect.Add(std::move(onSelect));
  if (icon && !sprite.empty()) icon->SetSprite(sprite);
}

void WeaponSlotEntity::Select() { OnSelect.Invoke(gameObject().name()); }

// --- WeaponSelection ------------------------------------------------------------------------

WeaponSelection::WeaponSelection() { OnSelectWeapon.Add([](const std::string&) {}); }

void WeaponSelection::Awake() {
  Singleton::Awake();
  // The spawn menu (and later the tool gun) give weapons to the bar.
  world::Provide<world::WeaponBar>(*this, *this);
  weaponSlotElemenTemplate = engine().resources().LoadTemplate("WeaponSlotEntity");
  weaponDatabase = engine().resources().Load<::WeaponDatabase>("WeaponDatabase");
  if (!weaponDatabase) engine().log().Error("weapon bar: the resource \"WeaponDatabase\" does not load");
  // Passing true makes this button a toggle, so a second click closes the list again.
  if (mainSlotButton) mainSlotButton->onClick.Add([this] { ActiveWeaponsRoot(true); });
}

WeaponSlotEntity* WeaponSelection::FindSlot(const std::string& name) const {
  for (const auto& slot : weaponSlotElements)
    if (slot && slot->gameObject().name() == name) return slot.get();
  return nullptr;
}

// Adding a weapon that already has a slot makes no second one, but still selects it when
// `selectImmediately` is set. A name missing from the catalogue, or a slot that can't be built,
// returns before the selection, so the current weapon stays.
void WeaponSelection::AddWeapon(const std::string& name, bool selectImmediately) {
  const WeaponData* entry = weaponDatabase ? weaponDatabase->Find(engine(), name) : nullptr;
  if (!entry) {
    engine().log().Error("Оружие не найдено {}", name);
    return;
  }
  if (!FindSlot(name)) {
    UIController* ui = UIController::Instance(engine());
    platform::engine::Transform* root = ui && ui->weaponSlotsRoot ? ui->weaponSlotsRoot.get() : nullptr;
    if (!weaponSlotElemenTemplate) {
      engine().log().Error("weapon bar: no slot template \"WeaponSlotEntity\"; {} gets no slot", name);
      return;
    }
    platform::engine::GameObject* copy = engine().Instantiate(*weaponSlotElemenTemplate, Vector3::zero(), Quaternion::identity());
    if (!copy) return;
    if (root) copy->transform().SetParent(root, true);
    // Set after the parenting, so the slot ends with a local scale of one under the list, whatever
    // scale the parenting gave it.
    copy->transform().SetLocalScale(Vector3::one());
    auto* slot = copy->GetComponent<WeaponSlotEntity>();
    if (!slot) {
      engine().log().Error("weapon bar: the slot template has no WeaponSlotEntity");
      // The copy already exists in the scene, so it is destroyed here rather than left behind as a
      // slot that nothing tracks.
      engine().Destroy(copy);
      return;
    }
    slot->Init(name, entry->icon, [this](const std::string& chosen) { OnSelect(chosen); });
    weaponSlotElements.emplace_back(slot);
  }
  if (selectImmediately) OnSelect(name);
}

void WeaponSelection::OnSelect(const std::string& name) {
  // Choosing the weapon already in hand only closes the list; listeners hear nothing, so it is not
  // drawn a second time.
  if (CurrentWeapon == name) {
    ActiveWeaponsRoot(false);
    return;
  }
  // Listeners run while CurrentWeapon still holds the previous weapon. A listener that needs the
  // new one must use the name it is passed.
  OnSelectWeapon.Invoke(name);
  CurrentWeapon = name;
  if (UIController* ui = UIController::Instance(engine())) ui->OnSelectWeapon(name);
  SelectMainSlotWeapon(name);
}

// Copies the picture and text from the slot itself, not from the catalogue, so the main slot
// matches what the list shows. With no slot of that name both stay unchanged, yet the list still
// closes.
void WeaponSelection::SelectMainSlotWeapon(const std::string& name) {
  if (WeaponSlotEntity* slot = FindSlot(name)) {
    if (UIController* ui = UIController::Instance(engine())) {
      if (ui->weaponSlotImage && slot->icon) ui->weaponSlotImage->SetSprite(slot->icon->sprite);
      if (ui->weaponSlotText && slot->iconName) ui->weaponSlotText->SetText(slot->iconName->text);
    }
  }
  ActiveWeaponsRoot(false);
}

void WeaponSelection::ActiveWeaponsRoot(bool active) {
  UIController* ui = UIController::Instance(engine());
  if (!ui || !ui->weaponSlotsRoot) return;
  platform::engine::GameObject& list = ui->weaponSlotsRoot->gameObject();
  // With true, a closed list opens and an open one closes; with false, the result is closed either
  // way.
  list.SetActive(active && !list.activeSelf());
}

void WeaponSelection::RemoveWeapon(const std::string& name) {
  WeaponSlotEntity* slot = FindSlot(name);
  if (!slot) {
    engine().log().Error("Оружие не найдено {}", name);
    return;
  }
  // The reference leaves the list before the object is destroyed, so FindSlot can no longer return
  // this slot. `slot` stays usable for the next line because the list does not own the object.
  std::erase_if(weaponSlotElements, [slot](const auto& s) { return s.get() == slot; });
  engine().Destroy(&slot->gameObject());
}

void WeaponSelection::ResetWeapons() {
  for (auto& slot : weaponSlotElements)
    if (slot) engine().Destroy(&slot->gameObject());
  weaponSlotElements.clear();
}
