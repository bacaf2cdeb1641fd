// Schema versions, the seed of a new database, and restarting on old data.
#include <fstream>

#include <nlohmann/json.hpp>

#include "BackendFixture.h"

namespace backend_test {
namespace {

using MigrationTest = BackendTest;

// The service is closed and opened again on the fixture's database with another seed file.
// Account, balance, stack and ticket must come through, and the second seed must have no effect.
TEST_P(MigrationTest, ReopeningKeepsDataAndDoesNotSeedAgain) {
  std::string ticket = SignIn("device-1");
  // The Medkit costs 100 of the 1000 GM that a new account holds, hence the 900 expected after the
  // restart.
  ASSERT_TRUE(service_->PurchaseItem(ticket, {"Medkit", 100, "GM", "iStore", ""}).ok());
  EXPECT_EQ(service_->storage().SchemaVersion(), Storage::LatestSchemaVersion());
  // Closes the first service before the next one opens the same database.
  service_.reset();

  // The shipped seed differs from the test seed: a reopened database keeps its own catalogue.
  service_ = OpenService(std::string(SANDBOX_ASSETS_DIR) + "/backend/seed.json");
  // Seven is the size of the test catalogue; loading the shipped seed over it or beside it would
  // show in this count.
  EXPECT_EQ(service_->storage().CountRows("catalog_items"), 7);
  // With false for account creation, the login succeeds only if device-1 was kept.
  auto again = service_->LoginWithCustomId("sandbox", {"device-1", false});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(Balance(again->SessionTicket, "GM"), 900);
  EXPECT_EQ(Inventory(again->SessionTicket).at(0).RemainingUses, 1);
  // The old ticket is still valid after the restart.
  EXPECT_TRUE(service_->GetTitleData(ticket, {}).ok());
}

// A database as the program of schema version 2 left it: seeded with the test
// catalogue (every purchase then added one use, and there were no chests),
// with one player who owns a stack and a hat.
void WriteVersionTwoDatabase(Storage& old) {
  // Stops at version 2 instead of the latest, so that the inserts below meet the old tables. A
  // failed ASSERT leaves this function only, and the caller goes on.
  ASSERT_EQ(old.Migrate(2), 0);
  ASSERT_EQ(old.SchemaVersion(), 2);
  old.database().Transaction([](SqlSession& sql) {
    // Written as plain SQL, because the rows must have the shape of version 2 and not what the
    // service would store today.
    sql.Execute("INSERT INTO currencies (code, initial_balance, ord) VALUES ('GM', 1000, 0), ('VM', 10, 1)");
    sql.Execute("INSERT INTO catalogs (version, is_primary) VALUES ('Test', 1)");
    int64_t ord = 0;
    for (const char* item : {"Medkit", "Potion", "Hat", "DailyChest"}) {
      // Medkit and Potion stack; Hat and DailyChest do not.
      const bool stackable = std::string(item) == "Medkit" || std::string(item) == "Potion";
      // $1 is bound once and used twice, as item id and as display name. ord runs from 0 to 3 in
      // the order of the list.
      sql.Execute("INSERT INTO catalog_items (catalog, item_id, item_class, display_name, is_stackable, ord)"
                  " VALUES ('Test', $1, 'Item', $1, $2, $3)",
                  {std::string(item), static_cast<int64_t>(stackable), ord++});
    }
    sql.Execute("INSERT INTO catalog_prices (catalog, item_id, currency, price) VALUES"
                " ('Test', 'Potion', 'GM', 50), ('Test', 'Hat', 'GM', 250), ('Test', 'DailyChest', 'GM', 0)");
    // Together with the catalogue above, this makes the database one that was already seeded. The
    // caller relies on that when it expects four catalogue items after opening with a seed of
    // seven.
    sql.Execute("INSERT INTO meta (key, value) VALUES ('seeded_at', '1')");
    // item_seq is 2 because the two inventory rows below use the numbers 1 and 2.
    sql.Execute("INSERT INTO accounts (player_id, custom_id, created_at, last_login_at, item_seq)"
                " VALUES ('p1', 'old-device', 1, 1, 2)");
    sql.Execute("INSERT INTO balances (player_id, currency, amount) VALUES ('p1', 'GM', 640), ('p1', 'VM', 7)");
    // The potion stack has 4 uses left. The hat's NULL means that it has no uses to count, and it
    // must come back as an empty RemainingUses, not as 0.
    sql.Execute("INSERT INTO inventory (instance_id, player_id, item_id, item_class, display_name, remaining_uses,"
                " unit_price, unit_currency, seq, acquired_at) VALUES"
                " ('i-potion', 'p1', 'Potion', 'Item', 'Potion', 4, 50, 'GM', 1, 1),"
                " ('i-hat', 'p1', 'Hat', 'Item', 'Hat', NULL, 250, 'GM', 2, 1)");
    sql.Execute("INSERT INTO purchases (player_id, item_id, store_id, currency, price, instance_id, purchased_at)"
                " VALUES ('p1', 'Hat', '', 'GM', 250, 'i-hat', 1)");
  });
}

// Builds a version 2 database, lets the service open it and follows one player through login,
// inventory, a purchase and a chest. The expected numbers continue from the rows that
// WriteVersionTwoDatabase inserted.
TEST_P(MigrationTest, ADatabaseAtThePreviousVersionMigratesAndKeepsItsAccounts) {
  // A database of its own, because the fixture's has already been opened, migrated and seeded.
  TestDatabase previous(GetParam());
  {
    // The block ends the life of this Storage before the service opens the same database.
    auto db = previous.settings().postgres.empty() ? OpenSqliteDatabase(previous.settings().sqlitePath)
                                                   : OpenPostgresDatabase(previous.settings().postgres, 1);
    Storage old(std::move(db));
    WriteVersionTwoDatabase(old);
  }
  service_ = BackendService::Open(previous.settings(), TestSettings(&now_), TestSeedPath(), log_);
  EXPECT_EQ(service_->storage().SchemaVersion(), Storage::LatestSchemaVersion());
  // The line names the version found as well as the one reached, so it also shows that the service
  // really met a version 2 database.
  EXPECT_TRUE(logLines_->Contains("database schema migrated from version 2 to " +
                                  std::to_string(Storage::LatestSchemaVersion())));

  auto login = service_->LoginWithCustomId("sandbox", {"old-device", false});
  ASSERT_TRUE(login.ok()) << login.error().ReportText();
  EXPECT_EQ(login->PlayerId, "p1");
  const std::string ticket = login->SessionTicket;
  EXPECT_EQ(Balance(ticket, "GM"), 640);
  EXPECT_EQ(Balance(ticket, "VM"), 7);
  auto inventory = Inventory(ticket);
  ASSERT_EQ(inventory.size(), 2u);
  EXPECT_EQ(inventory[0].ItemInstanceId, "i-potion");
  // The migration itself must not change the stack: still 4 uses, though later purchases add more
  // than one.
  EXPECT_EQ(inventory[0].RemainingUses, 4);
  EXPECT_EQ(inventory[1].ItemInstanceId, "i-hat");
  EXPECT_FALSE(inventory[1].RemainingUses.has_value());
  EXPECT_EQ(service_->storage().CountRows("purchases"), 1);
  EXPECT_EQ(service_->storage().CountRows("catalog_items"), 4);  // the seed is not loaded over it

  // What the seed adds for this catalogue arrives with the migration: the
  // stacks' uses per purchase and the chest.
  auto bought = service_->PurchaseItem(ticket, {"Potion", 50, "GM", "", ""});
  ASSERT_TRUE(bought.ok()) << bought.error().ReportText();
  // The purchase must land on the old stack and not open a second one.
  EXPECT_EQ(bought->Items.at(0).ItemInstanceId, "i-potion");
  // The stack held 4 uses and one purchase now adds 3: 4 + 3 = 7. Under the old rule of one use it
  // would be 5.
  EXPECT_EQ(bought->Items.at(0).RemainingUses, 7);
  // GD is no currency with a balance: a seed may not define it, since it is kept for asking for a
  // free chest. The old catalogue listed the chest at 0 GM, but the request names GD.
  auto chest = service_->PurchaseItem(ticket, {"DailyChest", 0, "GD", "", ""});
  ASSERT_TRUE(chest.ok()) << chest.error().ReportText();
  // The chest adds 6 uses to the same potion stack, two purchases' worth of 3: 7 + 6 = 13. It also
  // pays 2 VM, which takes the balance from 7 to 9.
  EXPECT_EQ(chest->Items.at(0).RemainingUses, 13);
  EXPECT_EQ(Balance(ticket, "VM"), 9);

  // Opened again, it migrates and adds nothing more.
  service_.reset();
  // Without this the message from the first opening would still be there and the check below would
  // fail.
  logLines_->Clear();
  service_ = BackendService::Open(previous.settings(), TestSettings(&now_), TestSeedPath(), log_);
  EXPECT_FALSE(logLines_->Contains("migrated"));
  // Still 13, so nothing is granted again on opening, and the ticket issued before still works.
  EXPECT_EQ(Inventory(ticket).at(0).RemainingUses, 13);
}

TEST_P(MigrationTest, ADatabaseFromANewerProgramIsNotTouched) {
  // Version 999 stands for a program later than this one. The row goes in through the open
  // service, which is then closed so that the next start finds it.
  service_->storage().database().Transaction([](SqlSession& sql) {
    sql.Execute("INSERT INTO schema_migrations (version, applied_at) VALUES (999, 0)");
  });
  service_.reset();
  try {
    OpenService();
    // FAIL records the failure and returns; reaching it means that OpenService did not throw.
    FAIL() << "opened a database of schema version 999";
  } catch (const std::exception& e) {
    // The message must name the version found, so that whoever starts the program can tell why it
    // stopped.
    EXPECT_NE(std::string(e.what()).find("schema version 999"), std::string::npos) << e.what();
  }
}

// Checks the seed file that ships with the game, not the test seed, so a change to that file can
// fail here without any change to the code.
TEST(Seed, TheShippedSeedHasTheGamesStoresAndVersion) {
  Seed seed = LoadSeedFile(std::string(SANDBOX_ASSETS_DIR) + "/backend/seed.json");
  std::set<std::string> stores;
  for (const auto& [id, items] : seed.stores) {
    stores.insert(id);
    EXPECT_FALSE(items.empty()) << id;
  }
  // Compared as whole sets: a missing store fails, and so does an additional one.
  EXPECT_EQ(stores, (std::set<std::string>{"pStore", "iStore", "carStore", "objStore", "clrStore"}));
  std::set<std::string> classes;
  for (const auto& item : seed.catalog) {
    // The comparison works both ways: an Item that does not stack fails, and so does a stackable
    // Car.
    classes.insert(item.ItemClass);
    // What is stackable is exactly the usable items.
    EXPECT_EQ(item.IsStackable, item.ItemClass == "Item") << item.ItemId;
  }
  // Every usable item says what one purchase gives (the file, not the default of older seeds).
  std::ifstream file(std::string(SANDBOX_ASSETS_DIR) + "/backend/seed.json");
  // The file is read again as plain JSON because ParseSeed fills in 1 when UsesPerPurchase is
  // absent, so the parsed Seed cannot show whether the field was written.
  auto json = nlohmann::json::parse(file);
  for (const auto& item : json["Catalog"])
    if (item.value("IsStackable", false)) EXPECT_TRUE(item.contains("UsesPerPurchase")) << item["ItemId"];
  // The free chest holds something the game can show.
  ASSERT_EQ(seed.chests.size(), 1u);
  EXPECT_EQ(seed.chests[0].chestId, "BasicChest");
  // Either items or currencies are enough; the check fails only when both are empty.
  EXPECT_FALSE(seed.chests[0].items.empty() && seed.chests[0].currencies.empty());
  EXPECT_EQ(classes, (std::set<std::string>{"Player", "Emote", "Item", "Car", "ObjPack", "gColor", "Case"}));
  bool hasVersion = false;
  // One Version entry with a text is enough; an empty value does not count.
  for (const auto& [key, value] : seed.titleData) hasVersion |= key == "Version" && !value.empty();
  EXPECT_TRUE(hasVersion);
  // Everything on sale has a price a client can pay.
  for (const auto& [id, items] : seed.stores)
    for (const auto& item : items) {
      uint32_t best = 0;
      // Takes the highest price over the item's currencies, so a 0 in one currency is fine if
      // another is above it. An item without prices keeps 0 and fails.
      for (const auto& [code, price] : item.VirtualCurrencyPrices) best = std::max(best, price);
      EXPECT_GT(best, 0u) << id << " " << item.ItemId;
    }
}

// Each text is parsed by itself and must raise a SeedError whose message gives the path to the bad
// entry and the reason.
TEST(Seed, BadSeedsAreRefusedNamingThePlace) {
  // A valid currency list shared by most cases, so that the entry under test is what gets the text
  // refused.
  const std::string currencies = R"("Currencies":[{"Code":"GM","InitialBalance":10}])";
  struct Case {
    std::string text;
    const char* expected;
  };
  // Positions in the expected paths count from 0: the second of two items named A is reported as
  // Catalog[1]. The expected text may be just part of the message.
  const Case cases[] = {
      {"{", "not valid JSON"},
      {R"({"CatalogVersion":"M",)" + currencies + R"(,"Catalog":[],"Extra":1})", "unknown field 'Extra'"},
      {R"({"CatalogVersion":"M",)" + currencies +
           R"(,"Catalog":[{"ItemId":"A","ItemClass":"Item","VirtualCurrencyPrices":{"XX":1}}]})",
       "Catalog[0].VirtualCurrencyPrices: unknown currency 'XX'"},
      {R"({"CatalogVersion":"M",)" + currencies + R"(,"Catalog":[{"ItemId":"A","ItemClass":"Item"},{"ItemId":"A","ItemClass":"Item"}]})",
       "Catalog[1].ItemId: 'A' is listed twice"},
      {R"({"CatalogVersion":"M",)" + currencies + R"(,"Catalog":[],"Stores":{"pStore":[{"ItemId":"Nope"}]}})",
       "Stores.pStore[0].ItemId: 'Nope' is not in the catalogue"},
      {R"({"CatalogVersion":"M",)" + currencies + R"(,"Catalog":[{"ItemId":"A","ItemClass":"Item","IsStackable":"yes"}]})",
       "Catalog[0]: CatalogItem.IsStackable must be true or false"},
      {R"({"CatalogVersion":"M","Currencies":[{"Code":"GM","InitialBalance":-1}],"Catalog":[]})",
       "Currencies[0].InitialBalance"},
      {R"({"CatalogVersion":"M",)" + currencies + R"(,"Catalog":[],"TitleData":{"Version":1}})",
       "TitleData.Version: must be a text"},
      {R"({"CatalogVersion":"M","Currencies":[{"Code":"GD","InitialBalance":0}],"Catalog":[]})",
       "Currencies[0].Code: 'GD' is kept for the free-chest request"},
      // Uses per purchase.
      {R"({"CatalogVersion":"M",)" + currencies +
           R"(,"Catalog":[{"ItemId":"A","ItemClass":"Player","UsesPerPurchase":2}]})",
       "Catalog[0].UsesPerPurchase: only a stackable item has uses"},
      {R"({"CatalogVersion":"M",)" + currencies +
           R"(,"Catalog":[{"ItemId":"A","ItemClass":"Item","IsStackable":true,"UsesPerPurchase":0}]})",
       "Catalog[0]: CatalogItem.UsesPerPurchase must be a whole number from 1 to 1000000"},
      {R"({"CatalogVersion":"M",)" + currencies +
           R"(,"Catalog":[{"ItemId":"A","ItemClass":"Item","IsStackable":true,"UsesPerPurchase":"3"}]})",
       "Catalog[0]: CatalogItem.UsesPerPurchase must be a whole number"},
  };
  for (const auto& c : cases) {
    try {
      ParseSeed(c.text, "seed.json");
      // Records the failure and goes on, so one accepted seed does not hide the cases after it.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const SeedError& e) {
      std::string message = e.what();
      // The name passed to ParseSeed must open the message, which tells the reader which file to
      // correct. rfind with position 0 matches at the start only.
      EXPECT_EQ(message.rfind("seed.json: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
  }
}

TEST(Seed, BadChestsAreRefusedNamingThePlace) {
  // Leaves the outer object open: every case continues it with a comma and its own closing brace.
  // The four items cover what the chest rules distinguish: Box is free and does not stack, Sold
  // has a price, Pot stacks with 2 uses per purchase, Hat does not stack.
  const std::string head = R"({"CatalogVersion":"M","Currencies":[{"Code":"GM","InitialBalance":10}],"Catalog":[)"
                           R"({"ItemId":"Box","ItemClass":"Case"},)"
                           R"({"ItemId":"Sold","ItemClass":"Case","VirtualCurrencyPrices":{"GM":5}},)"
                           R"({"ItemId":"Pot","ItemClass":"Item","IsStackable":true,"UsesPerPurchase":2},)"
                           R"({"ItemId":"Hat","ItemClass":"Player"}])";
  struct Case {
    std::string rest;
    const char* expected;
  };
  // The path goes as deep as the fault: the chest for rules about the chest itself, the list
  // position for a bad item. In Hat, Pot, Hat the repeat at position 2 is reported, not the first
  // Hat.
  const Case cases[] = {
      {R"(,"Chests":[]})", "Chests: must be an object"},
      {R"(,"Chests":{"Nope":{"Items":["Pot"]}}})", "Chests.Nope: 'Nope' is not in the catalogue"},
      {R"(,"Chests":{"Pot":{"Items":["Hat"]}}})", "Chests.Pot: a chest does not stack"},
      {R"(,"Chests":{"Sold":{"Items":["Pot"]}}})", "Chests.Sold: a chest is given away, not sold: its GM price"},
      {R"(,"Stores":{"iStore":[{"ItemId":"Box"}]},"Chests":{"Box":{"Items":["Pot"]}}})",
       "Chests.Box: a chest is given away, not sold in store 'iStore'"},
      {R"(,"Chests":{"Box":{}}})", "Chests.Box: an empty chest grants nothing"},
      {R"(,"Chests":{"Box":{"Items":["Pot"],"Gems":1}}})", "Chests.Box: unknown field 'Gems'"},
      {R"(,"Chests":{"Box":{"Items":["Pot","Ghost"]}}})", "Chests.Box.Items[1]: 'Ghost' is not in the catalogue"},
      {R"(,"Chests":{"Box":{"Items":["Box"]}}})", "Chests.Box.Items[0]: a chest cannot hold itself"},
      {R"(,"Chests":{"Box":{"Items":[7]}}})", "Chests.Box.Items[0]: must be a catalogue item id"},
      {R"(,"Chests":{"Box":{"Items":["Hat","Pot","Hat"]}}})", "Chests.Box.Items[2]: 'Hat' does not stack and is listed twice"},
      {R"(,"Chests":{"Box":{"VirtualCurrencies":{"XX":5}}}})", "Chests.Box.VirtualCurrencies.XX: unknown currency 'XX'"},
      {R"(,"Chests":{"Box":{"VirtualCurrencies":{"GM":0}}}})",
       "Chests.Box.VirtualCurrencies.GM: must be a whole number from 1 to 1000000"},
      {R"(,"Chests":{"Box":{"VirtualCurrencies":{"GM":-3}}}})", "Chests.Box.VirtualCurrencies.GM: must be a whole number"},
  };
  for (const auto& c : cases) {
    try {
      ParseSeed(head + c.rest, "seed.json");
      ADD_FAILURE() << "accepted: " << c.rest;
    } catch (const SeedError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  // A seed from before the uses per purchase: one use each, as then.
  Seed older = ParseSeed(R"({"CatalogVersion":"M","Currencies":[{"Code":"GM","InitialBalance":1}],)"
                         R"("Catalog":[{"ItemId":"Pot","ItemClass":"Item","IsStackable":true}]})",
                         "seed.json");
  // An absent field must mean 1, or seeds written before it existed would change what a purchase
  // gives.
  EXPECT_EQ(older.catalog.at(0).UsesPerPurchase, 1);
  // Stackable items may repeat: each is one purchase's worth.
  Seed seed = ParseSeed(head + R"(,"Chests":{"Box":{"Items":["Pot","Hat","Pot"],"VirtualCurrencies":{"GM":5}}}})",
                        "seed.json");
  ASSERT_EQ(seed.chests.size(), 1u);
  // The list keeps its order and its repeats. Two Pots at 2 uses per purchase are worth 4 uses,
  // which merging them into one entry would lose.
  EXPECT_EQ(seed.chests[0].items, (std::vector<std::string>{"Pot", "Hat", "Pot"}));
  EXPECT_EQ(seed.chests[0].currencies, (std::vector<std::pair<std::string, int32_t>>{{"GM", 5}}));
}

// Refused before the database is created: a bad seed would leave a database
// without a catalogue, which a later start with a good seed would not fill
// either if anything had been written.
TEST(Seed, ABadSeedOrSecretStopsTheServiceBeforeItCreatesADatabase) {
  // These are plain tests without the fixture, so the clock that TestSettings points to is a local
  // one. It must outlive the services opened below.
  std::atomic<int64_t> now{1};
  platform::core::Logger log("t", false);
  // The random suffix keeps runs that share a temporary directory apart.
  const auto dir = std::filesystem::temp_directory_path() / ("seed-test-" + crypto::RandomHex(6));
  std::filesystem::create_directories(dir);
  // Cut off inside the catalogue list, so it is not JSON at all, whereas the next file is valid
  // JSON with an empty currency list. Each stream is a temporary that closes at the end of its
  // statement, so the files are complete before they are read.
  std::ofstream(dir / "broken.json") << R"({"CatalogVersion": "Main", "Catalog": [)";
  std::ofstream(dir / "no-currency.json") << R"({"CatalogVersion": "Main", "Currencies": [], "Catalog": []})";
  struct Case {
    const char* name;
    std::string seed;
    std::string secret;
    const char* reason;
  };
  // Each case spoils either the seed or the secret and keeps the other valid. The 31-byte secret
  // is one short of the minimum of 32.
  const Case cases[] = {
      {"missing seed", "/no/such/seed.json", kSecret, "/no/such/seed.json"},
      {"malformed seed", (dir / "broken.json").string(), kSecret, "broken.json"},
      {"seed without a currency", (dir / "no-currency.json").string(), kSecret, "Currencies"},
      {"no secret", TestSeedPath(), "", "at least 32"},
      {"31-byte secret", TestSeedPath(), std::string(31, 's'), "has 31 bytes; at least 32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseSettings database;
    // All cases use the same path, so a file left behind by one of them would make the next ones
    // fail as well.
    database.sqlitePath = (dir / "backend.db").string();
    ServiceSettings settings = TestSettings(&now);
    settings.tokenSecret = c.secret;
    try {
      BackendService::Open(database, settings, c.seed, log);
      ADD_FAILURE() << "started";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    // Stands after the try block, so it is checked whether or not Open threw.
    EXPECT_FALSE(std::filesystem::exists(database.sqlitePath)) << "a database was created";
  }
  DatabaseSettings database;
  database.sqlitePath = (dir / "backend.db").string();
  ServiceSettings settings = TestSettings(&now);
  settings.tokenSecret = std::string(32, 's');
  // The same path with a valid seed and exactly 32 bytes opens, so the refusals above came from
  // the inputs and not from the location. The service is a temporary and is gone before the
  // directory is removed.
  EXPECT_NE(BackendService::Open(database, settings, TestSeedPath(), log), nullptr) << "32 bytes are enough";
  std::filesystem::remove_all(dir);
}

}  // namespace
// Covers MigrationTest alone; the Seed tests take no parameter and run once.
BACKEND_TEST_ON_BOTH_DATABASES(MigrationTest);
}  // namespace backend_test
