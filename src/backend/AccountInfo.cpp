/*
 * Keeps the account's state in step with asynchronous backend answers. Start or PrepareConnection
 * signs in; OnLogin then requests the networking token and the combined information side by side,
 * and whichever answer comes second completes the connection through AuthenticateWithNetworking.
 * Callers of PrepareConnection wait in waiting_ until FinishWaiting answers them all together. The
 * static methods read and change the mirror in info_, which may come from the backend or, while
 * offline_ is set, from the offline file.
 */
#include "backend/AccountInfo.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <utility>

#include "backend/BackendDatabase.h"
#include "backend/ServiceManager.h"
#include "platform/backend/BackendClient.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkClient.h"

namespace Backend {

using platform::engine::Ref;

using platform::backend::AddUserVirtualCurrencyRequest;
using platform::backend::GrantReason;
using platform::backend::ItemInstance;
using platform::backend::ModifyUserVirtualCurrencyResult;
using platform::backend::PlayerCombinedInfo;

SANDBOX_COMPONENT(AccountInfo) {}

namespace {

// Which parts of the combined information the sign-in asks for.
platform::backend::CombinedInfoRequestParams ParamInfo() {
  platform::backend::CombinedInfoRequestParams p;
  p.GetUserVirtualCurrency = p.GetUserAccountInfo = p.GetUserData = p.GetUserInventory = p.GetTitleData = true;
  return p;
}

constexpr int64_t kTokenMarginSeconds = 60;  // a token must still hold this long to be used

}  // namespace

int64_t VersionNumber(const std::string& version) {
  std::string digits;
  size_t at = 0;
  for (int part = 0; part < 3; ++part) {
    size_t end = version.find('.', at);
    std::string text = version.substr(at, end == std::string::npos ? std::string::npos : end - at);
    int value = 0;
    auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The parse must consume the whole part, otherwise "3b" would pass as 3. A number too large
    // for int is reported through error and also ends in -1.
    if (text.empty() || error != std::errc() || stop != text.data() + text.size() || value < 0) return -1;
    digits += std::to_string(value);
    if (end == std::string::npos) {
      if (part < 2) return -1;
      break;
    }
    at = end + 1;
  }
  // Three int parts can reach 30 digits. Eighteen digits fit in int64_t, so std::stoll below
  // cannot throw for range.
  if (digits.size() > 18) return -1;
  return std::stoll(digits);
}

bool IsVersionCurrent(const std::string& appVersion, const std::string& requiredVersion) {
  int64_t required = VersionNumber(requiredVersion);
  if (required < 0) return true;  // no readable requirement holds nobody back
  // An unreadable app version counts as -1, which is below any readable requirement, so such a
  // client is outdated.
  return VersionNumber(appVersion) >= required;
}

// The constructor and destructor are defined here because the header only declares BackendClient,
// and deleting it through the unique_ptr needs the complete type.
AccountInfo::AccountInfo() = default;
AccountInfo::~AccountInfo() = default;

void AccountInfo::Awake() {
  Singleton::Awake();
  // A later copy stops here, so it neither offers itself as the world's inventory nor adds a
  // second pair of backend components.
  if (Instance(engine()) != this) return;
  world::Provide<world::Inventory>(*this, *this);
  if (!gameObject().GetComponent<BackendDatabase>()) gameObject().AddComponent<BackendDatabase>();
  if (!gameObject().GetComponent<ServiceManager>()) gameObject().AddComponent<ServiceManager>();
}

void AccountInfo::Start() {
  if (Instance(engine()) != this) return;
  if (!client_ || client_->IsSignedIn()) return;
  // Without a network there is no sign-in attempt, only the offline inventory; PrepareConnection
  // can still sign in later.
  if (!CheckInternetConnection(engine())) {
    ReadOfflineInventory();
    return;
  }
  SingInCustomID(engine().application().deviceUniqueIdentifier());
}

void AccountInfo::UseClient(std::unique_ptr<platform::backend::BackendClient> client) { client_ = std::move(client); }

bool AccountInfo::IsConnected(platform::engine::Engine& engine) {
  AccountInfo* account = Instance(engine);
  return account && account->client_ && account->client_->IsSignedIn();
}

const PlayerCombinedInfo* AccountInfo::Info(platform::engine::Engine& engine) {
  AccountInfo* account = Instance(engine);
  return account && account->info_ ? &*account->info_ : nullptr;
}

bool AccountInfo::CheckInternetConnection(platform::engine::Engine& engine) {
  if (engine.application().internetReachability() != platform::engine::NetworkReachability::NotReachable) return true;
  engine.log().Info("Error. Check internet connection!");
  return false;
}

// Zero means either a zero balance, an unknown currency or no information yet; callers cannot tell
// these apart.
int32_t AccountInfo::GetVirtualCurrency(platform::engine::Engine& engine, const std::string& name) {
  const PlayerCombinedInfo* info = Info(engine);
  if (!info) return 0;
  auto it = info->UserVirtualCurrency.find(name);
  return it == info->UserVirtualCurrency.end() ? 0 : it->second;
}

// Changes only a balance the backend has already listed. An unknown name is logged and not
// created, so a misspelt currency does not appear in the mirror.
void AccountInfo::AddLocalVirtualCurrency(platform::engine::Engine& engine, const std::string& name, int32_t amount) {
  AccountInfo* account = Instance(engine);
  if (!account || !account->info_) return;
  auto it = account->info_->UserVirtualCurrency.find(name);
  if (it == account->info_->UserVirtualCurrency.end()) {
    engine.log().Warning("AccountInfo: no currency \"{}\" to change", name);
    return;
  }
  it->second += amount;
}

// Without an account or client, result gets false before this method returns; otherwise it gets
// the backend's outcome from the answer.
void AccountInfo::AddVirtualCurrencyRequest(platform::engine::Engine& engine, const std::string& id, int32_t amount,
                                            std::function<void(bool)> result, GrantReason reason,
                                            std::string advertReceipt) {
  AccountInfo* account = Instance(engine);
  if (!account || !account->client_) {
    engine.log().Info("AddVirtualCurrency failed");
    if (result) result(false);
    return;
  }
  // An explicit receipt wins over the pending one. std::exchange empties the pending receipt as it
  // takes it, so a later grant cannot send it again; grants for other reasons leave it in place.
  if (reason == GrantReason::RewardedAdvert && advertReceipt.empty())
    advertReceipt = std::exchange(account->pendingAdvertReceipt, {});
  AddUserVirtualCurrencyRequest request{id, amount, reason, std::move(advertReceipt)};
  // The answers run between frames; the engine outlives its account's client.
  account->client_->AddUserVirtualCurrency(
      request,
      [&engine, id, amount, result](const ModifyUserVirtualCurrencyResult&) {
        engine.log().Info("Money {} added +{}", id, amount);
        // The mirror changes before result runs, so the callback already reads the new balance.
        // The account is looked up again here and may be gone by now, in which case only the
        // mirror update is skipped.
        AddLocalVirtualCurrency(engine, id, amount);
        if (result) result(true);
      },
      [&engine, result](const platform::backend::Error&) {
        engine.log().Info("AddVirtualCurrency failed");
        if (result) result(false);
      });
}

bool AccountInfo::InInventoryOf(platform::engine::Engine& engine, const std::string& id) {
  return GetInventoryItemByID(engine, id) != nullptr;
}

bool AccountInfo::InInventory(const std::string& itemId) { return InInventoryOf(engine(), itemId); }

// Returns the first item of this kind, though several instances may share an ItemId. The pointer
// leads into the mirror's vector, so it must not be kept across a change of the inventory or a new
// sign-in answer.
const ItemInstance* AccountInfo::GetInventoryItemByID(platform::engine::Engine& engine, const std::string& id) {
  const PlayerCombinedInfo* info = Info(engine);
  if (!info) return nullptr;
  for (const ItemInstance& item : info->UserInventory)
    if (item.ItemId == id) return &item;
  return nullptr;
}

// Returns a writable entry of the mirror, valid only until the inventory changes. Changes made
// through it reach the offline file with the next SaveOfflineInventory.
ItemInstance* AccountInfo::GetInventoryItemByInstanceID(platform::engine::Engine& engine, const std::string& id) {
  AccountInfo* account = Instance(engine);
  if (!account || !account->info_) return nullptr;
  for (ItemInstance& item : account->info_->UserInventory)
    if (item.ItemInstanceId == id) return &item;
  return nullptr;
}

// Touches only the mirror; an unknown instance is ignored, and the offline file is not written
// here.
void AccountInfo::RemoveInventoryItem(platform::engine::Engine& engine, const std::string& instanceId) {
  AccountInfo* account = Instance(engine);
  if (!account || !account->info_) return;
  auto& items = account->info_->UserInventory;
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const ItemInstance& item) { return item.ItemInstanceId == instanceId; });
  if (it != items.end()) items.erase(it);
}

void AccountInfo::MirrorGrantedItems(platform::engine::Engine& engine, const InventoryItems& granted) {
  AccountInfo* account = Instance(engine);
  if (!account || !account->info_ || granted.empty()) return;
  for (const ItemInstance& item : granted) {
    // The lookup is repeated for each item because push_back may move the vector's storage. An
    // instance that occurs twice in granted is added once and then overwritten by its later copy.
    if (ItemInstance* same = GetInventoryItemByInstanceID(engine, item.ItemInstanceId))
      *same = item;
    else
      account->info_->UserInventory.push_back(item);
  }
  SaveOfflineInventory(engine);
}

void AccountInfo::SaveOfflineInventory(platform::engine::Engine& engine) {
  AccountInfo* account = Instance(engine);
  if (!account || !account->info_ || !account->saveOfflineItems) return;
  // A failed write is logged and goes no further, so it cannot interrupt a sign-in or a grant that
  // is being mirrored.
  try {
    account->saveOfflineItems(account->info_->UserInventory);
  } catch (const std::exception& e) {
    engine.log().Warning("AccountInfo: the offline inventory was not saved: {}", e.what());
  }
}

void AccountInfo::ReadOfflineInventory() {
  // Backend information is not replaced by the file; only a missing mirror or one already read
  // offline may be filled from it.
  if (!loadOfflineItems || (info_ && !offline_)) return;
  std::optional<InventoryItems> items;
  try {
    items = loadOfflineItems();
  } catch (const std::exception& e) {
    engine().log().Info("AccountInfo: no offline inventory: {}", e.what());
  }
  if (!items) return;
  // Starts from fresh combined information holding nothing but the items, so GetVirtualCurrency
  // gives 0 for each currency while offline.
  info_.emplace();
  info_->UserInventory = std::move(*items);
  offline_ = true;
}

void AccountInfo::SingInCustomID(const std::string& id) {
  // A second call during a sign-in does nothing; its caller's entry in waiting_ is answered by the
  // sign-in already under way.
  if (!client_ || signingIn_) return;
  signingIn_ = true;
  client_->SetTitleId(titleId);
  // The answers may come after this component is destroyed, so they hold a Ref and test it before
  // use. The other requests made on the account's behalf do the same.
  Ref<AccountInfo> self(this);
  client_->LoginWithCustomId(
      {id, true},
      [self](const platform::backend::LoginResult& result) {
        if (self) self->OnLogin(result);
      },
      [self](const platform::backend::Error& error) {
        if (self) self->OnLogginFailed(error);
      });
}

void AccountInfo::OnLogin(const platform::backend::LoginResult& result) {
  signingIn_ = false;
  engine().log().Info("Login with: {}", result.PlayerId);
  if (RequestNetworkAuthToken) {
    // Stored before the token request because AuthenticateWithNetworking sends this id as the
    // username together with the token.
    backendPlayerIdCache_ = result.PlayerId;
    RequestToken();
  }
  Ref<AccountInfo> self(this);
  client_->GetPlayerCombinedInfo(
      {result.PlayerId, ParamInfo()},
      [self](const PlayerCombinedInfo& info) {
        if (self) self->OnGotAccountInfo(info);
      },
      [self](const platform::backend::Error& error) {
        if (!self) return;
        self->engine().log().Error("{}", error.ReportText());
        // Only the waiting connections hear of this failure. The client stays signed in, so the
        // next PrepareConnection asks for the information again.
        self->FinishWaiting("The backend refused the account information");
      });
}

void AccountInfo::OnLogginFailed(const platform::backend::Error& error) {
  signingIn_ = false;
  engine().log().Info("Login failed!");
  engine().log().Warning("{}", error.ReportText());
  // A status of 0 is treated as a backend that was not reached. The file is read before the
  // handlers run, so they already see the offline items; a refused sign-in does not load them.
  if (error.httpStatus == 0) ReadOfflineInventory();
  // The loop runs over a copy, so a handler may add or remove handlers without disturbing it.
  for (auto& handler : std::vector(OnLoggedIn))
    if (handler) handler(false);
  FinishWaiting(error.httpStatus == 0 ? "The backend could not be reached" : "The backend refused the sign-in");
}

void AccountInfo::RequestToken() {
  // One token request serves all callers that wait meanwhile, since they are answered together
  // from waiting_.
  if (tokenPending_) return;
  tokenPending_ = true;
  Ref<AccountInfo> self(this);
  client_->GetNetworkToken(
      {applicationId},
      [self](const platform::backend::NetworkTokenResult& result) {
        if (!self) return;
        self->tokenPending_ = false;
        self->token_ = result.Token;
        self->tokenExpiresAt_ = result.ExpiresAt;
        self->AuthenticateWithNetworking();
      },
      [self](const platform::backend::Error& error) {
        if (!self) return;
        self->tokenPending_ = false;
        self->engine().log().Error("{}", error.ReportText());
        self->FinishWaiting("The backend refused the networking token");
      });
}

// Reached from the token's answer, from the information's answer and from PrepareConnection when
// both are held. If the token comes first, info_ is still empty or offline: the values are
// installed, but the callers keep waiting until OnGotAccountInfo calls this again.
void AccountInfo::AuthenticateWithNetworking() {
  platform::net::AuthValues auth;
  auth.AddParameter("username", backendPlayerIdCache_);
  auth.AddParameter("token", token_);
  engine().Service<platform::net::NetworkClient>().SetAuthValues(std::move(auth));
  // An outdated client goes no further than "NeedUpdate".
  if (info_ && !offline_ && !IsVersionCurrent(engine().application().version(), cloudAppVersion_)) {
    FinishWaiting(kNeedUpdate);
    return;
  }
  if (info_ && !offline_) FinishWaiting("");
}

void AccountInfo::OnGotAccountInfo(const PlayerCombinedInfo& info) {
  info_ = info;
  // The backend's inventory has just replaced any offline one, and the version check and the
  // waiting callers depend on this flag being down.
  offline_ = false;
  auto version = info.TitleData.find("Version");
  // A missing "Version" becomes an empty text, which IsVersionCurrent treats as no requirement.
  cloudAppVersion_ = version == info.TitleData.end() ? std::string() : version->second;
  // Saved before the handlers run, so the file holds the inventory as the backend sent it.
  SaveOfflineInventory(engine());
  for (auto& handler : std::vector(OnLoggedIn))
    if (handler) handler(true);
  if (BackendDatabase* database = BackendDatabase::Instance(engine())) database->LoadDatabase();
  // The connection waits on both the token and the information.
  if (!token_.empty() || !RequestNetworkAuthToken) AuthenticateWithNetworking();
}

void AccountInfo::FinishWaiting(const std::string& failure) {
  // The list is moved out before the calls, so a callback that calls PrepareConnection again joins
  // a new list and not the one being walked. The clear gives the moved-from vector a definite
  // empty state.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& done : waiting) done(failure);
}

// Chooses the shortest way to a usable connection: sign in, fetch the information again, renew the
// token, or use what is held. In the last case done runs before this method returns, so callers
// must be ready for an immediate answer.
void AccountInfo::PrepareConnection(std::function<void(const std::string&)> done) {
  if (!client_) {
    done("There is no backend to sign in to");
    return;
  }
  // Queued before any request starts, because each outcome is delivered through this list.
  waiting_.push_back(std::move(done));
  if (!client_->IsSignedIn()) {
    SingInCustomID(engine().application().deviceUniqueIdentifier());
    return;
  }
  if (!info_ || offline_) {
    // Signed in but the information was refused before: ask again.
    backendPlayerIdCache_ = client_->PlayerId();
    platform::backend::LoginResult again;
    again.PlayerId = client_->PlayerId();
    // Replaying OnLogin with only the player's id is enough, since that is the one field it reads,
    // and it repeats both requests.
    OnLogin(again);
    return;
  }
  backendPlayerIdCache_ = client_->PlayerId();
  // With an expiry at 1000 and the margin of 60, the held token is used up to 939 and renewed from
  // 940 on, so it does not run out while the connection is being made.
  if (token_.empty() || tokenExpiresAt_ - kTokenMarginSeconds <= static_cast<int64_t>(std::time(nullptr))) {
    RequestToken();
    return;
  }
  AuthenticateWithNetworking();
}

}  // namespace Backend
