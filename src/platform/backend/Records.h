// The game backend's requests and answers, as plain records, and its error.
//
//   Error ............ what a refused or unanswered request reports
//   Outcome<T> ....... data or an error
//   item records ..... catalogue item, store item, inventory item
//   requests/answers . one pair per backend request, in the order of the routes
//
// Record fields carry the names the game reads (ItemId, RemainingUses, ...);
// they are also the keys of the JSON bodies on the wire.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::backend {

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

enum class ErrorCode : int {
  // No answer from the server.
  ConnectionFailed = 2,
  Cancelled = 3,
  // The request itself is malformed.
  InvalidRequest = 1000,
  InvalidJson = 1001,
  UnknownField = 1002,
  BodyTooLarge = 1003,
  UnknownRoute = 1004,
  // Who is asking.
  NotAuthenticated = 1100,
  AccessDenied = 1101,
  TitleNotFound = 1102,
  AccountNotFound = 1103,
  // Catalogue, stores and purchases.
  ItemNotFound = 1200,
  StoreNotFound = 1201,
  CatalogNotFound = 1202,
  UnknownCurrency = 1203,
  WrongPrice = 1204,
  InsufficientFunds = 1205,
  ItemAlreadyOwned = 1206,
  // Consumption.
  InstanceNotFound = 1300,
  NotConsumable = 1301,
  InsufficientUses = 1302,
  // Currency grants.
  GrantRefused = 1400,
  // Game-service linking.
  LinkRefused = 1500,
  LinkConflict = 1501,
  GameServiceNotConfigured = 1502,
  // The server's own trouble.
  ServerError = 1900,
  ServiceUnavailable = 1901,
};

// "InsufficientFunds" for ErrorCode::InsufficientFunds; "ServerError" for unknown values.
const char* ErrorCodeName(ErrorCode code);
// The inverse of ErrorCodeName; false when the name is unknown.
bool ParseErrorCode(std::string_view name, ErrorCode& out);
// The HTTP status the server answers with for a code (400, 401, 403, 404, 409, 413, 429, 500, 503).
int HttpStatusOf(ErrorCode code);

struct Error {
  ErrorCode code = ErrorCode::ServerError;
  std::string message;  // for people: what was wrong and with which value
  std::string request;  // the route that failed, e.g. "/Client/PurchaseItem"; set by the client
  int httpStatus = 0;   // 0 when no HTTP answer came

  // One line the game can log, e.g.
  // "/Client/PurchaseItem: InsufficientFunds (1205): balance of GM is 10, price 25".
  std::string ReportText() const;
};

// Data or an error. Small on purpose: only what callers of the backend need.
template <class T>
class Outcome {
 public:
  Outcome(T value) : state_(std::move(value)) {}
  Outcome(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(state_); }
  T& value() { return std::get<0>(state_); }
  const Error& error() const { return std::get<1>(state_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> state_;
};

inline Error MakeError(ErrorCode code, std::string message) {
  Error e;
  e.code = code;
  e.message = std::move(message);
  return e;
}

// ---------------------------------------------------------------------------
// Identifiers of this backend's data
// ---------------------------------------------------------------------------

namespace ids {
inline constexpr const char* GameMoney = "GM";
inline constexpr const char* VipMoney = "VM";
inline constexpr const char* PlayerStore = "pStore";
inline constexpr const char* ItemsStore = "iStore";
inline constexpr const char* CarsStore = "carStore";
inline constexpr const char* ObjectsStore = "objStore";
inline constexpr const char* GraviColorStore = "clrStore";
// Not a currency: a purchase "paid" in it, at price 0 and without a store, is
// the request for a free chest (see Storage::OpenFreeChest).
inline constexpr const char* FreeChestCurrency = "GD";
}  // namespace ids

// ---------------------------------------------------------------------------
// Item records
// ---------------------------------------------------------------------------

// Currency code to price. A price of 0 means "not sold for this currency".
using PriceMap = std::map<std::string, uint32_t>;

struct CatalogItem {
  std::string ItemId;
  std::string ItemClass;
  std::string DisplayName;
  bool IsStackable = false;  // units stack into one inventory item with a use count
  // The uses one purchase of a stackable item adds to its stack (at least 1);
  // not sent for items that do not stack.
  int32_t UsesPerPurchase = 1;
  PriceMap VirtualCurrencyPrices;
};

struct StoreItem {
  std::string ItemId;
  PriceMap VirtualCurrencyPrices;  // the store's own prices
};

// One owned instance in a player's inventory.
struct ItemInstance {
  std::string ItemId;
  std::string ItemInstanceId;
  std::string ItemClass;
  std::optional<int32_t> RemainingUses;  // set for stackable items
  uint32_t UnitPrice = 0;
  std::string UnitCurrency;
  std::string DisplayName;
};

// ---------------------------------------------------------------------------
// Requests and answers
// ---------------------------------------------------------------------------

// POST /Client/LoginWithCustomId (no session ticket needed). The title id is
// the client's setting (BackendClient::SetTitleId).
struct LoginWithCustomIdRequest {
  std::string CustomId;
  bool CreateAccount = false;
};
struct LoginResult {
  std::string PlayerId;
  std::string SessionTicket;  // kept by the client and sent with every later request
  bool NewlyCreated = false;
};

// POST /Client/GetNetworkToken: a signed token the networking server verifies
// (see NetworkToken.h) for the player of the session.
struct NetworkTokenRequest {
  std::string ApplicationId;
};
struct NetworkTokenResult {
  std::string Token;
  int64_t ExpiresAt = 0;  // Unix time, seconds
};

// POST /Client/GetPlayerCombinedInfo
struct CombinedInfoRequestParams {
  bool GetUserVirtualCurrency = false;
  bool GetUserInventory = false;
  bool GetTitleData = false;
  bool GetUserAccountInfo = false;
  bool GetUserData = false;
};
struct GetPlayerCombinedInfoRequest {
  std::string PlayerId;  // empty: the session's player; any other player is refused
  CombinedInfoRequestParams InfoRequestParameters;
};
struct UserAccountInfo {
  std::string PlayerId;
  std::string CustomId;
  int64_t Created = 0;  // Unix time, seconds
  bool GameServiceLinked = false;
};
struct PlayerCombinedInfo {
  std::string PlayerId;
  std::map<std::string, int32_t> UserVirtualCurrency;
  std::vector<ItemInstance> UserInventory;
  std::map<std::string, std::string> TitleData;
  std::optional<UserAccountInfo> AccountInfo;
  std::map<std::string, std::string> UserData;
};

// POST /Client/AddUserVirtualCurrency. The server grants only what its grant
// policy allows for the given reason (see GrantPolicy in BackendService.h).
// A RewardedAdvert grant carries the advertising provider's completion
// receipt (see IssueAdvertReceipt in NetworkToken.h); the other reasons send none.
enum class GrantReason { RoomPlay, RewardedAdvert };
const char* GrantReasonName(GrantReason reason);  // "RoomPlay", "RewardedAdvert"
struct AddUserVirtualCurrencyRequest {
  std::string VirtualCurrency;
  int32_t Amount = 0;
  GrantReason Reason = GrantReason::RoomPlay;
  std::string AdvertReceipt = {};  // empty: none (left out of the body)
};
struct ModifyUserVirtualCurrencyResult {
  std::string VirtualCurrency;
  int32_t BalanceChange = 0;
  int32_t Balance = 0;
};

// POST /Client/PurchaseItem. Price must equal the store's price (or, without a
// store id, the catalogue's) for the currency.
struct PurchaseItemRequest {
  std::string ItemId;
  int32_t Price = 0;
  std::string VirtualCurrency;
  std::string StoreId;         // may be empty
  std::string CatalogVersion;  // empty: the primary catalogue
};
struct PurchaseItemResult {
  // The granted inventory items, each as the inventory now holds it. For a
  // stackable item this is the stack, with its instance id and its uses after
  // the purchase, so a client replaces its copy of that instance (or adds it).
  std::vector<ItemInstance> Items;
  // Currency a chest granted, by code (the amount added, not the balance).
  // Empty for every other purchase and then left out of the answer.
  std::map<std::string, int32_t> GrantedVirtualCurrency;
};

// POST /Client/ConsumeItem
struct ConsumeItemRequest {
  std::string ItemInstanceId;
  int32_t ConsumeCount = 1;
};
struct ConsumeItemResult {
  std::string ItemInstanceId;
  int32_t RemainingUses = 0;  // 0: the item was used up and removed
};

// POST /Client/GetCatalogItems
struct GetCatalogItemsRequest {
  std::string CatalogVersion;  // empty: the primary catalogue
};
struct GetCatalogItemsResult {
  std::vector<CatalogItem> Catalog;
};

// POST /Client/GetStoreItems
struct GetStoreItemsRequest {
  std::string StoreId;
  std::string CatalogVersion;
};
struct GetStoreItemsResult {
  std::string StoreId;
  std::vector<StoreItem> Store;
};

// POST /Client/GetTitleData
struct GetTitleDataRequest {
  std::vector<std::string> Keys;  // empty: every entry
};
struct GetTitleDataResult {
  std::map<std::string, std::string> Data;
};

// POST /Client/LinkGameServiceAccount
struct LinkGameServiceAccountRequest {
  std::string ServerAuthCode;
};
struct LinkGameServiceAccountResult {
  std::string GameServicePlayerId;
};

// Route names, shared by the client and the server.
namespace routes {
inline constexpr const char* LoginWithCustomId = "/Client/LoginWithCustomId";
inline constexpr const char* GetNetworkToken = "/Client/GetNetworkToken";
inline constexpr const char* GetPlayerCombinedInfo = "/Client/GetPlayerCombinedInfo";
inline constexpr const char* AddUserVirtualCurrency = "/Client/AddUserVirtualCurrency";
inline constexpr const char* PurchaseItem = "/Client/PurchaseItem";
inline constexpr const char* ConsumeItem = "/Client/ConsumeItem";
inline constexpr const char* GetCatalogItems = "/Client/GetCatalogItems";
inline constexpr const char* GetStoreItems = "/Client/GetStoreItems";
inline constexpr const char* GetTitleData = "/Client/GetTitleData";
inline constexpr const char* LinkGameServiceAccount = "/Client/LinkGameServiceAccount";
}  // namespace routes

// The HTTP header that carries the session ticket.
inline constexpr const char* SessionTicketHeader = "X-Session-Ticket";

}  // namespace platform::backend
