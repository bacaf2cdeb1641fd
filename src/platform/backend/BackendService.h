// The backend server's logic, without HTTP: it reads a request body for a
// route, checks the session ticket and the request, applies the rules and
// answers with a status and a JSON body. The HTTP server (BackendHttpServer)
// and the in-process transport of tests both call Handle; the typed methods
// below are the same operations for callers that hold records.
//
// Rules enforced here:
//   - every request except sign-in needs a valid session ticket and acts on
//     that ticket's account only;
//   - currency is granted to clients only under the grant policy;
//   - bodies are size-limited, malformed JSON and unknown fields are refused
//     before anything changes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <string_view>

#include "platform/backend/Records.h"

namespace platform::core {
class Logger;
}

namespace platform::backend {

class Storage;
struct GrantRule;

// Which client-requested currency grants the server makes.
struct GrantPolicy {
  // The periodic grant while playing in a room.
  std::string roomCurrency = "GM";
  int32_t roomAmount = 500;
  int64_t roomIntervalSeconds = 300;
  // Accepted this much early, for clocks and timers that drift.
  int64_t roomToleranceSeconds = 5;
  // Grants for watching a rewarded advert: currency to amount, and how many
  // such grants one account may have in any hour. Each needs a completion
  // receipt of the advertising provider, signed with the advertising secret,
  // issued to the asking player at most advertReceiptLifetimeSeconds ago and
  // never paid before.
  std::map<std::string, int32_t> advertAmounts = {{"GM", 500}, {"VM", 1}};
  int advertGrantsPerHour = 10;
  int64_t advertReceiptLifetimeSeconds = 600;
  // How far ahead of the backend's clock the provider's may run.
  int64_t advertReceiptSkewSeconds = 60;
};

struct ServiceSettings {
  std::string titleId = "sandbox";
  // Signs networking tokens; required. Never logged.
  std::string tokenSecret;
  int64_t tokenLifetimeSeconds = 3600;
  int64_t sessionLifetimeSeconds = 24 * 3600;
  // A free chest opens at most once per account in this time.
  int64_t freeChestPeriodSeconds = 24 * 3600;
  // Verifies game-service server authentication codes; empty turns linking off.
  std::string gameServiceSecret;
  // Verifies the advertising provider's completion receipts; empty refuses
  // every rewarded-advert grant. Never logged.
  std::string advertSecret;
  GrantPolicy grants;
  size_t maxBodyBytes = 64 * 1024;
  // The program's version, answered by the health check.
  std::string version;
  // Unix time in seconds; the system clock when empty. Tests move time with it.
  std::function<int64_t()> clock;
};

// Where the data lives: an SQLite file (the default) or PostgreSQL.
struct DatabaseSettings {
  std::string sqlitePath = "sandbox-backend.db";
  std::string postgres;  // a libpq connection string; when set, used instead of SQLite
  int postgresConnections = 8;
};

// An answer to one request.
struct ServiceAnswer {
  int status = 200;
  std::string body;  // JSON
};

class BackendService {
 public:
  // Opens the database, applies migrations and loads the seed file when the
  // database is empty. Throws std::runtime_error with a clear message
  // (a database that cannot be opened, a bad seed, a bad setting).
  static std::unique_ptr<BackendService> Open(const DatabaseSettings& database, const ServiceSettings& settings,
                                              const std::string& seedPath, core::Logger& log);

  BackendService(std::unique_ptr<Storage> storage, ServiceSettings settings, core::Logger& log);
  ~BackendService();

  // Answers one request. `ticket` is the session ticket header (empty when
  // none was sent). Safe to call from many threads at once.
  ServiceAnswer Handle(std::string_view route, std::string_view body, std::string_view ticket);

  // The health check of load balancers and monitors: 200 with
  // {"version": ..., "database": "reachable"} when a statement runs on the
  // database, 503 with "database": "unreachable" when it does not.
  ServiceAnswer Health();

  // The operations, for callers that hold records. Trouble with the database
  // is thrown (std::runtime_error); Handle turns it into an error answer.
  Outcome<LoginResult> LoginWithCustomId(const std::string& titleId, const LoginWithCustomIdRequest& request);
  Outcome<NetworkTokenResult> GetNetworkToken(std::string_view ticket, const NetworkTokenRequest& request);
  Outcome<PlayerCombinedInfo> GetPlayerCombinedInfo(std::string_view ticket,
                                                    const GetPlayerCombinedInfoRequest& request);
  Outcome<ModifyUserVirtualCurrencyResult> AddUserVirtualCurrency(std::string_view ticket,
                                                                  const AddUserVirtualCurrencyRequest& request);
  Outcome<PurchaseItemResult> PurchaseItem(std::string_view ticket, const PurchaseItemRequest& request);
  Outcome<ConsumeItemResult> ConsumeItem(std::string_view ticket, const ConsumeItemRequest& request);
  Outcome<GetCatalogItemsResult> GetCatalogItems(std::string_view ticket, const GetCatalogItemsRequest& request);
  Outcome<GetStoreItemsResult> GetStoreItems(std::string_view ticket, const GetStoreItemsRequest& request);
  Outcome<GetTitleDataResult> GetTitleData(std::string_view ticket, const GetTitleDataRequest& request);
  Outcome<LinkGameServiceAccountResult> LinkGameServiceAccount(std::string_view ticket,
                                                               const LinkGameServiceAccountRequest& request);

  const ServiceSettings& settings() const { return settings_; }
  Storage& storage() { return *storage_; }
  int64_t Now() const;

 private:
  Outcome<std::string> Authenticate(std::string_view ticket);
  std::string CheckAdvertReceipt(const std::string& playerId, const std::string& receipt, GrantRule& rule);

  std::unique_ptr<Storage> storage_;
  ServiceSettings settings_;
  core::Logger& log_;

  // Sessions found valid, by ticket hash: player id and expiry. Sessions are
  // never revoked before they expire, so a cached one stays right until then.
  struct CachedSession {
    std::string playerId;
    int64_t expiresAt = 0;
  };
  std::mutex sessionsMutex_;
  std::unordered_map<std::string, CachedSession> sessions_;
};

}  // namespace platform::backend
