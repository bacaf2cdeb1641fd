/*
 * Implements the consumable items and the button that spends them. Init ties a button to an item
 * and, once the account data is there, Adopt matches it with an inventory entry or destroys the
 * button. A use first passes the item's CanUse, then goes to the backend, and the item's UseItem
 * runs in the answer. Items find the local player anew on each call, so they hold no reference
 * that could outlive it.
 */
#include "items/UsableItems.h"

#include <fmt/format.h>

#include "backend/AccountInfo.h"
#include "backend/BackendDatabase.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"
#include "player/BaseFirstPersonController.h"
#include "player/PlayerHealth.h"
#include "player/PlayerManager.h"

using platform::engine::Ref;

SANDBOX_COMPONENT(MedkitItem) { t.Field("healAmount", &MedkitItem::healAmount); }
SANDBOX_COMPONENT(ShieldItem) { t.Field("shieldAmount", &ShieldItem::shieldAmount); }
SANDBOX_COMPONENT(ImmortalityItem) {}
SANDBOX_COMPONENT(JetpackItem) {}
SANDBOX_COMPONENT(UsableItemButton) {}

namespace {

PlayerHealth* HealthOf(PlayerManager* player) {
  return player ? player->gameObject().GetComponent<PlayerHealth>() : nullptr;
}

}  // namespace

PlayerManager* BaseUsableItem::LocalPlayer() {
  for (PlayerManager* player : engine().FindObjectsOfType<PlayerManager>())
    if (player->IsMine() && !player->Death) return player;
  return nullptr;
}

bool MedkitItem::CanUse() {
  PlayerHealth* health = HealthOf(LocalPlayer());
  return health && health->CurrentHealth < health->MaxHealth();
}

void MedkitItem::UseItem() {
  BaseUsableItem::UseItem();
  // The player is looked up again because the backend's answer comes after the CanUse check; if it
  // has died since, no health is found and the heal is skipped.
  if (PlayerHealth* health = HealthOf(LocalPlayer())) health->Heal(healAmount);
}

bool ShieldItem::CanUse() {
  PlayerHealth* health = HealthOf(LocalPlayer());
  return health && health->CurrentShield < health->MaxShield();
}

void ShieldItem::UseItem() {
  BaseUsableItem::UseItem();
  if (PlayerHealth* health = HealthOf(LocalPlayer())) health->SetShield(shieldAmount);
}

bool ImmortalityItem::CanUse() {
  PlayerHealth* health = HealthOf(LocalPlayer());
  return health && !health->Immortality();
}

void ImmortalityItem::UseItem() {
  BaseUsableItem::UseItem();
  if (PlayerHealth* health = HealthOf(LocalPlayer())) health->StartImmortalityTimer(30);
}

bool JetpackItem::CanUse() {
  PlayerManager* player = LocalPlayer();
  // This item tests its own quantity, while the others leave that to the button's check.
  return player && player->playerController && !player->playerController->jetpackMode && quantity > 0;
}

void JetpackItem::UseItem() {
  BaseUsableItem::UseItem();
  PlayerManager* player = LocalPlayer();
  if (!player || !player->playerController) return;
  player->playerController->Jetpack(true, 300);
  engine().log().Info("jetpack enabled");
}

bool UsableItemButton::Init(const std::string& id, IUsableItem* item, const std::string& icon,
                            std::function<void()> onUse) {
  button = gameObject().GetComponent<platform::ui::Button>();
  (void)icon;  // the picture is set by the spawn menu, which knows where pictures live
  itemID = id;
  usableItem = item;
  OnSelect.Clear();
  // Added before the button's own use, so onUse runs first and also when UseItem then refuses.
  if (onUse) OnSelect.Add(std::move(onUse));
  // The callbacks hold a handle instead of the bare pointer, so one that fires after the button is
  // destroyed does nothing.
  Ref<UsableItemButton> self(this);
  OnSelect.Add([self] {
    if (self) self->UseItem();
  });
  if (button) button->onClick.Add([self] {
    if (self) self->OnClick();
  });
  // Without account data, ownership can't be decided yet. True here means only that the button is
  // waiting: Adopt may still destroy it later.
  if (item && !Backend::AccountInfo::Info(engine())) {
    waitingForAccount_ = true;
    if (button) button->interactable = false;
    return true;
  }
  return Adopt();
}

bool UsableItemButton::Adopt() {
  waitingForAccount_ = false;
  const platform::backend::ItemInstance* owned = Backend::AccountInfo::GetInventoryItemByID(engine(), itemID);
  if (!owned || !usableItem) {
    engine().Destroy(&gameObject());
    return false;
  }
  if (button) button->interactable = true;
  instanceID = owned->ItemInstanceId;
  if (nameText) nameText->SetText(usableItem->ItemName());
  // An entry without a use count reads as 0, which UseItem refuses to spend.
  usableItem->SetQuantity(owned->RemainingUses.value_or(0));
  UpdateText();
  return true;
}

void UsableItemButton::Update() {
  // Checked each frame until the account data arrives; Adopt clears the flag first, so it runs
  // once.
  if (waitingForAccount_ && Backend::AccountInfo::Info(engine())) Adopt();
}

void UsableItemButton::UpdateText() {
  if (!quantityText || !usableItem) return;
  if (nameText)
    quantityText->SetText(fmt::format("x{}", usableItem->Quantity()));
  else
    quantityText->SetText(fmt::format("{} x{}", usableItem->ItemName(), usableItem->Quantity()));
}

void UsableItemButton::UseItem() {
  if (waitingForAccount_ || pending_ || !usableItem || !usableItem->CanUse()) return;
  // Nothing is left to use: the backend would refuse, so nothing is asked.
  if (usableItem->Quantity() <= 0) return;
  // Set before the request, so that an answer arriving within the call could still clear it. Until
  // then further presses are ignored.
  pending_ = true;
  if (button) button->interactable = false;
  Ref<UsableItemButton> self(this);
  Backend::BackendDatabase::ConsumeItem(engine(), instanceID, 1, [self](int32_t remaining) {
    if (!self) return;
    self->pending_ = false;
    if (self->button) self->button->interactable = true;
    // A negative count means the use was not confirmed: the button works again, but the item and
    // its quantity stay as they were.
    if (remaining < 0 || !self->usableItem) return;
    self->usableItem->UseItem();
    // The backend's count must be written last, because UseItem lowers the local one. From 5 uses,
    // UseItem gives 4 and the backend's 4 confirms it; in the reverse order the item would end at
    // 3.
    self->usableItem->SetQuantity(remaining);
    self->UpdateText();
  });
}
