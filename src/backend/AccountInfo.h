// AccountInfo: the local mirror of the signed-in backend account.
//
// For now it holds the backend client it was given and answers whether the
// account is connected and grants currency; the sign-in, the combined
// information, the currencies and the inventory mirror come with the
// account's own work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Singletons.h"
#include "platform/engine/Component.h"

namespace platform::backend {
class BackendClient;
}
namespace platform::engine {
class Engine;
}

namespace Backend {

// The first account of a run survives scene loads; a later copy (the lobby
// loaded again) removes itself.
class AccountInfo : public Singleton<AccountInfo, platform::engine::Component, SingletonLifetime::SurvivesSceneLoads> {
 public:
  AccountInfo();
  ~AccountInfo() override;

  // Instance(engine): the live account of this engine, or null.
  // True when there is an account whose backend client is signed in.
  static bool IsConnected(platform::engine::Engine& engine);
  // Grants `amount` of currency `id` on the backend; `result` (may be empty)
  // learns whether the backend accepted. Without an account it fails at once.
  static void AddVirtualCurrencyRequest(platform::engine::Engine& engine, const std::string& id, int32_t amount,
                                        std::function<void(bool)> result);

  void UseClient(std::unique_ptr<platform::backend::BackendClient> client);
  platform::backend::BackendClient* client() const { return client_.get(); }


 private:
  std::unique_ptr<platform::backend::BackendClient> client_;
};

}  // namespace Backend
