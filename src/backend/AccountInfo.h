// AccountInfo: the signed-in backend account and its local mirror.
//
// It signs the device in with its unique identifier (no questions asked),
// fetches the combined player information (the "GM" and "VM" balances, the
// inventory, the title data) and starts the catalogue loading; before each
// connection of the lobby it makes sure a networking token is held and
// installs it as the networking client's authentication values. Grants,
// purchases and consumptions update the mirror only after the backend
// confirmed them. The inventory is also kept in the offline file
// "OfflineItems", read back when the backend cannot be reached.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Singletons.h"
#include "platform/backend/Records.h"
#include "platform/engine/Component.h"
#include "world/Providers.h"

namespace platform::backend {
class BackendClient;
}
namespace platform::engine {
class Engine;
}

namespace Backend {

using InventoryItems = std::vector<platform::backend::ItemInstance>;

// The version rule: the first three parts of "a.b.c" read as integers and
// written one after the other ("0.10.12" gives 1012); -1 when the text does not
// start with three numbers. A client is current when its number is at least
// the title data's.
int64_t VersionNumber(const std::string& version);
bool IsVersionCurrent(const std::string& appVersion, const std::string& requiredVersion);

// The first account of a run survives scene loads; a later copy (the lobby
// loaded again) removes itself.
class AccountInfo : public Singleton<AccountInfo, platform::engine::Component, SingletonLifetime::SurvivesSceneLoads>,
                    public world::Inventory {
 public:
  // The failure text the lobby's connection gets for an outdated client.
  static constexpr const char* kNeedUpdate = "NeedUpdate";

  AccountInfo();
  ~AccountInfo() override;

  // Settings, given by the program before the first frame.
  std::string titleId = "sandbox";
  std::string applicationId = "sandbox-net";
  bool RequestNetworkAuthToken = true;
  // The offline inventory file; empty: none is kept.
  std::function<void(const InventoryItems&)> saveOfflineItems;
  std::function<std::optional<InventoryItems>()> loadOfflineItems;

  // The receipt of the rewarded advert watched last, left by the advertising
  // for the grant that pays it; taken (once) by that grant.
  std::string pendingAdvertReceipt;

  // Raised with true when the combined information arrived, false when the
  // sign-in failed.
  std::vector<std::function<void(bool)>> OnLoggedIn;

  static bool IsConnected(platform::engine::Engine& engine);
  // The last combined information, or null before it arrived.
  static const platform::backend::PlayerCombinedInfo* Info(platform::engine::Engine& engine);
  // True when the device reports any internet reachability; logs otherwise.
  static bool CheckInternetConnection(platform::engine::Engine& engine);
  static int32_t GetVirtualCurrency(platform::engine::Engine& engine, const std::string& name);
  static void AddLocalVirtualCurrency(platform::engine::Engine& engine, const std::string& name, int32_t amount);
  // Grants `amount` of currency `id` on the backend as `reason`; the local
  // balance follows when the backend confirmed. `result` may be empty. A
  // RewardedAdvert grant carries the advertising provider's completion
  // receipt: `advertReceipt`, or when that is empty the account's pending one.
  static void AddVirtualCurrencyRequest(
      platform::engine::Engine& engine, const std::string& id, int32_t amount, std::function<void(bool)> result,
      platform::backend::GrantReason reason = platform::backend::GrantReason::RoomPlay,
      std::string advertReceipt = {});
  static bool InInventoryOf(platform::engine::Engine& engine, const std::string& id);
  static const platform::backend::ItemInstance* GetInventoryItemByID(platform::engine::Engine& engine,
                                                                     const std::string& id);
  static platform::backend::ItemInstance* GetInventoryItemByInstanceID(platform::engine::Engine& engine,
                                                                       const std::string& id);
  static void RemoveInventoryItem(platform::engine::Engine& engine, const std::string& instanceId);
  // Puts what the backend granted into the mirror: each item replaces the
  // mirror's copy of the same instance (a stack with its new uses) or is
  // added; then the offline file follows.
  static void MirrorGrantedItems(platform::engine::Engine& engine, const InventoryItems& granted);
  // Writes the inventory mirror to the offline file (when one is kept).
  static void SaveOfflineInventory(platform::engine::Engine& engine);

  // The title data's "Version" of the last combined information.
  const std::string& cloudAppVersion() const { return cloudAppVersion_; }
  // True while the mirror holds the offline file's inventory, not the backend's.
  bool offline() const { return offline_; }

  void SingInCustomID(const std::string& id);
  // The lobby's step before each connection: signs in when needed, makes sure
  // a fresh networking token is held and installs it; `done` gets "" to go
  // on, kNeedUpdate for an outdated client, or what went wrong.
  void PrepareConnection(std::function<void(const std::string&)> done);

  // world::Inventory
  bool InInventory(const std::string& itemId) override;

  void UseClient(std::unique_ptr<platform::backend::BackendClient> client);
  platform::backend::BackendClient* client() const { return client_.get(); }

 public:
  void Awake() override;
  void Start() override;

 private:
  void OnLogin(const platform::backend::LoginResult& result);
  void OnLogginFailed(const platform::backend::Error& error);
  void RequestToken();
  void AuthenticateWithNetworking();
  void OnGotAccountInfo(const platform::backend::PlayerCombinedInfo& info);
  void FinishWaiting(const std::string& failure);
  void ReadOfflineInventory();

  std::unique_ptr<platform::backend::BackendClient> client_;
  std::optional<platform::backend::PlayerCombinedInfo> info_;
  std::string cloudAppVersion_;
  std::string backendPlayerIdCache_;
  std::string token_;
  int64_t tokenExpiresAt_ = 0;
  bool signingIn_ = false;
  bool tokenPending_ = false;
  bool offline_ = false;
  std::vector<std::function<void(const std::string&)>> waiting_;
};

}  // namespace Backend
