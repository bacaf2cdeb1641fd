/*
 * Follows the catalogue's two loading events and switches the store button with them. OnEnable
 * subscribes and sets the starting state, Loading and Loaded react, and OnDestroy drops the
 * subscriptions, so they stay in force while the component is merely disabled.
 */
#include "store/StoreManager.h"

#include "backend/BackendDatabase.h"
#include "platform/engine/Engine.h"

SANDBOX_COMPONENT(StoreManager) {
  t.Field("storeButton", &StoreManager::storeButton);
  t.Field("storeItemEntityTemplate", &StoreManager::storeItemEntityTemplate);
}

void StoreManager::OnEnable() {
  auto* catalogue = Backend::BackendDatabase::Instance(engine());
  // Enabling again after a disable finds the slot attached and must not subscribe twice.
  if (!catalogue || startLoading_.attached()) return;
  platform::engine::Ref<StoreManager> self(this);
  startLoading_.Attach(*catalogue, catalogue->OnDatabaseStartLoading, [self] {
    if (self) self->Loading();
  });
  loaded_.Attach(*catalogue, catalogue->OnDatabaseLoaded, [self] {
    if (self) self->Loaded();
  });
  // Until the catalogue has loaded the button cannot be used.
  if (!catalogue->IsLoaded() && storeButton) storeButton->SetInteractable(false);
}

void StoreManager::OnDestroy() {
  startLoading_.Release();
  loaded_.Release();
}

void StoreManager::Loading() {
  if (storeButton) storeButton->SetInteractable(false);
  engine().log().Info("[Databse loading start...]");
}

void StoreManager::Loaded() {
  if (storeButton) storeButton->SetInteractable(true);
  engine().log().Info("[Databse loading successfuly]");
}
