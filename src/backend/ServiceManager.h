// ServiceManager: the backend calls of the store and the lobby beyond the
// account's own: purchases with virtual currency, the free basic chest, and
// linking the phone platform's game-service account to the backend account.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Singletons.h"
#include "platform/backend/Records.h"
#include "platform/engine/Component.h"

namespace platform::backend {
class GameService;
}

namespace Backend {

class ServiceManager : public ComponentSingleton<ServiceManager> {
 public:
  ServiceManager();
  ~ServiceManager() override;

  // The phone platform's game service (a setting of the program); none: linking is off.
  void UseGameService(std::unique_ptr<platform::backend::GameService> service);
  platform::backend::GameService* gameService() const { return gameService_.get(); }

  void LoginToGameService();
  void LinkAccountWithGameService(const std::string& authCode);
  // Buys `name` from store `storeID` for `price` of `virtualCurrency`; the
  // local balance follows when the backend confirmed, then `executeWhenReady`
  // gets the granted items. On a refusal `errorAction` runs and nothing changes.
  void MakePurchase(const std::string& name, int32_t price, const std::string& virtualCurrency,
                    const std::string& storeID,
                    std::function<void(const std::vector<platform::backend::ItemInstance>&)> executeWhenReady,
                    std::function<void()> errorAction);
  void GiveBasicChest();

  // Why the last refused purchase was refused, for the player to be told.
  platform::backend::Error lastPurchaseError;

 private:
  std::unique_ptr<platform::backend::GameService> gameService_;
};

}  // namespace Backend
