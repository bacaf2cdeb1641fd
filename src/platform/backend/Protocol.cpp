/*
 * Converts the backend's requests, results and error envelopes to JSON and back. A Read function
 * wraps the JSON in a Reader, pulls out fields by key and copies them into the caller's struct;
 * the matching Write builds the object that Read expects. Requests are read strictly: bad ids,
 * ranges and unknown fields are refused, and Done must come last because it compares the object
 * with the keys read so far. Answers are read leniently, so new fields and nulls don't break a
 * client. Bad input leaves Read as a thrown BadRequest, possibly with the output partly filled,
 * while ReadAnswer returns its errors as an Outcome.
 */
#include "platform/backend/Protocol.h"

#include <limits>
#include <set>

namespace platform::backend::protocol {

namespace {

// Decides what an absent field means: Optional leaves the caller's value as it was, so the
// struct's own default stands, while Required ends the read with an error.
enum class Need { Optional, Required };
// Id applies IsValidId, IdOrEmpty also lets "" through for fields where empty means not given, and
// Any limits only the length. Lenient readers ignore all three.
enum class TextKind { Id, IdOrEmpty, Any };

// Counts bytes, as std::string::size does, and applies only to TextKind::Any under strict reading;
// ids have their own limit of 128.
constexpr size_t kMaxText = 4096;

// Reads the fields of one JSON object and, when strict, refuses the fields it
// was not asked for.
class Reader {
 public:
  // Keeps a reference to the JSON, so the document must outlive the reader. `where` becomes the
  // prefix of every error message.
  Reader(const Json& j, std::string where, bool strict)
      : j_(j), where_(std::move(where)), strict_(strict) {
    // Without this check, "[]" sent as GetCatalogItems would pass as an empty request: its only
    // field is optional, and an empty array has no unknown keys for Done to find.
    if (!j_.is_object()) Fail(ErrorCode::InvalidRequest, where_ + " must be a JSON object");
  }

  // A wrong JSON type is refused in both modes, but content rules hold only in strict mode, so a
  // client accepts ids in an answer that the server would refuse in a request.
  void Text(const char* key, std::string& out, Need need, TextKind kind = TextKind::Id) {
    const Json* v = Find(key, need);
    if (!v) return;
    if (!v->is_string()) Fail(ErrorCode::InvalidRequest, Field(key) + " must be a text");
    const auto& s = v->get_ref<const std::string&>();
    if (strict_) {
      bool ok = kind == TextKind::Any ? s.size() <= kMaxText
                : kind == TextKind::IdOrEmpty ? (s.empty() || IsValidId(s))
                                              : IsValidId(s);
      if (!ok)
        Fail(ErrorCode::InvalidRequest,
             kind == TextKind::Any
                 ? Field(key) + " is longer than 4096 characters"
                 : Field(key) + " must be 1 to 128 characters of A-Z a-z 0-9 _ - . : @ +");
    }
    // Reached only after the checks pass, so a refused text never lands in `out`.
    out = s;
  }

  // `min` and `max` must lie within int32_t, since the cast relies on Whole having enforced them.
  // The local `wide` keeps `out` untouched when the field is absent.
  void Int(const char* key, int32_t& out, Need need, int64_t min, int64_t max) {
    int64_t wide = 0;
    if (Whole(key, wide, need, min, max)) out = static_cast<int32_t>(wide);
  }

  // Reads through a 64-bit value because int32_t can't hold the upper half of the range:
  // 4294967295 passes, while 4294967296 and -1 are refused.
  void Uint(const char* key, uint32_t& out, Need need) {
    int64_t wide = 0;
    if (Whole(key, wide, need, 0, std::numeric_limits<uint32_t>::max()))
      out = static_cast<uint32_t>(wide);
  }

  // Takes the whole int64_t range; the only integers refused are those too large for it, which
  // Whole catches before converting them.
  void Long(const char* key, int64_t& out, Need need) {
    Whole(key, out, need, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  }

  // Takes only the JSON literals true and false; 0, 1 and "true" are refused rather than
  // converted.
  void Bool(const char* key, bool& out, Need need) {
    const Json* v = Find(key, need);
    if (!v) return;
    if (!v->is_boolean()) Fail(ErrorCode::InvalidRequest, Field(key) + " must be true or false");
    out = v->get<bool>();
  }

  // A nested value of the given JSON type, or null when optional and absent.
  const Json* Child(const char* key, Need need, Json::value_t type) {
    // With Need::Required the result is never null, because Find throws first; callers may then
    // dereference it without a check.
    const Json* v = Find(key, need);
    if (!v) return nullptr;
    if (v->type() != type) {
      // The message knows just two kinds, so a call with a type other than object or array would
      // need a new wording here.
      const char* what = type == Json::value_t::object ? "an object" : "a list";
      Fail(ErrorCode::InvalidRequest, Field(key) + " must be " + what);
    }
    // Points into the JSON the reader refers to and shares its lifetime; nothing is copied.
    return v;
  }

  // Refuses keys that no earlier call asked for. It must follow the last field read, or a
  // legitimate field not yet read would be reported as unknown. Lenient readers may call it or
  // leave it out, as it does nothing for them.
  void Done() {
    if (!strict_) return;
    for (const auto& [key, value] : j_.items())
      if (!used_.count(key))
        Fail(ErrorCode::UnknownField, where_ + " has the unknown field '" + key + "'");
  }

  // Builds the dotted path used in messages. Nested readers take it as their own prefix, giving
  // for example "GetPlayerCombinedInfo.InfoRequestParameters.GetUserData must be true or false".
  std::string Field(const char* key) const { return where_ + "." + key; }

  // The single way out for bad input. It always throws, so code after a failed check may assume
  // that the check held.
  [[noreturn]] void Fail(ErrorCode code, std::string message) const {
    // Answers the client cannot read are the server's fault, not the caller's.
    throw BadRequest{MakeError(strict_ ? code : ErrorCode::ServerError,
                               strict_ ? std::move(message) : "malformed answer: " + message)};
  }

  bool strict() const { return strict_; }

 private:
  // Looks up a key and marks it as known, which is what later lets Done accept it.
  const Json* Find(const char* key, Need need) {
    used_.insert(key);
    auto it = j_.find(key);
    // In an answer, null counts as absent. In a request it counts as present, so the caller's type
    // check then refuses it.
    if (it == j_.end() || (!strict_ && it->is_null())) {
      if (need == Need::Required) Fail(ErrorCode::InvalidRequest, Field(key) + " is missing");
      return nullptr;
    }
    return &*it;
  }

  // Shared range check of the integer readers. Returns false only for an absent optional field; a
  // value of the wrong kind or outside the range throws. `max` must not be negative, because it is
  // compared as unsigned below.
  bool Whole(const char* key, int64_t& out, Need need, int64_t min, int64_t max) {
    const Json* v = Find(key, need);
    if (!v) return false;
    bool ok = false;
    // True for signed and unsigned JSON integers alike, but not for 5.0 or "5", which are refused
    // even though their value is whole.
    if (v->is_number_integer()) {
      if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        // Compared before the conversion to signed. 9223372036854775808 would turn into the lowest
        // int64_t and then pass the range check of Long, so `ok` has to remember that it was too
        // big.
        ok = u <= static_cast<uint64_t>(max);
        out = static_cast<int64_t>(u);
      } else {
        out = v->get<int64_t>();
        ok = true;
      }
      ok = ok && out >= min && out <= max;
    }
    if (!ok)
      Fail(ErrorCode::InvalidRequest, Field(key) + " must be a whole number from " +
                                          std::to_string(min) + " to " + std::to_string(max));
    return true;
  }

  const Json& j_;
  std::string where_;
  bool strict_;
  // Names asked for so far, present or not; Done treats any other key as unknown.
  std::set<std::string> used_;
};

// Reads an object of currency code to price. Entries are added to `out` or replace those with the
// same code; others already there stay.
void ReadPrices(Reader& r, const char* key, PriceMap& out, Need need) {
  const Json* prices = r.Child(key, need, Json::value_t::object);
  if (!prices) return;
  // Needs no Done, since the loop below reads every key the object has.
  Reader inner(*prices, r.Field(key), r.strict());
  for (const auto& [code, value] : prices->items()) {
    // The codes are data rather than fixed field names, so strict mode has to check the keys
    // themselves as ids.
    if (r.strict() && !IsValidId(code))
      inner.Fail(ErrorCode::InvalidRequest, r.Field(key) + " has the bad currency code '" + code + "'");
    // Required makes a null price an error in lenient mode too, instead of leaving a price of 0
    // behind.
    inner.Uint(code.c_str(), out[code], Need::Required);
  }
}

// Appends each element to `out` without clearing it, so callers pass an empty vector. The first
// bad element throws, leaving the earlier ones in place. `strict` governs the elements and is
// separate from the mode of `r`.
template <class T>
void ReadList(Reader& r, const char* key, std::vector<T>& out, Need need, bool strict) {
  const Json* list = r.Child(key, need, Json::value_t::array);
  if (!list) return;
  for (const auto& element : *list) {
    T item;
    // ItemInstance has no strict form: its Read is always lenient.
    if constexpr (std::is_same_v<T, ItemInstance>) Read(element, item);
    else Read(element, item, strict);
    out.push_back(std::move(item));
  }
}

// Reads an object whose keys are free data, choosing text or int32_t values by the map's mapped
// type at compile time. The keys aren't checked as ids, even in strict mode.
template <class Map>
void ReadTextMap(Reader& r, const char* key, Map& out, Need need) {
  const Json* map = r.Child(key, need, Json::value_t::object);
  if (!map) return;
  Reader inner(*map, r.Field(key), r.strict());
  for (const auto& [k, v] : map->items()) {
    if constexpr (std::is_same_v<typename Map::mapped_type, std::string>)
      inner.Text(k.c_str(), out[k], Need::Required, TextKind::Any);
    else
      inner.Int(k.c_str(), out[k], Need::Required, std::numeric_limits<int32_t>::min(),
                std::numeric_limits<int32_t>::max());
  }
}

Json PricesJson(const PriceMap& prices) {
  // Starts as an explicit empty object: a default Json is null, so an empty price map would
  // otherwise be written as null instead of {}.
  Json j = Json::object();
  for (const auto& [code, price] : prices) j[code] = price;
  return j;
}

template <class T>
Json ListJson(const std::vector<T>& list) {
  // An explicit array keeps an empty list as []. As null it would count as missing to a lenient
  // reader, and a required list such as "Catalog" would fail to read.
  Json j = Json::array();
  for (const auto& item : list) j.push_back(Write(item));
  return j;
}

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
// Keeps one purchase's uses far below the int32_t limit.
constexpr int64_t kMaxUsesPerPurchase = 1'000'000;
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

}  // namespace

// Compares bytes with explicit ranges, so the result doesn't depend on the locale, and bytes of
// non-ASCII letters are refused. Lengths 1 to 128 pass; empty and 129 don't.
bool IsValidId(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.' || c == ':' || c == '@' || c == '+';
    if (!ok) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

Json Write(const LoginWire& r) {
  return {{"TitleId", r.TitleId}, {"CustomId", r.request.CustomId},
          {"CreateAccount", r.request.CreateAccount}};
}
// CreateAccount keeps the request's own default when it is left out, so changing that default
// changes what such a login does.
void Read(const Json& j, LoginWire& out) {
  Reader r(j, "LoginWithCustomId", true);
  r.Text("TitleId", out.TitleId, Need::Required);
  r.Text("CustomId", out.request.CustomId, Need::Required);
  r.Bool("CreateAccount", out.request.CreateAccount, Need::Optional);
  r.Done();
}

Json Write(const NetworkTokenRequest& r) { return {{"ApplicationId", r.ApplicationId}}; }
void Read(const Json& j, NetworkTokenRequest& out) {
  Reader r(j, "GetNetworkToken", true);
  r.Text("ApplicationId", out.ApplicationId, Need::Required);
  r.Done();
}

Json Write(const GetPlayerCombinedInfoRequest& r) {
  const auto& p = r.InfoRequestParameters;
  Json j = {{"InfoRequestParameters",
             {{"GetUserVirtualCurrency", p.GetUserVirtualCurrency},
              {"GetUserInventory", p.GetUserInventory},
              {"GetTitleData", p.GetTitleData},
              {"GetUserAccountInfo", p.GetUserAccountInfo},
              {"GetUserData", p.GetUserData}}}};
  // Left out when empty; the reader takes an absent PlayerId and an empty one alike.
  if (!r.PlayerId.empty()) j["PlayerId"] = r.PlayerId;
  return j;
}
void Read(const Json& j, GetPlayerCombinedInfoRequest& out) {
  Reader r(j, "GetPlayerCombinedInfo", true);
  r.Text("PlayerId", out.PlayerId, Need::Optional, TextKind::IdOrEmpty);
  const Json* params = r.Child("InfoRequestParameters", Need::Required, Json::value_t::object);
  // The nested object needs its own reader and its own Done, because each reader tracks only the
  // keys of its own level.
  Reader p(*params, r.Field("InfoRequestParameters"), true);
  auto& f = out.InfoRequestParameters;
  p.Bool("GetUserVirtualCurrency", f.GetUserVirtualCurrency, Need::Optional);
  p.Bool("GetUserInventory", f.GetUserInventory, Need::Optional);
  p.Bool("GetTitleData", f.GetTitleData, Need::Optional);
  p.Bool("GetUserAccountInfo", f.GetUserAccountInfo, Need::Optional);
  p.Bool("GetUserData", f.GetUserData, Need::Optional);
  p.Done();
  r.Done();
}

Json Write(const AddUserVirtualCurrencyRequest& r) {
  Json j = {{"VirtualCurrency", r.VirtualCurrency}, {"Amount", r.Amount}, {"Reason", GrantReasonName(r.Reason)}};
  if (!r.AdvertReceipt.empty()) j["AdvertReceipt"] = r.AdvertReceipt;
  return j;
}
void Read(const Json& j, AddUserVirtualCurrencyRequest& out) {
  Reader r(j, "AddUserVirtualCurrency", true);
  r.Text("VirtualCurrency", out.VirtualCurrency, Need::Required);
  // The full int32_t range passes, zero and negative amounts included; this reader judges the form
  // of the amount, not whether it may be granted.
  r.Int("Amount", out.Amount, Need::Required, kInt32Min, kInt32Max);
  std::string reason;
  r.Text("Reason", reason, Need::Required);
  // Matched exactly, including case. Any other reason is an error, so a new GrantReason must be
  // added here before a request can carry it.
  if (reason == "RoomPlay") out.Reason = GrantReason::RoomPlay;
  else if (reason == "RewardedAdvert") out.Reason = GrantReason::RewardedAdvert;
  else r.Fail(ErrorCode::InvalidRequest, r.Field("Reason") + " must be \"RoomPlay\" or \"RewardedAdvert\"");
  // Read as free text up to 4096 bytes, because the id limit of 128 could be too short for a
  // signed receipt. It is optional whatever the reason.
  r.Text("AdvertReceipt", out.AdvertReceipt, Need::Optional, TextKind::Any);
  r.Done();
}

Json Write(const PurchaseItemRequest& r) {
  Json j = {{"ItemId", r.ItemId}, {"Price", r.Price}, {"VirtualCurrency", r.VirtualCurrency}};
  if (!r.StoreId.empty()) j["StoreId"] = r.StoreId;
  if (!r.CatalogVersion.empty()) j["CatalogVersion"] = r.CatalogVersion;
  return j;
}
void Read(const Json& j, PurchaseItemRequest& out) {
  Reader r(j, "PurchaseItem", true);
  r.Text("ItemId", out.ItemId, Need::Required);
  // A price of 0 is well-formed; negative ones stop here.
  r.Int("Price", out.Price, Need::Required, 0, kInt32Max);
  r.Text("VirtualCurrency", out.VirtualCurrency, Need::Required);
  r.Text("StoreId", out.StoreId, Need::Optional, TextKind::IdOrEmpty);
  r.Text("CatalogVersion", out.CatalogVersion, Need::Optional, TextKind::IdOrEmpty);
  r.Done();
}

Json Write(const ConsumeItemRequest& r) {
  return {{"ItemInstanceId", r.ItemInstanceId}, {"ConsumeCount", r.ConsumeCount}};
}
void Read(const Json& j, ConsumeItemRequest& out) {
  Reader r(j, "ConsumeItem", true);
  r.Text("ItemInstanceId", out.ItemInstanceId, Need::Required);
  // At least 1, so a request can't consume nothing or, with a negative count, add uses.
  r.Int("ConsumeCount", out.ConsumeCount, Need::Required, 1, kInt32Max);
  r.Done();
}

Json Write(const GetCatalogItemsRequest& r) {
  Json j = Json::object();
  if (!r.CatalogVersion.empty()) j["CatalogVersion"] = r.CatalogVersion;
  return j;
}
void Read(const Json& j, GetCatalogItemsRequest& out) {
  Reader r(j, "GetCatalogItems", true);
  r.Text("CatalogVersion", out.CatalogVersion, Need::Optional, TextKind::IdOrEmpty);
  r.Done();
}

Json Write(const GetStoreItemsRequest& r) {
  Json j = {{"StoreId", r.StoreId}};
  if (!r.CatalogVersion.empty()) j["CatalogVersion"] = r.CatalogVersion;
  return j;
}
void Read(const Json& j, GetStoreItemsRequest& out) {
  Reader r(j, "GetStoreItems", true);
  r.Text("StoreId", out.StoreId, Need::Required);
  r.Text("CatalogVersion", out.CatalogVersion, Need::Optional, TextKind::IdOrEmpty);
  r.Done();
}

Json Write(const GetTitleDataRequest& r) {
  Json j = Json::object();
  if (!r.Keys.empty()) j["Keys"] = r.Keys;
  return j;
}
void Read(const Json& j, GetTitleDataRequest& out) {
  Reader r(j, "GetTitleData", true);
  if (const Json* keys = r.Child("Keys", Need::Optional, Json::value_t::array)) {
    // Checked before the loop, so an oversized list is refused without copying any key: 256 keys
    // pass, 257 don't.
    if (keys->size() > 256) r.Fail(ErrorCode::InvalidRequest, r.Field("Keys") + " lists more than 256 keys");
    for (const auto& key : *keys) {
      // List elements have no field name for Text to look up, so the type and id rules are applied
      // by hand. Duplicates are kept.
      if (!key.is_string() || !IsValidId(key.get_ref<const std::string&>()))
        r.Fail(ErrorCode::InvalidRequest, r.Field("Keys") + " must list ids");
      out.Keys.push_back(key.get<std::string>());
    }
  }
  r.Done();
}

Json Write(const LinkGameServiceAccountRequest& r) { return {{"ServerAuthCode", r.ServerAuthCode}}; }
void Read(const Json& j, LinkGameServiceAccountRequest& out) {
  Reader r(j, "LinkGameServiceAccount", true);
  r.Text("ServerAuthCode", out.ServerAuthCode, Need::Required, TextKind::Any);
  // TextKind::Any lets "" through, so a required but empty code has to be refused separately.
  if (out.ServerAuthCode.empty()) r.Fail(ErrorCode::InvalidRequest, r.Field("ServerAuthCode") + " is empty");
  r.Done();
}

// ---------------------------------------------------------------------------
// Answers
// ---------------------------------------------------------------------------

Json Write(const CatalogItem& r) {
  Json j = {{"ItemId", r.ItemId}, {"ItemClass", r.ItemClass}, {"DisplayName", r.DisplayName},
            {"IsStackable", r.IsStackable}, {"VirtualCurrencyPrices", PricesJson(r.VirtualCurrencyPrices)}};
  // Written for stackable items only; for others the reader leaves the field at the struct's
  // default.
  if (r.IsStackable) j["UsesPerPurchase"] = r.UsesPerPurchase;
  return j;
}
// The caller chooses the mode. Strict reading refuses misspelled fields and bad ids, while the
// lists in answers use the lenient one.
void Read(const Json& j, CatalogItem& out, bool strict) {
  Reader r(j, "CatalogItem", strict);
  r.Text("ItemId", out.ItemId, Need::Required);
  r.Text("ItemClass", out.ItemClass, Need::Required);
  r.Text("DisplayName", out.DisplayName, Need::Optional, TextKind::Any);
  r.Bool("IsStackable", out.IsStackable, Need::Optional);
  // Stops at 1,000,000 even in lenient mode, because number ranges, unlike text rules, are checked
  // in both modes.
  r.Int("UsesPerPurchase", out.UsesPerPurchase, Need::Optional, 1, kMaxUsesPerPurchase);
  ReadPrices(r, "VirtualCurrencyPrices", out.VirtualCurrencyPrices, Need::Optional);
  r.Done();
}

Json Write(const StoreItem& r) {
  return {{"ItemId", r.ItemId}, {"VirtualCurrencyPrices", PricesJson(r.VirtualCurrencyPrices)}};
}
void Read(const Json& j, StoreItem& out, bool strict) {
  Reader r(j, "StoreItem", strict);
  r.Text("ItemId", out.ItemId, Need::Required);
  ReadPrices(r, "VirtualCurrencyPrices", out.VirtualCurrencyPrices, Need::Optional);
  r.Done();
}

Json Write(const ItemInstance& r) {
  Json j = {{"ItemId", r.ItemId},       {"ItemInstanceId", r.ItemInstanceId},
            {"ItemClass", r.ItemClass}, {"UnitPrice", r.UnitPrice},
            {"UnitCurrency", r.UnitCurrency}, {"DisplayName", r.DisplayName}};
  // Present only when the item has a use count, so a count of 0 stays distinct from no count at
  // all.
  if (r.RemainingUses) j["RemainingUses"] = *r.RemainingUses;
  return j;
}
// Being lenient, it accepts empty texts although the kind is Id, so an instance with an empty
// UnitCurrency or DisplayName can still be read back.
void Read(const Json& j, ItemInstance& out) {
  Reader r(j, "ItemInstance", false);
  r.Text("ItemId", out.ItemId, Need::Required);
  r.Text("ItemInstanceId", out.ItemInstanceId, Need::Optional);
  r.Text("ItemClass", out.ItemClass, Need::Optional);
  int32_t uses = 0;
  r.Int("RemainingUses", uses, Need::Optional, kInt32Min, kInt32Max);
  // `uses` is 0 both for an absent field and for a real 0, so presence is tested separately. The
  // contains test must come first, as indexing a const Json needs an existing key.
  if (j.contains("RemainingUses") && !j["RemainingUses"].is_null()) out.RemainingUses = uses;
  r.Uint("UnitPrice", out.UnitPrice, Need::Optional);
  r.Text("UnitCurrency", out.UnitCurrency, Need::Optional);
  r.Text("DisplayName", out.DisplayName, Need::Optional);
}

Json Write(const LoginResult& r) {
  return {{"PlayerId", r.PlayerId}, {"SessionTicket", r.SessionTicket}, {"NewlyCreated", r.NewlyCreated}};
}
void Read(const Json& j, LoginResult& out) {
  Reader r(j, "LoginResult", false);
  r.Text("PlayerId", out.PlayerId, Need::Required);
  r.Text("SessionTicket", out.SessionTicket, Need::Required);
  r.Bool("NewlyCreated", out.NewlyCreated, Need::Optional);
}

Json Write(const NetworkTokenResult& r) { return {{"Token", r.Token}, {"ExpiresAt", r.ExpiresAt}}; }
void Read(const Json& j, NetworkTokenResult& out) {
  Reader r(j, "NetworkTokenResult", false);
  r.Text("Token", out.Token, Need::Required);
  r.Long("ExpiresAt", out.ExpiresAt, Need::Optional);
}

Json Write(const PlayerCombinedInfo& r) {
  Json j = {{"PlayerId", r.PlayerId}};
  Json currency = Json::object();
  // An empty balance map is still written, as {}, so the field is in every answer.
  for (const auto& [code, balance] : r.UserVirtualCurrency) currency[code] = balance;
  j["UserVirtualCurrency"] = currency;
  j["UserInventory"] = ListJson(r.UserInventory);
  j["TitleData"] = r.TitleData;
  j["UserData"] = r.UserData;
  // AccountInfo is the one part left out when unset; the reader then leaves its optional empty.
  if (r.AccountInfo)
    j["AccountInfo"] = {{"PlayerId", r.AccountInfo->PlayerId},
                        {"CustomId", r.AccountInfo->CustomId},
                        {"Created", r.AccountInfo->Created},
                        {"GameServiceLinked", r.AccountInfo->GameServiceLinked}};
  return j;
}
void Read(const Json& j, PlayerCombinedInfo& out) {
  Reader r(j, "PlayerCombinedInfo", false);
  r.Text("PlayerId", out.PlayerId, Need::Optional);
  ReadTextMap(r, "UserVirtualCurrency", out.UserVirtualCurrency, Need::Optional);
  ReadList(r, "UserInventory", out.UserInventory, Need::Optional, false);
  ReadTextMap(r, "TitleData", out.TitleData, Need::Optional);
  ReadTextMap(r, "UserData", out.UserData, Need::Optional);
  if (const Json* info = r.Child("AccountInfo", Need::Optional, Json::value_t::object)) {
    Reader a(*info, r.Field("AccountInfo"), false);
    // Filled as a local and assigned at the end, so a bad field inside doesn't leave a half-read
    // account in `out`.
    UserAccountInfo account;
    a.Text("PlayerId", account.PlayerId, Need::Optional);
    a.Text("CustomId", account.CustomId, Need::Optional);
    a.Long("Created", account.Created, Need::Optional);
    a.Bool("GameServiceLinked", account.GameServiceLinked, Need::Optional);
    out.AccountInfo = account;
  }
}

Json Write(const ModifyUserVirtualCurrencyResult& r) {
  return {{"VirtualCurrency", r.VirtualCurrency}, {"BalanceChange", r.BalanceChange}, {"Balance", r.Balance}};
}
void Read(const Json& j, ModifyUserVirtualCurrencyResult& out) {
  Reader r(j, "ModifyUserVirtualCurrencyResult", false);
  r.Text("VirtualCurrency", out.VirtualCurrency, Need::Required);
  // Signed, so a change that lowers the balance can be carried too.
  r.Int("BalanceChange", out.BalanceChange, Need::Required, kInt32Min, kInt32Max);
  r.Int("Balance", out.Balance, Need::Optional, kInt32Min, kInt32Max);
}

Json Write(const PurchaseItemResult& r) {
  Json j = {{"Items", ListJson(r.Items)}};
  // Left out when the purchase granted no currency; the reader then leaves its map as it was.
  if (!r.GrantedVirtualCurrency.empty()) j["GrantedVirtualCurrency"] = r.GrantedVirtualCurrency;
  return j;
}
void Read(const Json& j, PurchaseItemResult& out) {
  Reader r(j, "PurchaseItemResult", false);
  ReadList(r, "Items", out.Items, Need::Required, false);
  ReadTextMap(r, "GrantedVirtualCurrency", out.GrantedVirtualCurrency, Need::Optional);
}

Json Write(const ConsumeItemResult& r) {
  return {{"ItemInstanceId", r.ItemInstanceId}, {"RemainingUses", r.RemainingUses}};
}
void Read(const Json& j, ConsumeItemResult& out) {
  Reader r(j, "ConsumeItemResult", false);
  r.Text("ItemInstanceId", out.ItemInstanceId, Need::Required);
  r.Int("RemainingUses", out.RemainingUses, Need::Required, kInt32Min, kInt32Max);
}

Json Write(const GetCatalogItemsResult& r) { return {{"Catalog", ListJson(r.Catalog)}}; }
void Read(const Json& j, GetCatalogItemsResult& out) {
  Reader r(j, "GetCatalogItemsResult", false);
  ReadList(r, "Catalog", out.Catalog, Need::Required, false);
}

Json Write(const GetStoreItemsResult& r) { return {{"StoreId", r.StoreId}, {"Store", ListJson(r.Store)}}; }
void Read(const Json& j, GetStoreItemsResult& out) {
  Reader r(j, "GetStoreItemsResult", false);
  r.Text("StoreId", out.StoreId, Need::Optional);
  ReadList(r, "Store", out.Store, Need::Required, false);
}

Json Write(const GetTitleDataResult& r) { return {{"Data", r.Data}}; }
void Read(const Json& j, GetTitleDataResult& out) {
  Reader r(j, "GetTitleDataResult", false);
  ReadTextMap(r, "Data", out.Data, Need::Optional);
}

Json Write(const LinkGameServiceAccountResult& r) {
  return {{"GameServicePlayerId", r.GameServicePlayerId}};
}
void Read(const Json& j, LinkGameServiceAccountResult& out) {
  Reader r(j, "LinkGameServiceAccountResult", false);
  r.Text("GameServicePlayerId", out.GameServicePlayerId, Need::Optional);
}

// ---------------------------------------------------------------------------
// Envelopes
// ---------------------------------------------------------------------------

std::string SuccessBody(const Json& data) {
  // Compact output. The replace handler swaps invalid UTF-8 for the replacement character; the
  // default handler would throw while the answer is being written.
  return Json{{"Data", data}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Sends the code both as a name and as a number. ReadAnswer goes by the name alone, so the names
// are what both sides must agree on.
std::string ErrorBody(const Error& error) {
  return Json{{"Error", ErrorCodeName(error.code)},
              {"ErrorCode", static_cast<int>(error.code)},
              {"ErrorMessage", error.message}}
      .dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Turns an HTTP answer into the "Data" object or an Error and reports a malformed body by return
// value, not by exception. The returned Json is the raw payload, still to be passed to the
// matching Read.
Outcome<Json> ReadAnswer(int httpStatus, std::string_view body) {
  // With exceptions switched off, bad JSON comes back as a discarded value, tested next.
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    // A body that isn't a JSON object may come from something other than the backend, so only the
    // status is left to go by: 413 becomes BodyTooLarge, anything else ServerError.
    Error e = MakeError(httpStatus == 413 ? ErrorCode::BodyTooLarge : ErrorCode::ServerError,
                        httpStatus == 413 ? "the request body is larger than the server accepts"
                                          : "the server's answer (HTTP " + std::to_string(httpStatus) +
                                                ") is not a backend answer");
    e.httpStatus = httpStatus;
    return e;
  }
  // Success needs both status 200 and an object under "Data". A 200 without it falls through and
  // becomes a ServerError with the message "HTTP 200", unless the body names another error.
  if (httpStatus == 200 && j.contains("Data") && j["Data"].is_object()) return Json(j["Data"]);
  Error e;
  e.httpStatus = httpStatus;
  auto name = j.find("Error");
  // The tests run in this order so that the name is read only if it exists and is a text. A
  // missing or unknown name, perhaps from a newer server, becomes ServerError.
  if (name == j.end() || !name->is_string() ||
      !ParseErrorCode(name->get_ref<const std::string&>(), e.code))
    e.code = ErrorCode::ServerError;
  auto message = j.find("ErrorMessage");
  e.message = message != j.end() && message->is_string() ? message->get<std::string>()
                                                          : "HTTP " + std::to_string(httpStatus);
  return e;
}

}  // namespace platform::backend::protocol
