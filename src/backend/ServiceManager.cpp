/*
 * Sends link requests, purchases and the free chest to the client held by AccountInfo and reports
 * the outcome through the caller's callbacks. Linking takes two stages: LoginToGameService obtains
 * a code from the game service, then LinkAccountWithGameService hands it to the backend. Purchases
 * and the chest change the local mirror only in the success callback, before the caller hears of
 * it, so a refusal has nothing to undo.
 */
#include "backend/ServiceManager.h"

#include "backend/AccountInfo.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/GameService.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

namespace Backend {

using platform::engine::Ref;

SANDBOX_COMPONENT(ServiceManager) {}

// Defined here and not in the header, which only forward-declares GameService: the unique_ptr
// needs the complete type to delete it.
ServiceManager::ServiceManager() = default;
ServiceManager::~ServiceManager() = default;

namespace {

// Asked anew for each request, so no pointer to the client is kept between calls. Null when there
// is no account or it has no client.
platform::backend::BackendClient* Client(platform::engine::Engine& engine) {
  AccountInfo* account = AccountInfo::Instance(engine);
  return account ? account->client() : nullptr;
}

}  // namespace

// Takes ownership; a service set earlier is destroyed, so pointers from gameService() do not
// outlive this call.
void ServiceManager::UseGameService(std::unique_ptr<platform::backend::GameService> service) {
  gameService_ = std::move(service);
}

void ServiceManager::LoginToGameService(LinkDone done) {
  if (!gameService_) {
    engine().log().Error("ServiceManager: there is no game service to sign in to");
    if (done) done(false, "There is no game service to link on this device");
    return;
  }
  Ref<ServiceManager> self(this);
  gameService_->Authenticate([self, done](bool ok) {
    // The answer may come after this component was destroyed; then nothing is linked and done is
    // not called.
    if (!self) return;
    if (!ok) {
      self->engine().log().Error("ServiceManager: the game service refused the sign-in");
      if (done) done(false, "The game service refused the sign-in");
      return;
    }
    self->engine().log().Info("ServiceManager: signed in to the game service");
    // The code is a credential: it goes to the backend and nowhere else.
    self->LinkAccountWithGameService(self->gameService_->GetServerAuthCode(), done);
  });
}

void ServiceManager::LinkAccountWithGameService(const std::string& authCode, LinkDone done) {
  auto* client = Client(engine());
  if (!client) {
    engine().log().Error("ServiceManager: no backend account to link");
    if (done) done(false, "There is no backend account to link");
    return;
  }
  // The callbacks capture the engine and not this, so they still log and report when the component
  // is gone. The engine has to outlive the request.
  platform::engine::Engine& engine = this->engine();
  client->LinkGameServiceAccount(
      {authCode},
      [&engine, done](const platform::backend::LinkGameServiceAccountResult&) {
        engine.log().Info("ServiceManager: the game-service account is linked");
        if (done) done(true, "Your account is linked to the game service");
      },
      [&engine, done](const platform::backend::Error& error) {
        engine.log().Error("ServiceManager: linking refused: {}", error.message);
        if (done) done(false, "The link was refused: " + error.message);
      });
}

void ServiceManager::MakePurchase(const std::string& name, int32_t price, const std::string& virtualCurrency,
                                  const std::string& storeID,
                                  std::function<void(const std::vector<platform::backend::ItemInstance>&)> executeWhenReady,
                                  std::function<void()> errorAction) {
  auto* client = Client(engine());
  if (!client) {
    // No backend error exists in this case, so one is made up. It is filled in before errorAction
    // runs, so a handler that reads lastPurchaseError finds this refusal and not an earlier one.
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
        // The price goes in as a negative amount: a balance of 500 and a price of 120 leave 380.
        // This comes first, so executeWhenReady already sees the lower balance.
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

// Works like MakePurchase, with a fixed item and a price of 0, but leaves lastPurchaseError as it
// was when it fails.
void ServiceManager::GiveBasicChest(
    std::function<void(const std::vector<platform::backend::ItemInstance>&)> executeWhenReady,
    std::function<void()> errorAction) {
  auto* client = Client(engine());
  if (!client) {
    if (errorAction) errorAction();
    engine().log().Error("ServiceManager: no backend account to open the chest with");
    return;
  }
  platform::engine::Engine& engine = this->engine();
  // The backend takes this very request as the free chest's.
  client->PurchaseItem(
      {"BasicChest", 0, platform::backend::ids::FreeChestCurrency, "", ""},
      [&engine, executeWhenReady](const platform::backend::PurchaseItemResult& result) {
        engine.log().Info("SuccesFullBuy");
        // The chest's grants are the backend's own: the mirror follows them at
        // once, not only at the next sign-in.
        for (const auto& [currency, amount] : result.GrantedVirtualCurrency)
          AccountInfo::AddLocalVirtualCurrency(engine, currency, amount);
        // Items and currencies are both in the mirror before executeWhenReady runs, so a view
        // refreshed from there shows the whole grant.
        AccountInfo::MirrorGrantedItems(engine, result.Items);
        if (executeWhenReady) executeWhenReady(result.Items);
      },
      [&engine, errorAction](const platform::backend::Error& error) {
        if (errorAction) errorAction();
        engine.log().Error("{}", error.message);
      });
}

}  // namespace Backend
