#include "backend/ServiceManager.h"

#include "backend/AccountInfo.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/GameService.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

namespace Backend {

using platform::engine::Ref;

SANDBOX_COMPONENT(ServiceManager) {}

ServiceManager::ServiceManager() = default;
ServiceManager::~ServiceManager() = default;

namespace {

platform::backend::BackendClient* Client(platform::engine::Engine& engine) {
  AccountInfo* account = AccountInfo::Instance(engine);
  return account ? account->client() : nullptr;
}

}  // namespace

void ServiceManager::UseGameService(std::unique_ptr<platform::backend::GameService> service) {
  gameService_ = std::move(service);
}

void ServiceManager::LoginToGameService() {
  if (!gameService_) {
    engine().log().Error("ServiceManager: there is no game service to sign in to");
    return;
  }
  Ref<ServiceManager> self(this);
  gameService_->Authenticate([self](bool ok) {
    if (!self) return;
    if (!ok) {
      self->engine().log().Error("ServiceManager: the game service refused the sign-in");
      return;
    }
    self->engine().log().Info("ServiceManager: signed in to the game service");
    // The code is a credential: it goes to the backend and nowhere else.
    self->LinkAccountWithGameService(self->gameService_->GetServerAuthCode());
  });
}

void ServiceManager::LinkAccountWithGameService(const std::string& authCode) {
  auto* client = Client(engine());
  if (!client) {
    engine().log().Error("ServiceManager: no backend account to link");
    return;
  }
  platform::engine::Engine& engine = this->engine();
  client->LinkGameServiceAccount(
      {authCode},
      [&engine](const platform::backend::LinkGameServiceAccountResult&) {
        engine.log().Info("ServiceManager: the game-service account is linked");
      },
      [&engine](const platform::backend::Error& error) {
        engine.log().Error("ServiceManager: linking refused: {}", error.message);
      });
}

void ServiceManager::MakePurchase(const std::string& name, int32_t price, const std::string& virtualCurrency,
                                  const std::string& storeID,
                                  std::function<void(const std::vector<platform::backend::ItemInstance>&)> executeWhenReady,
                                  std::function<void()> errorAction) {
  auto* client = Client(engine());
  if (!client) {
    lastPurchaseError = {};
    lastPurchaseError.code = platform::backend::ErrorCode::NotAuthenticated;
    lastPurchaseError.message = "no backend account to buy with";
    if (errorAction) errorAction();
    engine().log().Error("ServiceManager: no backend account to buy with");
    return;
  }
  platform::engine::Engine& engine = this->engine();
  client->PurchaseItem(
      {name, price, virtualCurrency, storeID, ""},
      [&engine, price, virtualCurrency, executeWhenReady](const platform::backend::PurchaseItemResult& result) {
        AccountInfo::AddLocalVirtualCurrency(engine, virtualCurrency, -price);
        engine.log().Info("SuccesfullBuy");
        if (executeWhenReady) executeWhenReady(result.Items);
      },
      [&engine, errorAction, self = Ref<ServiceManager>(this)](const platform::backend::Error& error) {
        if (self) self->lastPurchaseError = error;
        if (errorAction) errorAction();
        engine.log().Error("{}", error.message);
      });
}

void ServiceManager::GiveBasicChest() {
  auto* client = Client(engine());
  if (!client) return;
  platform::engine::Engine& engine = this->engine();
  client->PurchaseItem(
      {"BasicChest", 0, "GD", "", ""},
      [&engine](const platform::backend::PurchaseItemResult&) { engine.log().Info("SuccesFullBuy"); },
      [&engine](const platform::backend::Error& error) { engine.log().Error("{}", error.message); });
}

}  // namespace Backend
