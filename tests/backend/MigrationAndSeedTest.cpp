// Schema versions, the seed of a new database, and restarting on old data.
#include <fstream>

#include "BackendFixture.h"

namespace backend_test {
namespace {

using MigrationTest = BackendTest;

TEST_P(MigrationTest, ReopeningKeepsDataAndDoesNotSeedAgain) {
  std::string ticket = SignIn("device-1");
  ASSERT_TRUE(service_->PurchaseItem(ticket, {"Medkit", 100, "GM", "iStore", ""}).ok());
  EXPECT_EQ(service_->storage().SchemaVersion(), Storage::LatestSchemaVersion());
  service_.reset();

  // The shipped seed differs from the test seed: a reopened database keeps its own catalogue.
  service_ = OpenService(std::string(SANDBOX_ASSETS_DIR) + "/backend/seed.json");
  EXPECT_EQ(service_->storage().CountRows("catalog_items"), 5);
  auto again = service_->LoginWithCustomId("sandbox", {"device-1", false});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(Balance(again->SessionTicket, "GM"), 900);
  EXPECT_EQ(Inventory(again->SessionTicket).at(0).RemainingUses, 1);
  // The old ticket is still valid after the restart.
  EXPECT_TRUE(service_->GetTitleData(ticket, {}).ok());
}

TEST_P(MigrationTest, ADatabaseFromANewerProgramIsNotTouched) {
  service_->storage().database().Transaction([](SqlSession& sql) {
    sql.Execute("INSERT INTO schema_migrations (version, applied_at) VALUES (999, 0)");
  });
  service_.reset();
  try {
    OpenService();
    FAIL() << "opened a database of schema version 999";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("schema version 999"), std::string::npos) << e.what();
  }
}

TEST(Seed, TheShippedSeedHasTheGamesStoresAndVersion) {
  Seed seed = LoadSeedFile(std::string(SANDBOX_ASSETS_DIR) + "/backend/seed.json");
  std::set<std::string> stores;
  for (const auto& [id, items] : seed.stores) {
    stores.insert(id);
    EXPECT_FALSE(items.empty()) << id;
  }
  EXPECT_EQ(stores, (std::set<std::string>{"pStore", "iStore", "carStore", "objStore", "clrStore"}));
  std::set<std::string> classes;
  for (const auto& item : seed.catalog) {
    classes.insert(item.ItemClass);
    // What is stackable is exactly the usable items.
    EXPECT_EQ(item.IsStackable, item.ItemClass == "Item") << item.ItemId;
  }
  EXPECT_EQ(classes, (std::set<std::string>{"Player", "Emote", "Item", "Car", "ObjPack", "gColor", "Case"}));
  bool hasVersion = false;
  for (const auto& [key, value] : seed.titleData) hasVersion |= key == "Version" && !value.empty();
  EXPECT_TRUE(hasVersion);
  // Everything on sale has a price a client can pay.
  for (const auto& [id, items] : seed.stores)
    for (const auto& item : items) {
      uint32_t best = 0;
      for (const auto& [code, price] : item.VirtualCurrencyPrices) best = std::max(best, price);
      EXPECT_GT(best, 0u) << id << " " << item.ItemId;
    }
}

TEST(Seed, BadSeedsAreRefusedNamingThePlace) {
  const std::string currencies = R"("Currencies":[{"Code":"GM","InitialBalance":10}])";
  struct Case {
    std::string text;
    const char* expected;
  };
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
  };
  for (const auto& c : cases) {
    try {
      ParseSeed(c.text, "seed.json");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const SeedError& e) {
      std::string message = e.what();
      EXPECT_EQ(message.rfind("seed.json: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
  }
}

// Refused before the database is created: a bad seed would leave a database
// without a catalogue, which a later start with a good seed would not fill
// either if anything had been written.
TEST(Seed, ABadSeedOrSecretStopsTheServiceBeforeItCreatesADatabase) {
  std::atomic<int64_t> now{1};
  platform::core::Logger log("t", false);
  const auto dir = std::filesystem::temp_directory_path() / ("seed-test-" + crypto::RandomHex(6));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "broken.json") << R"({"CatalogVersion": "Main", "Catalog": [)";
  std::ofstream(dir / "no-currency.json") << R"({"CatalogVersion": "Main", "Currencies": [], "Catalog": []})";
  struct Case {
    const char* name;
    std::string seed;
    std::string secret;
    const char* reason;
  };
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
    database.sqlitePath = (dir / "backend.db").string();
    ServiceSettings settings = TestSettings(&now);
    settings.tokenSecret = c.secret;
    try {
      BackendService::Open(database, settings, c.seed, log);
      ADD_FAILURE() << "started";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(database.sqlitePath)) << "a database was created";
  }
  DatabaseSettings database;
  database.sqlitePath = (dir / "backend.db").string();
  ServiceSettings settings = TestSettings(&now);
  settings.tokenSecret = std::string(32, 's');
  EXPECT_NE(BackendService::Open(database, settings, TestSeedPath(), log), nullptr) << "32 bytes are enough";
  std::filesystem::remove_all(dir);
}

}  // namespace
BACKEND_TEST_ON_BOTH_DATABASES(MigrationTest);
}  // namespace backend_test
