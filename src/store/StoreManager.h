// StoreManager: keeps a store button unusable while the backend's catalogue
// loads, and usable once it has loaded.
#pragma once

#include "foundation/Singletons.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Button.h"
#include "store/HandlerSlot.h"

class StoreManager : public ComponentSingleton<StoreManager> {
 public:
  platform::engine::Ref<platform::ui::Button> storeButton;
  platform::engine::AssetRef<platform::engine::GameObject> storeItemEntityTemplate;  // not used by it

  void OnEnable() override;
  void OnDestroy() override;

 private:
  void Loading();
  void Loaded();

  store::HandlerSlot<> startLoading_;
  store::HandlerSlot<> loaded_;
};
