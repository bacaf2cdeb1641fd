/*
 * Answers the backend's requests: picks the operation for a route, reads its JSON record, checks
 * the caller's session and policy, and turns the outcome into a status and a JSON body. Open
 * builds a service over a migrated and seeded database; after that Handle is the entry for routed
 * requests and Health for probes. Login issues a ticket, and the other operations begin with
 * Authenticate, which turns that ticket into a player id before storage or a secret is used.
 * Operations return an Outcome, so refusals travel as values, while exceptions are caught in
 * Handle. The state shared between requests here is the session cache, guarded by sessionsMutex_.
 */
#include "platform/backend/BackendService.h"

#include <chrono>

#include "platform/backend/Crypto.h"
#include "platform/backend/Database.h"
#include "platform/backend/NetworkToken.h"
#include "platform/backend/Protocol.h"
#include "platform/backend/Storage.h"
#include "platform/core/ConfigFile.h"
#include "platform/core/Log.h"

namespace platform::backend {

using protocol::Json;

namespace {

// The error code alone decides the HTTP status; the body carries the whole error.
ServiceAnswer Answer(const Error& error) { return {HttpStatusOf(error.code), protocol::ErrorBody(error)}; }

// Lets an operation's result be answered without knowing its type: a failed outcome goes through
// the overload above, a successful one is written as JSON and wrapped in the success body with
// status 200.
template <class T>
ServiceAnswer Answer(const Outcome<T>& outcome) {
  if (!outcome) return Answer(outcome.error());
  return {200, protocol::SuccessBody(protocol::Write(outcome.value()))};
}

}  // namespace

// Throws on bad settings, and the order matters: settings are checked first, then the seed is
// read, and only then is the database opened, migrated and filled. The caller owns the returned
// service, which keeps a reference to the log, so the log must outlive it.
std::unique_ptr<BackendService> BackendService::Open(const DatabaseSettings& database,
                                                     const ServiceSettings& settings, const std::string& seedPath,
                                                     core::Logger& log) {
  if (settings.tokenSecret.size() < core::kMinSecretBytes)
    throw std::runtime_error(fmt::format("the token secret has {} bytes; at least {} are needed so that it cannot be "
                                         "guessed",
                                         settings.tokenSecret.size(), core::kMinSecretBytes));
  // AddUserVirtualCurrency uses interval minus tolerance as the window for room grants. An
  // interval of 300 with a tolerance of 10 gives 290 seconds; equal values would give 0, a window
  // that limits nothing.
  if (settings.grants.roomIntervalSeconds <= settings.grants.roomToleranceSeconds)
    throw std::runtime_error("the room grant interval must be longer than its tolerance");

  // A bad seed stops the program before it creates a database that would
  // then stay empty of a catalogue.
  Seed seed = LoadSeedFile(seedPath);

  // A non-empty Postgres setting wins; the SQLite path is read only when that setting is empty.
  std::unique_ptr<Database> db = database.postgres.empty()
                                     ? OpenSqliteDatabase(database.sqlitePath)
                                     : OpenPostgresDatabase(database.postgres, database.postgresConnections);
  auto storage = std::make_unique<Storage>(std::move(db));
  // Migrate returns the version found before migrating. It is kept because the seeding step below
  // needs to know which data the old schema could not hold.
  int before = storage->Migrate();
  if (before < Storage::LatestSchemaVersion())
    log.Info("database schema migrated from version {} to {}", before, Storage::LatestSchemaVersion());
  auto service = std::make_unique<BackendService>(std::move(storage), settings, log);
  // Seeding needs the migrated schema, so it comes last. The two branches exclude each other: a
  // database filled from the seed just now needs no top-up, while one that already had data takes
  // only what is newer than its former version. A top-up that adds nothing is not logged.
  if (service->storage().LoadSeedIfEmpty(seed, service->Now()))
    log.Info("loaded the seed {}: {} catalogue items, {} stores, {} currencies, {} chests", seedPath,
             seed.catalog.size(), seed.stores.size(), seed.currencies.size(), seed.chests.size());
  else if (int added = service->storage().AddSeedDataNewerThan(before, seed))
    log.Info("took {} uses per purchase and chests from the seed {} for the migrated catalogue", added, seedPath);
  return service;
}

BackendService::BackendService(std::unique_ptr<Storage> storage, ServiceSettings settings, core::Logger& log)
    : storage_(std::move(storage)), settings_(std::move(settings)), log_(log) {}

// Destroying the storage pointer needs the complete Storage type, which this file includes.
BackendService::~BackendService() = default;

// Whole seconds since the Unix epoch. Sessions, tokens, grants and receipts all take their time
// from here, so a clock given in the settings moves them together.
int64_t BackendService::Now() const {
  if (settings_.clock) return settings_.clock();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Checks run from cheap to costly: size, JSON syntax, record, then the operation. Since the body
// is parsed before the route is looked at, an unknown route with a malformed body is answered
// InvalidJson, not UnknownRoute.
ServiceAnswer BackendService::Handle(std::string_view route, std::string_view body, std::string_view ticket) {
  if (body.size() > settings_.maxBodyBytes)
    return Answer(MakeError(ErrorCode::BodyTooLarge, "the request body has " + std::to_string(body.size()) +
                                                         " bytes; at most " +
                                                         std::to_string(settings_.maxBodyBytes) + " are accepted"));
  // The false argument turns parse exceptions off; a syntax error yields a discarded value, tested
  // on the next line.
  Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded()) return Answer(MakeError(ErrorCode::InvalidJson, "the request body is not valid JSON"));

  // Reads the request record strictly, then runs the operation on it.
  auto run = [&](auto request, auto operation) -> ServiceAnswer {
    // Only the reading is inside this try, so BadRequest is turned into an answer here just for a
    // malformed record. Whatever the operation throws goes on to the handlers at the end of
    // Handle.
    try {
      protocol::Read(json, request);
    } catch (const protocol::BadRequest& bad) {
      return Answer(bad.error);
    }
    return Answer(operation(request));
  };

  try {
    // Login is the one route that does not pass the ticket on, as its caller has none yet. A new
    // route needs a line in this chain with the request type that its operation takes.
    if (route == routes::LoginWithCustomId)
      return run(protocol::LoginWire{},
                 [&](const protocol::LoginWire& r) { return LoginWithCustomId(r.TitleId, r.request); });
    if (route == routes::GetNetworkToken)
      return run(NetworkTokenRequest{}, [&](const auto& r) { return GetNetworkToken(ticket, r); });
    if (route == routes::GetPlayerCombinedInfo)
      return run(GetPlayerCombinedInfoRequest{}, [&](const auto& r) { return GetPlayerCombinedInfo(ticket, r); });
    if (route == routes::AddUserVirtualCurrency)
      return run(AddUserVirtualCurrencyRequest{}, [&](const auto& r) { return AddUserVirtualCurrency(ticket, r); });
    if (route == routes::PurchaseItem)
      return run(PurchaseItemRequest{}, [&](const auto& r) { return PurchaseItem(ticket, r); });
    if (route == routes::ConsumeItem)
      return run(ConsumeItemRequest{}, [&](const auto& r) { return ConsumeItem(ticket, r); });
    if (route == routes::GetCatalogItems)
      return run(GetCatalogItemsRequest{}, [&](const auto& r) { return GetCatalogItems(ticket, r); });
    if (route == routes::GetStoreItems)
      return run(GetStoreItemsRequest{}, [&](const auto& r) { return GetStoreItems(ticket, r); });
    if (route == routes::GetTitleData)
      return run(GetTitleDataRequest{}, [&](const auto& r) { return GetTitleData(ticket, r); });
    if (route == routes::LinkGameServiceAccount)
      return run(LinkGameServiceAccountRequest{}, [&](const auto& r) { return LinkGameServiceAccount(ticket, r); });
  } catch (const DatabaseError& e) {
    // The exception text goes to the log only; the client gets a fixed message, here and in the
    // handler below.
    log_.Error("{}: database failure: {}", route, e.what());
    return Answer(MakeError(ErrorCode::ServiceUnavailable, "the backend's database is unavailable; try again later"));
  } catch (const std::exception& e) {
    log_.Error("{}: {}", route, e.what());
    return Answer(MakeError(ErrorCode::ServerError, "the backend failed on this request"));
  }
  return Answer(MakeError(ErrorCode::UnknownRoute, "the backend has no request '" + std::string(route) + "'"));
}

// Needs no ticket. A failure is reported as 503 in the answer rather than thrown, and the body
// names the version either way.
ServiceAnswer BackendService::Health() {
  bool reachable = true;
  try {
    // The query reads no table, so it tests the connection and not the schema or its data.
    storage_->database().Transaction([](SqlSession& sql) { sql.Query("SELECT 1"); });
  } catch (const std::exception& e) {
    reachable = false;
    log_.Warning("health check: the database is unreachable: {}", e.what());
  }
  Json body = {{"version", settings_.version}, {"database", reachable ? "reachable" : "unreachable"}};
  return {reachable ? 200 : 503, body.dump()};
}

// Turns a ticket into its player id, first from the cache, then from storage. An unknown ticket
// and an expired one get the same message.
Outcome<std::string> BackendService::Authenticate(std::string_view ticket) {
  if (ticket.empty()) return MakeError(ErrorCode::NotAuthenticated, "this request needs a session ticket; sign in first");
  if (ticket.size() > 256) return MakeError(ErrorCode::NotAuthenticated, "the session ticket is not valid");
  // SignIn was given this same hash at login, so cache and database are both searched by hash and
  // neither lookup uses the plain ticket.
  std::string hash = crypto::Sha256Hex(ticket);
  int64_t now = Now();
  {
    // The lock is released before storage is asked, so a slow query does not hold up requests with
    // cached sessions. Two requests may miss at once; both then store an entry for the same hash,
    // which does no harm.
    std::lock_guard lock(sessionsMutex_);
    auto cached = sessions_.find(hash);
    if (cached != sessions_.end()) {
      // A session ends at its expiry second: with expiresAt 1000 it is accepted at 999, and at
      // 1000 the entry is erased and storage decides.
      if (cached->second.expiresAt > now) return cached->second.playerId;
      sessions_.erase(cached);
    }
  }
  auto session = storage_->SessionPlayer(hash, now);
  if (!session) return MakeError(ErrorCode::NotAuthenticated, "the session ticket is not valid or has expired");
  std::lock_guard lock(sessionsMutex_);
  // Bounds the cache's memory. Clearing it signs nobody out, because the next request of each
  // session finds it in storage again.
  if (sessions_.size() >= 100000) sessions_.clear();
  sessions_[hash] = {session->first, session->second};
  return session->first;
}

Outcome<LoginResult> BackendService::LoginWithCustomId(const std::string& titleId,
                                                       const LoginWithCustomIdRequest& request) {
  if (titleId != settings_.titleId)
    return MakeError(ErrorCode::TitleNotFound, "this backend serves no title '" + titleId + "'");
  if (!protocol::IsValidId(request.CustomId))
    return MakeError(ErrorCode::InvalidRequest, "the custom id must be 1 to 128 characters of A-Z a-z 0-9 _ - . : @ +");
  // The plain ticket leaves only in the result; storage gets its hash, and the log lines below
  // name the player alone.
  std::string ticket = crypto::RandomHex(32);
  int64_t now = Now();
  // One reading of the clock serves both times, so a session starting at 1000 with a lifetime of
  // 3600 ends at exactly 4600.
  auto signedIn = storage_->SignIn(request.CustomId, request.CreateAccount, crypto::Sha256Hex(ticket), now,
                                   now + settings_.sessionLifetimeSeconds);
  if (!signedIn) return signedIn.error();
  if (signedIn->newlyCreated) log_.Info("created account {}", signedIn->playerId);
  log_.Debug("signed in {}", signedIn->playerId);
  return LoginResult{signedIn->playerId, ticket, signedIn->newlyCreated};
}

Outcome<NetworkTokenResult> BackendService::GetNetworkToken(std::string_view ticket,
                                                            const NetworkTokenRequest& request) {
  auto player = Authenticate(ticket);
  if (!player) return player.error();
  // Counted from now, independent of when the session ends. The same value goes into the token and
  // the result, so the client sees the expiry the token was issued with.
  int64_t expiresAt = Now() + settings_.tokenLifetimeSeconds;
  return NetworkTokenResult{IssueNetworkToken(settings_.tokenSecret, player.value(), request.ApplicationId, expiresAt),
                            expiresAt};
}

Outcome<PlayerCombinedInfo> BackendService::GetPlayerCombinedInfo(std::string_view ticket,
                                                                  const GetPlayerCombinedInfoRequest& request) {
  auto player = Authenticate(ticket);
  if (!player) return player.error();
  // An empty player id means the caller's own; naming oneself is accepted too.
  if (!request.PlayerId.empty() && request.PlayerId != player.value())
    return MakeError(ErrorCode::AccessDenied, "a session may read only its own player's information");
  return storage_->CombinedInfo(player.value(), request.InfoRequestParameters);
}

// The client proposes a reason, currency and amount, and each must match the policy exactly;
// nothing is rounded or capped. This method builds the rule, and the window and count in it are
// handed to storage with the grant.
Outcome<ModifyUserVirtualCurrencyResult> BackendService::AddUserVirtualCurrency(
    std::string_view ticket, const AddUserVirtualCurrencyRequest& request) {
  auto player = Authenticate(ticket);
  if (!player) return player.error();
  const GrantPolicy& policy = settings_.grants;
  GrantRule rule;
  rule.reason = GrantReasonName(request.Reason);
  bool allowed = false;
  if (request.Reason == GrantReason::RoomPlay) {
    allowed = request.VirtualCurrency == policy.roomCurrency && request.Amount == policy.roomAmount;
    // The tolerance shortens the window, so a client reporting slightly early is still paid: with
    // 300 and 10, one grant per 290 seconds.
    rule.windowSeconds = policy.roomIntervalSeconds - policy.roomToleranceSeconds;
    rule.maxInWindow = 1;
  } else {
    auto amount = policy.advertAmounts.find(request.VirtualCurrency);
    // The end test must come first, as a currency missing from the policy has no amount to
    // compare.
    allowed = amount != policy.advertAmounts.end() && amount->second == request.Amount;
    rule.windowSeconds = 3600;
    rule.maxInWindow = policy.advertGrantsPerHour;
  }
  // The sign is checked separately, so a zero or negative amount in the policy itself cannot
  // become a grant.
  if (!allowed || request.Amount <= 0) {
    log_.Warning("refused a {} grant of {} {} to {}: not in the grant policy", rule.reason, request.Amount,
                 request.VirtualCurrency, player.value());
    return MakeError(ErrorCode::GrantRefused, "the grant policy allows no " + rule.reason + " grant of " +
                                                  std::to_string(request.Amount) + " " + request.VirtualCurrency);
  }
  if (request.Reason == GrantReason::RewardedAdvert) {
    // Must run before Grant: besides checking the receipt, it writes the receipt's id and keeping
    // time into the rule.
    auto refused = CheckAdvertReceipt(player.value(), request.AdvertReceipt, rule);
    if (!refused.empty()) {
      log_.Warning("refused a {} grant of {} {} to {}: {}", rule.reason, request.Amount, request.VirtualCurrency,
                   player.value(), refused);
      return MakeError(ErrorCode::GrantRefused, refused);
    }
  }
  auto granted = storage_->Grant(player.value(), request.VirtualCurrency, request.Amount, rule, Now());
  if (granted)
    log_.Debug("granted {} {} to {} ({})", request.Amount, request.VirtualCurrency, player.value(), rule.reason);
  else
    log_.Warning("refused a {} grant of {} {} to {}: {}", rule.reason, request.Amount, request.VirtualCurrency,
                 player.value(), granted.error().message);
  return granted;
}

// Why the receipt of a rewarded-advert grant does not prove a watched advert
// of this player, or "" when it does (then `rule` takes its id, so the grant
// is the receipt's only one).
std::string BackendService::CheckAdvertReceipt(const std::string& playerId, const std::string& receipt,
                                               GrantRule& rule) {
  const GrantPolicy& policy = settings_.grants;
  if (settings_.advertSecret.empty()) return "this backend pays no rewarded adverts: it has no advertising secret";
  if (receipt.empty()) return "a rewarded-advert grant needs the advertising provider's receipt";
  ReceiptClaims claims;
  // Read once, so the age in the message below is measured from the moment the receipt was checked
  // against.
  int64_t now = Now();
  ReceiptCheck check = VerifyAdvertReceipt(settings_.advertSecret, receipt, now, policy.advertReceiptLifetimeSeconds,
                                           policy.advertReceiptSkewSeconds, &claims);
  switch (check) {
    case ReceiptCheck::Valid: break;
    // The message relies on the issue time in the claims being filled in for a stale receipt as
    // well.
    case ReceiptCheck::Stale:
      return "the advert receipt was issued " + std::to_string(now - claims.issuedAt) + " s ago; at most " +
             std::to_string(policy.advertReceiptLifetimeSeconds) + " s are accepted";
    default: return std::string("the advert receipt is not valid (") + ReceiptCheckName(check) + ")";
  }
  // A genuine receipt is still refused when its claims name someone other than the signed-in
  // player.
  if (claims.playerId != playerId) return "the advert receipt was issued to another player";
  rule.receiptId = claims.receiptId;
  // The id must be remembered for as long as its receipt could be accepted, or the receipt could
  // be paid twice. Issued at 1000 with a lifetime of 600 and a skew of 60, it is kept until 1660.
  rule.receiptKeptUntil = claims.issuedAt + policy.advertReceiptLifetimeSeconds + policy.advertReceiptSkewSeconds;
  return {};
}

Outcome<PurchaseItemResult> BackendService::PurchaseItem(std::string_view ticket, const PurchaseItemRequest& request) {
  auto player = Authenticate(ticket);
  if (!player) return player.error();
  // The currency chooses the path: this one opens a free chest, limited by the configured period,
  // and any other is an ordinary purchase.
  if (request.VirtualCurrency == ids::FreeChestCurrency) {
    auto opened = storage_->OpenFreeChest(player.value(), request, settings_.freeChestPeriodSeconds, Now());
    if (opened) log_.Debug("{} opened the free chest {}", player.value(), request.ItemId);
    return opened;
  }
  auto bought = storage_->Purchase(player.value(), request, Now());
  if (bought) log_.Debug("{} bought {} for {} {}", player.value(), request.ItemId, request.Price, request.VirtualCurrency);
  return bought;
}

Outcome<ConsumeItemResult> BackendService::ConsumeItem(std::string_view ticket, const ConsumeItemRequest& request) {
  auto player = Authenticate(ticket);
  if (!player) return player.error();
  return storage_->Consume(player.value(), request);
}

Outcome<GetCatalogItemsResult> BackendService::GetCatalogItems(std::string_view ticket,
                                                               const GetCatalogItemsRequest& request) {
  // The player id is not used further; the call only demands a valid session. GetStoreItems and
  // GetTitleData do the same.
  auto player = Authenticate(ticket);
  if (!player) return player.error();
  return storage_->Catalog(request.CatalogVersion);
}

Outcome<GetStoreItemsResult> BackendService::GetStoreItems(std::string_view ticket,
                                                           const GetStoreItemsRequest& request) {
  auto player = Authenticate(ticket);
  if (!player) return player.error();
  return storage_->StoreItems(request.CatalogVersion, request.StoreId);
}

Outcome<GetTitleDataResult> BackendService::GetTitleData(std::string_view ticket, const GetTitleDataRequest& request) {
  auto player = Authenticate(ticket);
  if (!player) return player.error();
  return storage_->TitleData(request.Keys);
}

Outcome<LinkGameServiceAccountResult> BackendService::LinkGameServiceAccount(
    std::string_view ticket, const LinkGameServiceAccountRequest& request) {
  auto player = Authenticate(ticket);
  if (!player) return player.error();
  // Without a secret no code can be verified, so linking is refused before the code is looked at.
  if (settings_.gameServiceSecret.empty())
    return MakeError(ErrorCode::GameServiceNotConfigured, "this backend has no game-service linking configured");
  std::string gameServiceId = VerifyGameServiceAuthCode(settings_.gameServiceSecret, request.ServerAuthCode, Now());
  // An empty id is how verification reports failure, so it must be stopped before it reaches
  // storage.
  if (gameServiceId.empty())
    return MakeError(ErrorCode::LinkRefused, "the server authentication code is not valid or has expired");
  // Storage may still refuse the link; its error is returned unchanged, and only a success is
  // logged, without the game-service id.
  auto linked = storage_->LinkGameService(player.value(), gameServiceId);
  if (linked) log_.Info("linked account {} to a game-service account", player.value());
  return linked;
}

}  // namespace platform::backend
