#include "backend/AccountInfo.h"

#include "platform/backend/BackendClient.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

namespace Backend {

using platform::backend::AddUserVirtualCurrencyRequest;
using platform::backend::GrantReason;
using platform::backend::ModifyUserVirtualCurrencyResult;

SANDBOX_COMPONENT(AccountInfo) {}

AccountInfo::AccountInfo() = default;
AccountInfo::~AccountInfo() = default;

void AccountInfo::UseClient(std::unique_ptr<platform::backend::BackendClient> client) { client_ = std::move(client); }

bool AccountInfo::IsConnected(platform::engine::Engine& engine) {
  AccountInfo* account = Instance(engine);
  return account && account->client_ && account->client_->IsSignedIn();
}

void AccountInfo::AddVirtualCurrencyRequest(platform::engine::Engine& engine, const std::string& id, int32_t amount,
                                            std::function<void(bool)> result) {
  AccountInfo* account = Instance(engine);
  if (!account || !account->client_) {
    engine.log().Info("AddVirtualCurrency failed");
    if (result) result(false);
    return;
  }
  AddUserVirtualCurrencyRequest request{id, amount, GrantReason::RoomPlay};
  // The answers run between frames; the engine outlives its account's client.
  account->client_->AddUserVirtualCurrency(
      request,
      [&engine, id, amount, result](const ModifyUserVirtualCurrencyResult&) {
        engine.log().Info("Money {} added +{}", id, amount);
        if (result) result(true);
      },
      [&engine, result](const platform::backend::Error&) {
        engine.log().Info("AddVirtualCurrency failed");
        if (result) result(false);
      });
}

}  // namespace Backend
