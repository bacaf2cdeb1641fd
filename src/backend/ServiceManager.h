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

  // What a link request came to, for the player: `linked`, and a line to show
  // (never the authentication code).
  using LinkDone = std::function<void(bool linked, const std::string& notice)>;

  // Signs in to the game service, then links its account; `done` (may be
  // empty) hears how it ended.
  void LoginToGameService(LinkDone done = nullptr);
  void LinkAccountWithGameService(const std::string& authCode, LinkDone done = nullptr);
  // Buys `name` from store `storeID` for `price` of `virtualCurrency`; the
  // local balance follows when the backend confirmed, then `executeWhenReady`
  // gets the granted items. On a refusal `errorAction` runs and nothing changes.
  void MakePurchase(const std::string& name, int32_t price, const std::string& virtualCurrency,
                    const std::string& storeID,
                    std::function<void(const std::vector<platform::backend::ItemInstance>&)> executeWhenReady,
                    std::function<void()> errorAction);
  // Opens the free chest; what it granted goes into the account's mirror
  // (items and currencies), then `executeWhenReady` gets the granted items.
  void GiveBasicChest(std::function<void(const std::vector<platform::backend::ItemInstance>&)> executeWhenReady = nullptr,
                      std::function<void()> errorAction = nullptr);

  // Why the last refused purchase was refused, for the player to be told.
  platform::backend::Error lastPurchaseError;

 private:
  std::unique_ptr<platform::backend::GameService> gameService_;
};

}  // namespace Backend
