// Map of this file:
//   migrations ....... the schema, version by version
//   seed ............. filling a new database
//   accounts ......... sign-in and sessions
//   reads ............ combined information, catalogue, stores, title data
//   economy .......... grants, purchases, the free chest, consumption
//   linking .......... game-service accounts
#include "platform/backend/Storage.h"

#include <algorithm>
#include <limits>

#include "platform/backend/Crypto.h"

namespace platform::backend {

namespace {

// A refusal raised inside a transaction: it rolls the transaction back and
// becomes the Outcome's error.
struct Refusal {
  Error error;
};

// Throws, so control does not come back and callers may use rows[0] straight after a check that
// ends here. The only handler for a Refusal is in Run, so call this, and the helpers that use it,
// only from work passed to Run. The methods that call database_->Transaction directly have nothing
// to turn it into an Outcome.
[[noreturn]] void Refuse(ErrorCode code, std::string message) {
  throw Refusal{MakeError(code, std::move(message))};
}

// Runs work in one transaction and wraps what it returns. Only a Refusal becomes an error in the
// Outcome; a DatabaseError or other exception passes through to the caller. The Refusal has to
// leave Transaction before it is caught, because it is the exception that makes the transaction
// roll back, so do not catch it inside work.
template <class T>
Outcome<T> Run(Database& db, const std::function<T(SqlSession&)>& work) {
  // Stays empty until work has returned a value, so T needs no default constructor.
  std::optional<T> result;
  try {
    db.Transaction([&](SqlSession& sql) { result = work(sql); });
  } catch (const Refusal& refusal) {
    return refusal.error;
  }
  // Reached only when Transaction returned without throwing, which means that work ran to its end
  // and filled result.
  return std::move(*result);
}

// ---------------------------------------------------------------------------
// Migrations
// ---------------------------------------------------------------------------

struct Migration {
  // Versions must rise through the list: LatestSchemaVersion reads the last entry and Migrate
  // applies the entries from front to back.
  int version;
  // Executed one at a time in this order, so a table has to come before the tables and indexes
  // that refer to it.
  std::vector<const char*> statements;
};

// Never edit a migration that has shipped: add the next one.
const std::vector<Migration>& Migrations() {
  // Built on the first call and shared by later ones.
  static const std::vector<Migration> migrations = {
      {1,
       {
           "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
           "CREATE TABLE accounts ("
           " player_id TEXT PRIMARY KEY, custom_id TEXT NOT NULL UNIQUE,"
           " created_at BIGINT NOT NULL, last_login_at BIGINT NOT NULL,"
           " game_service_id TEXT UNIQUE, item_seq BIGINT NOT NULL DEFAULT 0)",
           "CREATE TABLE sessions ("
           " ticket_hash TEXT PRIMARY KEY,"
           " player_id TEXT NOT NULL REFERENCES accounts(player_id),"
           " expires_at BIGINT NOT NULL)",
           "CREATE TABLE currencies (code TEXT PRIMARY KEY, initial_balance BIGINT NOT NULL, ord INTEGER NOT NULL)",
           "CREATE TABLE balances ("
           " player_id TEXT NOT NULL REFERENCES accounts(player_id),"
           " currency TEXT NOT NULL REFERENCES currencies(code),"
           " amount BIGINT NOT NULL CHECK (amount >= 0),"
           " PRIMARY KEY (player_id, currency))",
           "CREATE TABLE catalogs (version TEXT PRIMARY KEY, is_primary INTEGER NOT NULL)",
           "CREATE TABLE catalog_items ("
           " catalog TEXT NOT NULL REFERENCES catalogs(version), item_id TEXT NOT NULL,"
           " item_class TEXT NOT NULL, display_name TEXT NOT NULL, is_stackable INTEGER NOT NULL,"
           " ord INTEGER NOT NULL, PRIMARY KEY (catalog, item_id))",
           "CREATE TABLE catalog_prices ("
           " catalog TEXT NOT NULL, item_id TEXT NOT NULL, currency TEXT NOT NULL REFERENCES currencies(code),"
           " price BIGINT NOT NULL, PRIMARY KEY (catalog, item_id, currency),"
           " FOREIGN KEY (catalog, item_id) REFERENCES catalog_items(catalog, item_id))",
           "CREATE TABLE stores (catalog TEXT NOT NULL REFERENCES catalogs(version), store_id TEXT NOT NULL,"
           " PRIMARY KEY (catalog, store_id))",
           "CREATE TABLE store_items ("
           " catalog TEXT NOT NULL, store_id TEXT NOT NULL, item_id TEXT NOT NULL, ord INTEGER NOT NULL,"
           " PRIMARY KEY (catalog, store_id, item_id),"
           " FOREIGN KEY (catalog, store_id) REFERENCES stores(catalog, store_id),"
           " FOREIGN KEY (catalog, item_id) REFERENCES catalog_items(catalog, item_id))",
           "CREATE TABLE store_prices ("
           " catalog TEXT NOT NULL, store_id TEXT NOT NULL, item_id TEXT NOT NULL,"
           " currency TEXT NOT NULL REFERENCES currencies(code), price BIGINT NOT NULL,"
           " PRIMARY KEY (catalog, store_id, item_id, currency),"
           " FOREIGN KEY (catalog, store_id, item_id) REFERENCES store_items(catalog, store_id, item_id))",
           // One row per player and item: a stackable item is one row with a
           // use count, a non-stackable one is owned at most once.
           "CREATE TABLE inventory ("
           " instance_id TEXT PRIMARY KEY,"
           " player_id TEXT NOT NULL REFERENCES accounts(player_id),"
           " item_id TEXT NOT NULL, item_class TEXT NOT NULL, display_name TEXT NOT NULL,"
           " remaining_uses BIGINT CHECK (remaining_uses IS NULL OR remaining_uses >= 0),"
           " unit_price BIGINT NOT NULL, unit_currency TEXT NOT NULL,"
           " seq BIGINT NOT NULL, acquired_at BIGINT NOT NULL)",
           "CREATE UNIQUE INDEX inventory_one_per_item ON inventory (player_id, item_id)",
           "CREATE TABLE title_data (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
           "CREATE TABLE user_data ("
           " player_id TEXT NOT NULL REFERENCES accounts(player_id), key TEXT NOT NULL,"
           " value TEXT NOT NULL, PRIMARY KEY (player_id, key))",
           "CREATE TABLE grants ("
           " player_id TEXT NOT NULL REFERENCES accounts(player_id), reason TEXT NOT NULL,"
           " currency TEXT NOT NULL, amount BIGINT NOT NULL, granted_at BIGINT NOT NULL)",
           "CREATE INDEX grants_by_player ON grants (player_id, reason, granted_at)",
       }},
      {2,
       {
           // The ledger of purchases: every debit with what it bought.
           "CREATE TABLE purchases ("
           " player_id TEXT NOT NULL REFERENCES accounts(player_id), item_id TEXT NOT NULL,"
           " store_id TEXT NOT NULL, currency TEXT NOT NULL, price BIGINT NOT NULL,"
           " instance_id TEXT NOT NULL, purchased_at BIGINT NOT NULL)",
           "CREATE INDEX purchases_by_player ON purchases (player_id, purchased_at)",
           "CREATE INDEX sessions_by_player ON sessions (player_id, expires_at)",
       }},
      {3,
       {
           // Until now every purchase of a stackable item added one use.
           "ALTER TABLE catalog_items ADD COLUMN uses_per_purchase BIGINT NOT NULL DEFAULT 1"
           " CHECK (uses_per_purchase >= 1)",
           // What a chest grants: one row per listed item (item_id) or currency
           // amount (currency and amount), in the seed's order.
           "CREATE TABLE chest_contents ("
           " catalog TEXT NOT NULL, chest_id TEXT NOT NULL, ord INTEGER NOT NULL,"
           " item_id TEXT, currency TEXT REFERENCES currencies(code), amount BIGINT NOT NULL,"
           " PRIMARY KEY (catalog, chest_id, ord),"
           " FOREIGN KEY (catalog, chest_id) REFERENCES catalog_items(catalog, item_id),"
           " FOREIGN KEY (catalog, item_id) REFERENCES catalog_items(catalog, item_id),"
           " CHECK ((item_id IS NULL) <> (currency IS NULL)))",
       }},
      {4,
       {
           // The rewarded-advert receipts already paid, kept while they are fresh enough to be accepted.
           "CREATE TABLE advert_receipts ("
           " receipt_id TEXT PRIMARY KEY, player_id TEXT NOT NULL REFERENCES accounts(player_id),"
           " kept_until BIGINT NOT NULL)",
           "CREATE INDEX advert_receipts_by_age ON advert_receipts (kept_until)",
       }},
  };
  return migrations;
}

// For error messages only: quotes inside s are not escaped, so the result is not fit for building
// SQL.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

// Relies on the list being in rising order of version; an entry added anywhere but at the end
// would give the wrong answer here.
int Storage::LatestSchemaVersion() { return Migrations().back().version; }

// Takes over the database object, which then lives as long as this Storage.
Storage::Storage(std::unique_ptr<Database> database) : database_(std::move(database)) {}

// Returns the highest migration recorded, or 0 for a database that has none. It may write: on a
// new database it creates the table that keeps the record.
int Storage::SchemaVersion() {
  int version = 0;
  database_->Transaction([&](SqlSession& sql) {
    // This table is not part of migration 1, because it has to exist before the program can ask
    // whether migration 1 has been applied.
    sql.Execute("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
    auto rows = sql.Query("SELECT MAX(version) FROM schema_migrations");
    // MAX over an empty table still gives one row, holding NULL, so the null test is what yields 0
    // on a new database.
    version = rows.empty() || IsNull(rows[0][0]) ? 0 : static_cast<int>(AsInt(rows[0][0]));
  });
  return version;
}

// Applies the missing migrations up to and including targetVersion and returns the version from
// before the upgrade, not the one reached. That earlier version is what AddSeedDataNewerThan needs
// to tell which data the old schema could not hold. With version 2 stored and a target of 4,
// migrations 3 and 4 run and the answer is 2.
int Storage::Migrate(int targetVersion) {
  int before = SchemaVersion();
  // Checked before any migration runs: this program does not know what a later schema changed, so
  // it stops instead of working on it.
  if (before > LatestSchemaVersion())
    throw DatabaseError("the database has schema version " + std::to_string(before) +
                        ", newer than this program's " + std::to_string(LatestSchemaVersion()) +
                        "; use a newer sandbox-backend");
  for (const auto& migration : Migrations()) {
    // A target below the stored version skips every entry, so the schema is never taken back to an
    // earlier state.
    if (migration.version <= before || migration.version > targetVersion) continue;
    // Each migration gets its own transaction, holding both its statements and the row that
    // records it. If migration 4 fails after 3 succeeded, 3 stays recorded and the next run starts
    // again at 4. Recording the version separately could leave tables without their record, and
    // the next run would then fail on CREATE TABLE.
    database_->Transaction([&](SqlSession& sql) {
      for (const char* statement : migration.statements) sql.Execute(statement);
      // applied_at is written as 0, so the column says nothing about when a migration ran.
      sql.Execute("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, 0)",
                  {static_cast<int64_t>(migration.version)});
    });
  }
  return before;
}

// ---------------------------------------------------------------------------
// Seed
// ---------------------------------------------------------------------------

namespace {

// Runs inside the caller's transaction. The catalogue items and currencies that the chests name
// must be stored already, since chest_contents refers to both. The inserts have no ON CONFLICT
// clause, so adding a chest that is already stored fails on the primary key.
void InsertChests(SqlSession& sql, const std::string& catalog, const std::vector<ChestContents>& chests) {
  for (const auto& chest : chests) {
    // Starts again for each chest and runs on from the items into the currencies, as it is part of
    // the primary key. Two items and one currency get 0, 1 and 2, which is also the order in which
    // OpenFreeChest grants them.
    int64_t ord = 0;
    // An item row leaves currency NULL, as the table's CHECK demands exactly one of the two. Its
    // amount of 1 is not read when the chest is opened; the uses gained come from the item's
    // uses_per_purchase.
    for (const auto& item : chest.items)
      sql.Execute("INSERT INTO chest_contents (catalog, chest_id, ord, item_id, currency, amount)"
                  " VALUES ($1, $2, $3, $4, NULL, 1)",
                  {catalog, chest.chestId, ord++, item});
    // A currency row leaves item_id NULL, and a foreign key with a NULL part is not checked, so
    // these rows need no matching catalogue item.
    for (const auto& [code, amount] : chest.currencies)
      sql.Execute("INSERT INTO chest_contents (catalog, chest_id, ord, item_id, currency, amount)"
                  " VALUES ($1, $2, $3, NULL, $4, $5)",
                  {catalog, chest.chestId, ord++, code, static_cast<int64_t>(amount)});
  }
}

}  // namespace

// Fills a new database in one transaction and returns true only if it did so. The order of the
// inserts follows the foreign keys: currencies and the catalogue first, then items with their
// prices, then stores, then chests. A failure at any point leaves the database as empty as it was,
// so the next start can try again.
bool Storage::LoadSeedIfEmpty(const Seed& seed, int64_t now) {
  bool loaded = false;
  database_->Transaction([&](SqlSession& sql) {
    // Two signs of existing data, and either one is enough to leave the database alone. The second
    // covers a database that has a catalogue but no seeded_at marker.
    if (!sql.Query("SELECT value FROM meta WHERE key = 'seeded_at'").empty()) return;
    if (!sql.Query("SELECT version FROM catalogs").empty()) return;
    // Keeps the seed's order in the table, because rows have no order of their own in SQL.
    int64_t ord = 0;
    for (const auto& c : seed.currencies)
      sql.Execute("INSERT INTO currencies (code, initial_balance, ord) VALUES ($1, $2, $3)",
                  {c.code, c.initialBalance, ord++});
    // The flag makes this the catalogue that ResolveCatalog picks when a request names no version.
    sql.Execute("INSERT INTO catalogs (version, is_primary) VALUES ($1, 1)", {seed.catalogVersion});
    ord = 0;
    for (const auto& item : seed.catalog) {
      // The flag IsStackable is stored as 0 or 1 in an integer column; readers turn it back with a
      // comparison to 0.
      sql.Execute(
          "INSERT INTO catalog_items (catalog, item_id, item_class, display_name, is_stackable, ord,"
          " uses_per_purchase) VALUES ($1, $2, $3, $4, $5, $6, $7)",
          {seed.catalogVersion, item.ItemId, item.ItemClass, item.DisplayName,
           static_cast<int64_t>(item.IsStackable), ord++, static_cast<int64_t>(item.UsesPerPurchase)});
      // Must follow the insert of its item, which the price row refers to by catalogue and item
      // id.
      for (const auto& [code, price] : item.VirtualCurrencyPrices)
        sql.Execute("INSERT INTO catalog_prices (catalog, item_id, currency, price) VALUES ($1, $2, $3, $4)",
                    {seed.catalogVersion, item.ItemId, code, static_cast<int64_t>(price)});
    }
    // Comes after the whole catalogue is in, since each store item refers both to its store and to
    // a catalogue item.
    for (const auto& [storeId, items] : seed.stores) {
      sql.Execute("INSERT INTO stores (catalog, store_id) VALUES ($1, $2)", {seed.catalogVersion, storeId});
      // Counts from 0 in each store, so the order is that of the items within one store.
      ord = 0;
      for (const auto& item : items) {
        sql.Execute("INSERT INTO store_items (catalog, store_id, item_id, ord) VALUES ($1, $2, $3, $4)",
                    {seed.catalogVersion, storeId, item.ItemId, ord++});
        // A store has prices of its own, apart from those in catalog_prices. Purchase reads these
        // when the request names a store, and the catalogue's when it does not.
        for (const auto& [code, price] : item.VirtualCurrencyPrices)
          sql.Execute(
              "INSERT INTO store_prices (catalog, store_id, item_id, currency, price) VALUES ($1, $2, $3, $4, $5)",
              {seed.catalogVersion, storeId, item.ItemId, code, static_cast<int64_t>(price)});
      }
    }
    InsertChests(sql, seed.catalogVersion, seed.chests);
    for (const auto& [key, value] : seed.titleData)
      sql.Execute("INSERT INTO title_data (key, value) VALUES ($1, $2)", {key, value});
    // Committed together with the seed, so the marker is present only when all of the seed is. The
    // value is text because meta stores text for every key.
    sql.Execute("INSERT INTO meta (key, value) VALUES ('seeded_at', $1)", {std::to_string(now)});
    loaded = true;
  });
  return loaded;
}

// Brings a database that was filled under a schema older than 3 up to date with what version 3
// made room for: uses per purchase and chest contents. schemaVersion is the version from before
// Migrate, while the new column and table must exist by now, so Migrate has to run first. It must
// not follow a LoadSeedIfEmpty that has just stored the same chests, as their keys would clash.
// Returns the number of items updated plus chests added.
int Storage::AddSeedDataNewerThan(int schemaVersion, const Seed& seed) {
  // Migration 3 created the column and the table filled below, so a database that was already at 3
  // or later had its chance to hold this data.
  if (schemaVersion >= 3) return 0;
  int changed = 0;
  database_->Transaction([&](SqlSession& sql) {
    // Set again inside the work so that the count belongs to this run of it alone.
    changed = 0;
    // A database whose catalogue has another version is left as it is, and the answer is 0.
    if (sql.Query("SELECT version FROM catalogs WHERE version = $1", {seed.catalogVersion}).empty()) return;
    // Counts the rows matched, also where the new value equals the default of 1 that the migration
    // gave. With 12 stackable items found and one chest added, the method returns 13. The
    // is_stackable test follows the stored catalogue, so an item that does not stack there is not
    // touched whatever the seed says.
    for (const auto& item : seed.catalog)
      if (item.IsStackable)
        changed += static_cast<int>(sql.Execute(
            "UPDATE catalog_items SET uses_per_purchase = $1 WHERE catalog = $2 AND item_id = $3 AND is_stackable = 1",
            {static_cast<int64_t>(item.UsesPerPurchase), seed.catalogVersion, item.ItemId}));
    // A chest is added only when the database's catalogue has it and all it
    // holds, and sells it nowhere: the seed's checks, against the data here.
    std::vector<ChestContents> chests;
    for (const auto& chest : seed.chests) {
      auto exists = [&](const std::string& id) {
        return !sql.Query("SELECT item_id FROM catalog_items WHERE catalog = $1 AND item_id = $2",
                          {seed.catalogVersion, id})
                    .empty();
      };
      // A chest without items passes this test, as all_of is true for an empty range; its
      // currencies are checked next. Once complete is false, the && chains skip the remaining
      // queries.
      bool complete = exists(chest.chestId) && std::all_of(chest.items.begin(), chest.items.end(), exists);
      for (const auto& [code, amount] : chest.currencies)
        complete = complete && !sql.Query("SELECT code FROM currencies WHERE code = $1", {code}).empty();
      // Only prices above 0 count as selling the chest, in line with Purchase, which takes a price
      // of 0 as not for sale. A listing in a store rules the chest out whatever its price there.
      complete = complete &&
                 sql.Query("SELECT item_id FROM store_items WHERE catalog = $1 AND item_id = $2",
                           {seed.catalogVersion, chest.chestId}).empty() &&
                 sql.Query("SELECT price FROM catalog_prices WHERE catalog = $1 AND item_id = $2 AND price > 0",
                           {seed.catalogVersion, chest.chestId}).empty();
      // A chest that fails a check is passed over without an error, so the other chests are still
      // added.
      if (complete) chests.push_back(chest);
    }
    InsertChests(sql, seed.catalogVersion, chests);
    changed += static_cast<int>(chests.size());
  });
  return changed;
}

// ---------------------------------------------------------------------------
// Accounts and sessions
// ---------------------------------------------------------------------------

Outcome<SignInResult> Storage::SignIn(const std::string& customId, bool create, const std::string& ticketHash,
                                      int64_t now, int64_t sessionExpiresAt) {
  // Finds or creates the account, then opens a session for it, all in one transaction. If storing
  // the session fails, a newly made account and its balances are undone too. The player's sessions
  // that are still valid are kept, so one account can have several at once.
  return Run<SignInResult>(*database_, [&](SqlSession& sql) {
    SignInResult result;
    auto found = sql.Query("SELECT player_id FROM accounts WHERE custom_id = $1", {customId});
    if (found.empty()) {
      // Nothing has been written at this point, so a refused sign-in leaves no trace.
      if (!create) Refuse(ErrorCode::AccountNotFound, "no account has this custom id");
      // The insert below yields only to a conflict on custom_id. A clash on the random player id
      // raises a database error instead of being taken for a lost race.
      std::string playerId = crypto::RandomHex(8);
      // A sign-in racing with this one for the same custom id may win; then
      // this one finds its account below.
      if (sql.Execute("INSERT INTO accounts (player_id, custom_id, created_at, last_login_at)"
                      " VALUES ($1, $2, $3, $3) ON CONFLICT (custom_id) DO NOTHING",
                      {playerId, customId, now}) == 1) {
        // Only the request whose insert took effect comes here, so the starting balances are given
        // once. There is one row per currency known now; a currency added later has no row for
        // this player, which Balance reads as 0.
        sql.Execute("INSERT INTO balances (player_id, currency, amount)"
                    " SELECT CAST($1 AS TEXT), code, initial_balance FROM currencies",
                    {playerId});
        result.newlyCreated = true;
      }
      // Read again for both outcomes: the winner finds its own id, and the loser finds the id the
      // other request made, not the one it generated.
      found = sql.Query("SELECT player_id FROM accounts WHERE custom_id = $1", {customId});
    }
    result.playerId = AsText(found.at(0)[0]);
    // Also runs for a new account, where it writes the same time again.
    sql.Execute("UPDATE accounts SET last_login_at = $1 WHERE player_id = $2", {now, result.playerId});
    // Uses <= so that it agrees with SessionPlayer, which accepts only expires_at > now: a session
    // that expires at 1000 is already invalid at 1000. Only this player's old sessions are
    // removed; those of others stay until their own next sign-in.
    sql.Execute("DELETE FROM sessions WHERE player_id = $1 AND expires_at <= $2", {result.playerId, now});
    sql.Execute("INSERT INTO sessions (ticket_hash, player_id, expires_at) VALUES ($1, $2, $3)",
                {ticketHash, result.playerId, sessionExpiresAt});
    return result;
  });
}

// Returns the player id and the expiry time of a valid session. An unknown ticket and an expired
// one both give an empty result, so the caller cannot tell them apart. Looking a session up
// neither extends it nor deletes it.
std::optional<std::pair<std::string, int64_t>> Storage::SessionPlayer(const std::string& ticketHash, int64_t now) {
  std::optional<std::pair<std::string, int64_t>> player;
  database_->Transaction([&](SqlSession& sql) {
    auto rows = sql.Query("SELECT player_id, expires_at FROM sessions WHERE ticket_hash = $1 AND expires_at > $2",
                          {ticketHash, now});
    if (!rows.empty()) player.emplace(AsText(rows[0][0]), AsInt(rows[0][1]));
  });
  return player;
}

// ---------------------------------------------------------------------------
// Reads
// ---------------------------------------------------------------------------

namespace {

// The order is a contract with InstanceFromRow, which reads the columns by position. Both the
// SELECT in CombinedInfo and the RETURNING clauses in GrantItem use this list, so change it and
// the indexes together.
const char* kInventoryColumns =
    "item_id, instance_id, item_class, remaining_uses, unit_price, unit_currency, display_name";

// Expects a row with exactly the columns of kInventoryColumns, in that order.
ItemInstance InstanceFromRow(const SqlRow& row) {
  ItemInstance item;
  item.ItemId = AsText(row[0]);
  item.ItemInstanceId = AsText(row[1]);
  item.ItemClass = AsText(row[2]);
  // NULL means that the item has no uses to count, so RemainingUses is left as constructed. The
  // narrowing relies on GrantItem, which refuses to let an existing stack grow past the 32-bit
  // limit.
  if (!IsNull(row[3])) item.RemainingUses = static_cast<int32_t>(AsInt(row[3]));
  item.UnitPrice = static_cast<uint32_t>(AsInt(row[4]));
  item.UnitCurrency = AsText(row[5]);
  item.DisplayName = AsText(row[6]);
  return item;
}

// The version asked for, or the primary catalogue's when none is given.
std::string ResolveCatalog(SqlSession& sql, const std::string& version) {
  // Refuses when nothing matches, so it belongs inside Run. Callers use the returned version in
  // all later queries, which spares them the case of an empty version.
  auto rows = version.empty()
                  ? sql.Query("SELECT version FROM catalogs WHERE is_primary = 1")
                  : sql.Query("SELECT version FROM catalogs WHERE version = $1", {version});
  if (rows.empty())
    Refuse(ErrorCode::CatalogNotFound,
           version.empty() ? "the backend has no catalogue" : "no catalogue has version '" + version + "'");
  return AsText(rows[0][0]);
}

// Expects the currency code in the first column and the price in the second. No rows give an empty
// map, which Purchase then reports as not sold for that currency.
PriceMap Prices(const std::vector<SqlRow>& rows) {
  PriceMap prices;
  for (const auto& row : rows) prices[AsText(row[0])] = static_cast<uint32_t>(AsInt(row[1]));
  return prices;
}

}  // namespace

// Fills only the sections whose flag is set. The others stay as constructed, so an empty map or
// list can mean either that the section was not asked for or that it has no rows. An unknown
// player id is no error here: the player's own sections simply come back empty.
PlayerCombinedInfo Storage::CombinedInfo(const std::string& playerId, const CombinedInfoRequestParams& params) {
  PlayerCombinedInfo info;
  info.PlayerId = playerId;
  database_->Transaction([&](SqlSession& sql) {
    // The balance is narrowed to 32 bits for the answer; Grant and OpenFreeChest refuse any credit
    // that would take it past that limit.
    if (params.GetUserVirtualCurrency)
      for (const auto& row : sql.Query("SELECT currency, amount FROM balances WHERE player_id = $1", {playerId}))
        info.UserVirtualCurrency[AsText(row[0])] = static_cast<int32_t>(AsInt(row[1]));
    // seq follows the order in which items were first gained, because a stack keeps the number of
    // its first grant when it grows. Items from one opened chest share a number, so their order
    // among themselves is not fixed.
    if (params.GetUserInventory)
      for (const auto& row : sql.Query(std::string("SELECT ") + kInventoryColumns +
                                           " FROM inventory WHERE player_id = $1 ORDER BY seq",
                                       {playerId}))
        info.UserInventory.push_back(InstanceFromRow(row));
    if (params.GetTitleData)
      for (const auto& row : sql.Query("SELECT key, value FROM title_data"))
        info.TitleData[AsText(row[0])] = AsText(row[1]);
    if (params.GetUserData)
      for (const auto& row : sql.Query("SELECT key, value FROM user_data WHERE player_id = $1", {playerId}))
        info.UserData[AsText(row[0])] = AsText(row[1]);
    if (params.GetUserAccountInfo) {
      auto rows = sql.Query("SELECT custom_id, created_at, game_service_id FROM accounts WHERE player_id = $1",
                            {playerId});
      // A missing account leaves AccountInfo unset. The last field only tells whether a
      // game-service account is linked; the id itself is not given out.
      if (!rows.empty())
        info.AccountInfo = UserAccountInfo{playerId, AsText(rows[0][0]), AsInt(rows[0][1]), !IsNull(rows[0][2])};
    }
  });
  return info;
}

Outcome<GetCatalogItemsResult> Storage::Catalog(const std::string& catalogVersion) {
  return Run<GetCatalogItemsResult>(*database_, [&](SqlSession& sql) {
    GetCatalogItemsResult result;
    std::string catalog = ResolveCatalog(sql, catalogVersion);
    // Prices are read for the whole catalogue at once and matched to the items in memory, instead
    // of running one query per item.
    std::map<std::string, PriceMap> prices;
    for (const auto& row :
         sql.Query("SELECT item_id, currency, price FROM catalog_prices WHERE catalog = $1", {catalog}))
      prices[AsText(row[0])][AsText(row[1])] = static_cast<uint32_t>(AsInt(row[2]));
    for (const auto& row : sql.Query("SELECT item_id, item_class, display_name, is_stackable, uses_per_purchase"
                                     " FROM catalog_items WHERE catalog = $1 ORDER BY ord",
                                     {catalog})) {
      CatalogItem item;
      item.ItemId = AsText(row[0]);
      item.ItemClass = AsText(row[1]);
      item.DisplayName = AsText(row[2]);
      item.IsStackable = AsInt(row[3]) != 0;
      item.UsesPerPurchase = static_cast<int32_t>(AsInt(row[4]));
      // An item without price rows gets an empty map from the [] operator and is still listed.
      item.VirtualCurrencyPrices = prices[item.ItemId];
      result.Catalog.push_back(std::move(item));
    }
    return result;
  });
}

Outcome<GetStoreItemsResult> Storage::StoreItems(const std::string& catalogVersion, const std::string& storeId) {
  return Run<GetStoreItemsResult>(*database_, [&](SqlSession& sql) {
    GetStoreItemsResult result;
    result.StoreId = storeId;
    // Store ids are unique only within a catalogue, so the version has to be settled before the
    // store can be looked up.
    std::string catalog = ResolveCatalog(sql, catalogVersion);
    // Separates an unknown store, which is an error, from a store that sells nothing, which gives
    // an empty list.
    if (sql.Query("SELECT store_id FROM stores WHERE catalog = $1 AND store_id = $2", {catalog, storeId}).empty())
      Refuse(ErrorCode::StoreNotFound, "no store has the id '" + storeId + "'");
    // Only the store's own prices are used. An item with none appears with an empty price map; the
    // catalogue's price does not step in.
    std::map<std::string, PriceMap> prices;
    for (const auto& row : sql.Query("SELECT item_id, currency, price FROM store_prices"
                                     " WHERE catalog = $1 AND store_id = $2",
                                     {catalog, storeId}))
      prices[AsText(row[0])][AsText(row[1])] = static_cast<uint32_t>(AsInt(row[2]));
    for (const auto& row : sql.Query("SELECT item_id FROM store_items WHERE catalog = $1 AND store_id = $2"
                                     " ORDER BY ord",
                                     {catalog, storeId}))
      result.Store.push_back({AsText(row[0]), prices[AsText(row[0])]});
    return result;
  });
}

// Returns the values of the keys asked for, or all of them when the list is empty. A key with no
// value is left out of the answer without an error, and a key given twice still appears once.
GetTitleDataResult Storage::TitleData(const std::vector<std::string>& keys) {
  GetTitleDataResult result;
  database_->Transaction([&](SqlSession& sql) {
    if (keys.empty()) {
      for (const auto& row : sql.Query("SELECT key, value FROM title_data")) result.Data[AsText(row[0])] = AsText(row[1]);
      return;
    }
    for (const auto& key : keys) {
      auto rows = sql.Query("SELECT value FROM title_data WHERE key = $1", {key});
      if (!rows.empty()) result.Data[key] = AsText(rows[0][0]);
    }
  });
  return result;
}

// ---------------------------------------------------------------------------
// Economy
// ---------------------------------------------------------------------------

namespace {

// Takes the account's row lock and the next number of its item sequence.
// Every change to one account's money or items starts here, so that on
// PostgreSQL they queue behind each other as they do on SQLite.
int64_t LockAccount(SqlSession& sql, const std::string& playerId) {
  // Adds and reads back in one statement: a stored 7 becomes 8, and 8 is returned. The row stays
  // locked until the transaction ends, so what a caller checks after this still holds when it
  // writes. A later refusal undoes the step as well. Grant, Consume and LinkGameService need only
  // the lock and drop the number, so the sequence seen in the inventory has gaps.
  auto rows = sql.Query("UPDATE accounts SET item_seq = item_seq + 1 WHERE player_id = $1 RETURNING item_seq",
                        {playerId});
  if (rows.empty()) Refuse(ErrorCode::AccountNotFound, "the session's account no longer exists");
  return AsInt(rows[0][0]);
}

// Gives an unknown code an error of its own. In Purchase it would otherwise show up as an item not
// sold for that currency.
void CheckCurrency(SqlSession& sql, const std::string& currency) {
  if (sql.Query("SELECT code FROM currencies WHERE code = $1", {currency}).empty())
    Refuse(ErrorCode::UnknownCurrency, "no currency has the code '" + currency + "'");
}

// A player without a row for the currency has 0. The row is made by the first credit, whose insert
// turns into an addition when one exists.
int64_t Balance(SqlSession& sql, const std::string& playerId, const std::string& currency) {
  auto rows = sql.Query("SELECT amount FROM balances WHERE player_id = $1 AND currency = $2", {playerId, currency});
  return rows.empty() ? 0 : AsInt(rows[0][0]);
}

// Adds one purchase's worth of a catalogue item to the inventory: a stackable
// item gains its uses per purchase on its one stack (made when missing); one
// that does not stack is added unless owned (then nothing, and none is
// returned). The answer is the instance as the inventory now holds it.
std::optional<ItemInstance> GrantItem(SqlSession& sql, const std::string& playerId, const std::string& catalog,
                                      const std::string& itemId, int64_t unitPrice, const std::string& unitCurrency,
                                      int64_t seq, int64_t now) {
  // The caller must hold the account's lock and has to deal with payment itself; nothing is
  // charged here. Class and display name are copied into the inventory row, so a player's item
  // keeps them even if the catalogue changes later.
  auto items = sql.Query("SELECT item_class, display_name, is_stackable, uses_per_purchase FROM catalog_items"
                         " WHERE catalog = $1 AND item_id = $2",
                         {catalog, itemId});
  if (items.empty()) Refuse(ErrorCode::ItemNotFound, "the catalogue has no item '" + itemId + "'");
  const std::string itemClass = AsText(items[0][0]);
  const std::string displayName = AsText(items[0][1]);
  const bool stackable = AsInt(items[0][2]) != 0;
  const int64_t uses = AsInt(items[0][3]);
  std::vector<SqlRow> granted;
  if (stackable) {
    auto held = sql.Query("SELECT remaining_uses FROM inventory WHERE player_id = $1 AND item_id = $2",
                          {playerId, itemId});
    // Added in 64 bits so that the sum cannot wrap before it is compared. With 2147483640 uses
    // held, 7 more reach the limit exactly and pass, while 10 more are refused. Neither a missing
    // stack nor one with NULL uses needs the test, as both start from 0.
    if (!held.empty() && !IsNull(held[0][0]) && AsInt(held[0][0]) + uses > std::numeric_limits<int32_t>::max())
      Refuse(ErrorCode::ItemAlreadyOwned, "the stack of '" + itemId + "' would pass 2147483647 uses");
    // Makes the stack or adds to it in one statement: 5 uses held and 3 per purchase give 8. On an
    // existing stack only remaining_uses changes; its instance id, unit price, seq and acquired_at
    // stay those of the first grant, and the new random id is dropped. RETURNING gives the total
    // on the stack, not the uses just gained.
    granted = sql.Query(std::string("INSERT INTO inventory (instance_id, player_id, item_id, item_class, display_name,"
                                    " remaining_uses, unit_price, unit_currency, seq, acquired_at)"
                                    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"
                                    " ON CONFLICT (player_id, item_id) DO UPDATE"
                                    " SET remaining_uses = COALESCE(inventory.remaining_uses, 0) + $6"
                                    " RETURNING ") + kInventoryColumns,
                        {crypto::RandomHex(8), playerId, itemId, itemClass, displayName, uses, unitPrice, unitCurrency,
                         seq, now});
  } else {
    // NULL uses mark an item that cannot be consumed, which is what Consume tests for. When the
    // player owns the item, DO NOTHING returns no row, and that is how the caller learns that
    // nothing was added.
    granted = sql.Query(std::string("INSERT INTO inventory (instance_id, player_id, item_id, item_class, display_name,"
                                    " remaining_uses, unit_price, unit_currency, seq, acquired_at)"
                                    " VALUES ($1, $2, $3, $4, $5, NULL, $6, $7, $8, $9)"
                                    " ON CONFLICT (player_id, item_id) DO NOTHING RETURNING ") + kInventoryColumns,
                        {crypto::RandomHex(8), playerId, itemId, itemClass, displayName, unitPrice, unitCurrency, seq,
                         now});
  }
  if (granted.empty()) return std::nullopt;
  return InstanceFromRow(granted[0]);
}

}  // namespace

Outcome<ModifyUserVirtualCurrencyResult> Storage::Grant(const std::string& playerId, const std::string& currency,
                                                        int32_t amount, const GrantRule& rule, int64_t now) {
  // The checks run under the account's lock and all come before the credit. Any refusal rolls back
  // the whole transaction, including a receipt recorded on the way, so a receipt is used up only
  // when its grant is paid.
  return Run<ModifyUserVirtualCurrencyResult>(*database_, [&](SqlSession& sql) {
    // Taken before the count below; otherwise two requests at once could both count the earlier
    // grants and both pass the limit.
    LockAccount(sql, playerId);
    CheckCurrency(sql, currency);
    // Counts grants with the same reason in any currency. The lower bound is exclusive: at 1000
    // with a window of 300 only grants after 700 count, so one made at 700 no longer stands in the
    // way. This matches the message, which allows the next grant exactly windowSeconds after the
    // last.
    auto counted = sql.Query("SELECT COUNT(*), MAX(granted_at) FROM grants"
                             " WHERE player_id = $1 AND reason = $2 AND granted_at > $3",
                             {playerId, rule.reason, now - rule.windowSeconds});
    int64_t recent = AsInt(counted[0][0]);
    if (recent >= rule.maxInWindow) {
      // MAX is NULL when no grant was counted, and a refusal can then come only from a limit of 0
      // or less; the time shown is 0 s in that case.
      int64_t last = IsNull(counted[0][1]) ? now : AsInt(counted[0][1]);
      Refuse(ErrorCode::GrantRefused,
             rule.maxInWindow == 1
                 ? "a " + rule.reason + " grant was made " + std::to_string(now - last) +
                       " s ago; the next is allowed " + std::to_string(rule.windowSeconds) + " s after it"
                 : std::to_string(recent) + " " + rule.reason + " grants in the last " +
                       std::to_string(rule.windowSeconds) + " s already; at most " +
                       std::to_string(rule.maxInWindow) + " are allowed");
    }
    // An empty receipt id means that the rule asks for no receipt, and then only the window limits
    // the grant.
    if (!rule.receiptId.empty()) {
      // Clears the outdated receipts of all players, not just this one. A receipt that has been
      // cleared could be paid again, so receiptKeptUntil must reach at least as far as the time
      // for which the receipt is accepted.
      sql.Execute("DELETE FROM advert_receipts WHERE kept_until < $1", {now});
      // The insert is itself the test: 0 rows means that the receipt id is stored already. The id
      // alone is the key, so a receipt paid to one player cannot be used by another.
      if (sql.Execute("INSERT INTO advert_receipts (receipt_id, player_id, kept_until) VALUES ($1, $2, $3)"
                      " ON CONFLICT (receipt_id) DO NOTHING",
                      {rule.receiptId, playerId, rule.receiptKeptUntil}) == 0)
        Refuse(ErrorCode::GrantRefused, "this advert receipt has been paid already");
    }
    int64_t balance = Balance(sql, playerId, currency);
    // The sum is made in 64 bits and compared with the largest value the 32-bit result can carry:
    // 2147483600 plus 47 passes, plus 48 is refused.
    if (balance + amount > std::numeric_limits<int32_t>::max())
      Refuse(ErrorCode::GrantRefused, "the balance of " + currency + " would pass 2147483647");
    sql.Execute("INSERT INTO balances (player_id, currency, amount) VALUES ($1, $2, $3)"
                " ON CONFLICT (player_id, currency) DO UPDATE SET amount = balances.amount + $3",
                {playerId, currency, static_cast<int64_t>(amount)});
    // This row is what the count above finds next time; without it the limit would have no effect.
    sql.Execute("INSERT INTO grants (player_id, reason, currency, amount, granted_at) VALUES ($1, $2, $3, $4, $5)",
                {playerId, rule.reason, currency, static_cast<int64_t>(amount), now});
    // The new balance is worked out from the one read earlier, which is sound because the
    // account's lock keeps other changes to it away in between.
    return ModifyUserVirtualCurrencyResult{currency, amount, static_cast<int32_t>(balance + amount)};
  });
}

Outcome<PurchaseItemResult> Storage::Purchase(const std::string& playerId, const PurchaseItemRequest& request,
                                              int64_t now) {
  return Run<PurchaseItemResult>(*database_, [&](SqlSession& sql) {
    // Locks first, so that the balance and the inventory checked below cannot change before the
    // debit. The number becomes the seq of a newly made inventory row.
    int64_t seq = LockAccount(sql, playerId);
    std::string catalog = ResolveCatalog(sql, request.CatalogVersion);
    auto items = sql.Query("SELECT is_stackable FROM catalog_items WHERE catalog = $1 AND item_id = $2",
                           {catalog, request.ItemId});
    if (items.empty()) Refuse(ErrorCode::ItemNotFound, "the catalogue has no item '" + request.ItemId + "'");
    bool stackable = AsInt(items[0][0]) != 0;
    CheckCurrency(sql, request.VirtualCurrency);

    PriceMap prices;
    // With a store id, the item must be listed in that store and only the store's price applies,
    // even if the catalogue has another. Without one, the catalogue's own price is used.
    if (!request.StoreId.empty()) {
      if (sql.Query("SELECT store_id FROM stores WHERE catalog = $1 AND store_id = $2", {catalog, request.StoreId})
              .empty())
        Refuse(ErrorCode::StoreNotFound, "no store has the id '" + request.StoreId + "'");
      if (sql.Query("SELECT item_id FROM store_items WHERE catalog = $1 AND store_id = $2 AND item_id = $3",
                    {catalog, request.StoreId, request.ItemId})
              .empty())
        Refuse(ErrorCode::ItemNotFound, "store '" + request.StoreId + "' does not sell '" + request.ItemId + "'");
      prices = Prices(sql.Query("SELECT currency, price FROM store_prices"
                                " WHERE catalog = $1 AND store_id = $2 AND item_id = $3",
                                {catalog, request.StoreId, request.ItemId}));
    } else {
      prices = Prices(sql.Query("SELECT currency, price FROM catalog_prices WHERE catalog = $1 AND item_id = $2",
                                {catalog, request.ItemId}));
    }
    auto price = prices.find(request.VirtualCurrency);
    // A price of 0 marks "not for this currency" (the store shows no price
    // then); selling for nothing would let anyone take the item.
    if (price == prices.end() || price->second == 0)
      Refuse(ErrorCode::WrongPrice, "'" + request.ItemId + "' is not sold for " + request.VirtualCurrency);
    // The request states the price the player was shown. If it differs, the purchase is refused
    // instead of charging another amount: an item at 50 asked for at 40 ends here.
    if (price->second != static_cast<uint32_t>(request.Price))
      Refuse(ErrorCode::WrongPrice, "'" + request.ItemId + "' costs " + std::to_string(price->second) + " " +
                                        request.VirtualCurrency + ", not " + std::to_string(request.Price));
    // Refuses before any money is taken. Stackable items skip this, since buying more of them adds
    // to the stack.
    if (!stackable &&
        !sql.Query("SELECT instance_id FROM inventory WHERE player_id = $1 AND item_id = $2", {playerId, request.ItemId})
             .empty())
      Refuse(ErrorCode::ItemAlreadyOwned, "'" + request.ItemId + "' is owned already and does not stack");

    int64_t cost = price->second;
    // The WHERE clause tests the balance in the same statement that lowers it. With 30 held and a
    // cost of 50 no row matches, nothing is taken and the refusal follows; a player without a row
    // for the currency ends there too. The amount therefore does not reach the table's CHECK below
    // 0.
    if (sql.Execute("UPDATE balances SET amount = amount - $1"
                    " WHERE player_id = $2 AND currency = $3 AND amount >= $1",
                    {cost, playerId, request.VirtualCurrency}) != 1)
      Refuse(ErrorCode::InsufficientFunds, "the balance of " + request.VirtualCurrency + " is " +
                                               std::to_string(Balance(sql, playerId, request.VirtualCurrency)) +
                                               ", the price " + std::to_string(cost));

    // Comes after the debit, which does no harm: a refusal in here or on the next line rolls the
    // payment back with everything else.
    auto granted = GrantItem(sql, playerId, catalog, request.ItemId, cost, request.VirtualCurrency, seq, now);
    if (!granted) Refuse(ErrorCode::ItemAlreadyOwned, "'" + request.ItemId + "' is owned already and does not stack");
    PurchaseItemResult result;
    result.Items.push_back(std::move(*granted));
    // The instance id is read from result because granted has been moved from by now. For a
    // stackable item it is the id of the existing stack, so several purchases can name the same
    // instance. store_id is empty when the item was bought straight from the catalogue.
    sql.Execute("INSERT INTO purchases (player_id, item_id, store_id, currency, price, instance_id, purchased_at)"
                " VALUES ($1, $2, $3, $4, $5, $6, $7)",
                {playerId, request.ItemId, request.StoreId, request.VirtualCurrency, cost,
                 result.Items[0].ItemInstanceId, now});
    return result;
  });
}

Outcome<PurchaseItemResult> Storage::OpenFreeChest(const std::string& playerId, const PurchaseItemRequest& request,
                                                   int64_t periodSeconds, int64_t now) {
  // Grants all of a chest's contents at no cost, at most once per period and chest for each
  // player. The purchases table serves as the record of earlier openings, so no separate timer is
  // kept.
  return Run<PurchaseItemResult>(*database_, [&](SqlSession& sql) {
    // This code takes the place of a currency but does not go through CheckCurrency. It can be
    // stored because purchases.currency and inventory.unit_currency have no foreign key to
    // currencies.
    const std::string marker = ids::FreeChestCurrency;
    // These two checks need only the request, so they come before the account is locked.
    if (request.Price != 0)
      Refuse(ErrorCode::WrongPrice, "'" + marker + "' asks for a free chest, which has the price 0, not " +
                                        std::to_string(request.Price));
    if (!request.StoreId.empty())
      Refuse(ErrorCode::InvalidRequest, "'" + marker + "' asks for a free chest, which no store sells; send no store id");
    int64_t seq = LockAccount(sql, playerId);
    std::string catalog = ResolveCatalog(sql, request.CatalogVersion);
    auto contents = sql.Query("SELECT item_id, currency, amount FROM chest_contents"
                              " WHERE catalog = $1 AND chest_id = $2 ORDER BY ord",
                              {catalog, request.ItemId});
    // Having contents is what makes an item a chest here; an ordinary item and an unknown id get
    // the same answer.
    if (contents.empty())
      Refuse(ErrorCode::ItemNotFound, "'" + request.ItemId + "' is not a free chest; '" + marker +
                                          "' buys nothing else");
    // The lower bound is exclusive: with a period of 100 at time 1000, an opening at 900 no longer
    // counts and the chest is free again. The filter on the marker leaves out other purchases of
    // the same item. The table has no catalogue column, so the wait applies to a chest id across
    // catalogue versions.
    auto last = sql.Query("SELECT MAX(purchased_at) FROM purchases"
                          " WHERE player_id = $1 AND item_id = $2 AND currency = $3 AND purchased_at > $4",
                          {playerId, request.ItemId, marker, now - periodSeconds});
    // MAX gives a row even when nothing matched, so the NULL test is what says that the chest is
    // free.
    if (!last.empty() && !IsNull(last[0][0]))
      Refuse(ErrorCode::GrantRefused, "'" + request.ItemId + "' was opened " + std::to_string(now - AsInt(last[0][0])) +
                                          " s ago; it is free once every " + std::to_string(periodSeconds) + " s");

    PurchaseItemResult result;
    // The rows share one transaction: if a later row is refused, what earlier rows gave is undone,
    // and so the period does not start either.
    for (const auto& row : contents) {
      // The table's CHECK allows exactly one of item and currency, so a row without an item id is
      // sure to have a currency.
      if (!IsNull(row[0])) {
        // An item that does not stack and is owned already is left out.
        if (auto granted = GrantItem(sql, playerId, catalog, AsText(row[0]), 0, marker, seq, now)) {
          // A chest may list the same stackable item twice, and GrantItem answers with the whole
          // stack each time. With 2 uses held and 5 per listing, the first answer says 7 and the
          // second 12. Replacing the earlier entry leaves one entry with 12 instead of two that
          // contradict each other.
          auto same = std::find_if(result.Items.begin(), result.Items.end(), [&](const ItemInstance& item) {
            return item.ItemInstanceId == granted->ItemInstanceId;
          });
          if (same != result.Items.end()) *same = std::move(*granted);
          else result.Items.push_back(std::move(*granted));
        }
        continue;
      }
      const std::string currency = AsText(row[1]);
      const int64_t amount = AsInt(row[2]);
      // The balance is read again for each row, so a currency listed twice is checked with the
      // first amount already added.
      if (Balance(sql, playerId, currency) + amount > std::numeric_limits<int32_t>::max())
        Refuse(ErrorCode::GrantRefused, "the balance of " + currency + " would pass 2147483647");
      sql.Execute("INSERT INTO balances (player_id, currency, amount) VALUES ($1, $2, $3)"
                  " ON CONFLICT (player_id, currency) DO UPDATE SET amount = balances.amount + $3",
                  {playerId, currency, amount});
      // Sums what this chest gave, not the player's new balance; two rows of 10 in one currency
      // give 20.
      result.GrantedVirtualCurrency[currency] += static_cast<int32_t>(amount);
    }
    // Starts the next period, even if every item was left out because the player owns it. The
    // currency must be the same marker that the query above filters by, or the opening would not
    // be found. Store and instance are empty because no store sold the chest and it may yield
    // several instances.
    sql.Execute("INSERT INTO purchases (player_id, item_id, store_id, currency, price, instance_id, purchased_at)"
                " VALUES ($1, $2, '', $3, 0, '', $4)",
                {playerId, request.ItemId, marker, now});
    return result;
  });
}

Outcome<ConsumeItemResult> Storage::Consume(const std::string& playerId, const ConsumeItemRequest& request) {
  return Run<ConsumeItemResult>(*database_, [&](SqlSession& sql) {
    // Keeps a consumption from running at the same time as a grant that adds to the same stack.
    LockAccount(sql, playerId);
    int64_t count = request.ConsumeCount;
    // Tests and lowers the uses in one statement: 5 uses less 2 return 3, while asking for 6
    // matches no row. Items without uses do not match either, since comparing NULL is not true in
    // SQL.
    auto rows = sql.Query("UPDATE inventory SET remaining_uses = remaining_uses - $1"
                          " WHERE instance_id = $2 AND player_id = $3 AND remaining_uses >= $1"
                          " RETURNING remaining_uses",
                          {count, request.ItemInstanceId, playerId});
    if (rows.empty()) {
      // Say why, without telling anything about other players' items.
      auto item = sql.Query("SELECT remaining_uses FROM inventory WHERE instance_id = $1 AND player_id = $2",
                            {request.ItemInstanceId, playerId});
      // An instance that belongs to another player gets the same answer as one that does not
      // exist.
      if (item.empty()) Refuse(ErrorCode::InstanceNotFound, "the inventory has no item instance '" + request.ItemInstanceId + "'");
      if (IsNull(item[0][0])) Refuse(ErrorCode::NotConsumable, "item instance '" + request.ItemInstanceId + "' has no uses");
      Refuse(ErrorCode::InsufficientUses, "item instance '" + request.ItemInstanceId + "' has " +
                                              std::to_string(AsInt(item[0][0])) + " uses, not " + std::to_string(count));
    }
    int64_t remaining = AsInt(rows[0][0]);
    // A used-up stack is removed, not kept at 0. The next grant of the item therefore makes a new
    // row with a new instance id and seq, and the old id stops working.
    if (remaining == 0)
      sql.Execute("DELETE FROM inventory WHERE instance_id = $1 AND player_id = $2", {request.ItemInstanceId, playerId});
    return ConsumeItemResult{request.ItemInstanceId, static_cast<int32_t>(remaining)};
  });
}

// ---------------------------------------------------------------------------
// Linking
// ---------------------------------------------------------------------------

Outcome<LinkGameServiceAccountResult> Storage::LinkGameService(const std::string& playerId,
                                                               const std::string& gameServiceId) {
  return Run<LinkGameServiceAccountResult>(*database_, [&](SqlSession& sql) {
    LockAccount(sql, playerId);
    // Finding this same player as the owner is fine, so linking the same pair again succeeds and
    // changes nothing.
    auto owner = sql.Query("SELECT player_id FROM accounts WHERE game_service_id = $1", {gameServiceId});
    if (!owner.empty() && AsText(owner[0][0]) != playerId)
      Refuse(ErrorCode::LinkConflict, "this game-service account is linked to another backend account");
    // The row is sure to exist, since LockAccount refuses when the account is gone. An account
    // that has a link keeps it: only NULL or the same id lets the update below go ahead.
    auto current = sql.Query("SELECT game_service_id FROM accounts WHERE player_id = $1", {playerId});
    if (!IsNull(current.at(0)[0]) && AsText(current[0][0]) != gameServiceId)
      Refuse(ErrorCode::LinkConflict, "this account is linked to another game-service account");
    // The lock covers only this player's row, so two accounts could ask for the same game-service
    // id at once and both pass the check. The UNIQUE column then decides: the second write fails
    // with a database error, not a LinkConflict.
    sql.Execute("UPDATE accounts SET game_service_id = $1 WHERE player_id = $2", {gameServiceId, playerId});
    return LinkGameServiceAccountResult{gameServiceId};
  });
}

// Returns the number of rows in one of the listed tables and throws a DatabaseError for any other
// name.
int64_t Storage::CountRows(const std::string& table) {
  // A table name cannot be bound as a parameter, so it is joined into the SQL text below. This
  // list makes sure that only known names get that far; a table missing from it, such as stores,
  // is rejected even though it exists.
  static const std::vector<std::string> kTables = {"accounts",     "sessions",  "balances",  "inventory",
                                                   "catalog_items", "store_items", "grants", "purchases",
                                                   "title_data",   "currencies", "advert_receipts"};
  if (std::find(kTables.begin(), kTables.end(), table) == kTables.end())
    throw DatabaseError("CountRows: unknown table " + Quoted(table));
  int64_t count = 0;
  // COUNT(*) without grouping gives exactly one row, so the first element can be read without a
  // check.
  database_->Transaction([&](SqlSession& sql) { count = AsInt(sql.Query("SELECT COUNT(*) FROM " + table)[0][0]); });
  return count;
}

}  // namespace platform::backend
