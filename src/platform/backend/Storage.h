// The backend's data: schema migrations, the seed, and every read and change
// of accounts, sessions, balances and inventories, each in one transaction.
//
// Rules of the game's economy live here because they must hold under
// concurrency: a purchase debits and grants together or not at all, a balance
// never goes below zero, a stack's uses never go below zero, and a currency
// grant is counted against its rule in the same transaction that grants it.
//
// Domain refusals come back as an Error in the Outcome; trouble with the
// database itself is thrown as DatabaseError.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/backend/Database.h"
#include "platform/backend/Records.h"
#include "platform/backend/Seed.h"

namespace platform::backend {

struct SignInResult {
  std::string playerId;
  bool newlyCreated = false;
};

// A limit on one kind of grant: at most `maxInWindow` grants of `reason`
// whose time is after now − windowSeconds. A grant with a `receiptId` is the
// only one that receipt ever pays; the id is remembered until
// `receiptKeptUntil` (Unix seconds), after which the receipt is too old to
// be accepted anyway.
struct GrantRule {
  std::string reason;
  int64_t windowSeconds = 0;
  int maxInWindow = 0;
  std::string receiptId;
  int64_t receiptKeptUntil = 0;
};

class Storage {
 public:
  // The schema version this program writes.
  static int LatestSchemaVersion();

  explicit Storage(std::unique_ptr<Database> database);

  Database& database() { return *database_; }

  // Applies the migrations the database has not had yet, up to
  // `targetVersion`, each in its own transaction. Throws DatabaseError for a
  // database newer than this program. Returns the schema version before
  // migrating (0 for a new database).
  int Migrate(int targetVersion = LatestSchemaVersion());
  int SchemaVersion();

  // Fills an empty database from the seed; false (and nothing changed) when
  // it was seeded before.
  bool LoadSeedIfEmpty(const Seed& seed, int64_t now);
  // A database seeded by an older program lacks what later schema versions
  // added to the seed: for one that was at `schemaVersion` before migrating,
  // takes it from the seed for the catalogue of the seed's version, where the
  // database has that catalogue (the stackable items' uses per purchase, the
  // chests whose items it holds). Everything else stays as it was. Returns the
  // number of items and chests changed.
  int AddSeedDataNewerThan(int schemaVersion, const Seed& seed);

  // Accounts and sessions. `ticketHash` is the hash of the session ticket:
  // tickets themselves are never stored.
  Outcome<SignInResult> SignIn(const std::string& customId, bool create, const std::string& ticketHash,
                               int64_t now, int64_t sessionExpiresAt);
  // The player of an unexpired session, and when the session expires.
  std::optional<std::pair<std::string, int64_t>> SessionPlayer(const std::string& ticketHash, int64_t now);

  PlayerCombinedInfo CombinedInfo(const std::string& playerId, const CombinedInfoRequestParams& params);

  // Grants `amount` of `currency` when `rule` still allows it.
  Outcome<ModifyUserVirtualCurrencyResult> Grant(const std::string& playerId, const std::string& currency,
                                                 int32_t amount, const GrantRule& rule, int64_t now);

  Outcome<PurchaseItemResult> Purchase(const std::string& playerId, const PurchaseItemRequest& request,
                                       int64_t now);
  // The free-chest request (a purchase in ids::FreeChestCurrency at price 0,
  // without a store): grants the chest's contents in one transaction, at most
  // once per account and chest within `periodSeconds`.
  Outcome<PurchaseItemResult> OpenFreeChest(const std::string& playerId, const PurchaseItemRequest& request,
                                            int64_t periodSeconds, int64_t now);
  Outcome<ConsumeItemResult> Consume(const std::string& playerId, const ConsumeItemRequest& request);

  Outcome<GetCatalogItemsResult> Catalog(const std::string& catalogVersion);
  Outcome<GetStoreItemsResult> StoreItems(const std::string& catalogVersion, const std::string& storeId);
  GetTitleDataResult TitleData(const std::vector<std::string>& keys);

  Outcome<LinkGameServiceAccountResult> LinkGameService(const std::string& playerId,
                                                        const std::string& gameServiceId);

  // Counts for tests and operators.
  int64_t CountRows(const std::string& table);

 private:
  std::unique_ptr<Database> database_;
};

}  // namespace platform::backend
