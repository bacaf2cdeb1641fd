// A backend service on a real database for tests: SQLite in a temporary file,
// or PostgreSQL in a schema of its own on the cluster named by SANDBOX_TEST_PG
// (scripts/with-postgres.sh starts one). Time is the fixture's `now`.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/backend/BackendService.h"
#include "platform/backend/Crypto.h"
#include "platform/backend/Database.h"
#include "platform/backend/Storage.h"
#include "platform/core/Log.h"

namespace backend_test {

using namespace platform::backend;

// Being inline, these can be defined in a header that several test files include.
inline const char* kSecret = "test-secret-0123456789abcdef-0123456789";
inline const char* kGameServiceSecret = "game-service-secret-0123456789";
inline const char* kAdvertSecret = "advert-secret-0123456789abcdef-0123";

inline std::string TestSeedPath() { return std::string(SANDBOX_TEST_DATA_DIR) + "/seed.json"; }

// Where one test's data lives; removed when the test ends.
class TestDatabase {
 public:
  // Without SANDBOX_TEST_PG the PostgreSQL case returns early: available_ stays false and schema_
  // empty, so the destructor has nothing to drop.
  explicit TestDatabase(const std::string& kind) : kind_(kind) {
    if (kind == "PostgreSQL") {
      const char* admin = std::getenv("SANDBOX_TEST_PG");
      if (!admin || !*admin) return;
      admin_ = admin;
      // The random part keeps runs that share a cluster apart, and the leading letter makes the
      // name valid in SQL without quotes.
      schema_ = "t_" + crypto::RandomHex(6);
      auto db = OpenPostgresDatabase(admin_, 1);
      db->Transaction([&](SqlSession& sql) { sql.Execute("CREATE SCHEMA " + schema_); });
      // The search path makes unqualified table names resolve to this test's schema. Appending it
      // with a space needs the connection string in key=value form.
      settings_.postgres = admin_ + " options=-csearch_path=" + schema_;
      settings_.postgresConnections = 8;
    } else {
      dir_ = std::filesystem::temp_directory_path() / ("backend-test-" + crypto::RandomHex(6));
      std::filesystem::create_directories(dir_);
      settings_.sqlitePath = (dir_ / "backend.db").string();
    }
    available_ = true;
  }

  ~TestDatabase() {
    if (!schema_.empty()) {
      // An exception leaving a destructor would end the whole test program, so a failed drop is
      // ignored.
      try {
        auto db = OpenPostgresDatabase(admin_, 1);
        db->Transaction([&](SqlSession& sql) { sql.Execute("DROP SCHEMA " + schema_ + " CASCADE"); });
      } catch (const std::exception&) {
      }
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  bool available() const { return available_; }
  const DatabaseSettings& settings() const { return settings_; }
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
  bool available_ = false;
  std::string admin_, schema_;
  std::filesystem::path dir_;
  DatabaseSettings settings_;
};

// The clock keeps the pointer, so the time variable must outlive the service that uses these
// settings.
inline ServiceSettings TestSettings(std::atomic<int64_t>* now) {
  ServiceSettings s;
  s.tokenSecret = kSecret;
  s.gameServiceSecret = kGameServiceSecret;
  s.advertSecret = kAdvertSecret;
  s.grants.advertGrantsPerHour = 3;
  s.clock = [now] { return now->load(); };
  return s;
}

// Parameterised over "SQLite" and "PostgreSQL".
class BackendTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    database_ = std::make_unique<TestDatabase>(GetParam());
    // Skipping returns from SetUp with service_ still null, and GoogleTest then does not run the
    // test body.
    if (!database_->available())
      GTEST_SKIP() << "PostgreSQL tests skipped: SANDBOX_TEST_PG is not set "
                      "(run the tests through scripts/with-postgres.sh)";
    log_.SetStderr(false);
    // Added before the service opens, so lines logged during opening are captured too.
    log_.AddSink(logLines_);
    service_ = OpenService();
  }

  // Each call opens a service on the same database and clock, so a second one sees the data stored
  // by the first.
  std::unique_ptr<BackendService> OpenService(const std::string& seed = TestSeedPath()) {
    return BackendService::Open(database_->settings(), TestSettings(&now_), seed, log_);
  }

  // Signs in (creating the account) and returns the ticket.
  std::string SignIn(const std::string& customId, std::string* playerId = nullptr) {
    auto login = service_->LoginWithCustomId("sandbox", {customId, true});
    EXPECT_TRUE(login.ok()) << (login.ok() ? "" : login.error().ReportText());
    // An ASSERT macro cannot be used in a function that returns a value, so a failure is recorded
    // and an empty ticket returned.
    if (!login.ok()) return {};
    if (playerId) *playerId = login->PlayerId;
    return login->SessionTicket;
  }

  // Returns -1 when the request fails or the currency is missing, so neither can be mistaken for a
  // balance of 0. The empty player id stands for the ticket's own player.
  int32_t Balance(const std::string& ticket, const std::string& currency) {
    CombinedInfoRequestParams p;
    p.GetUserVirtualCurrency = true;
    auto info = service_->GetPlayerCombinedInfo(ticket, {"", p});
    EXPECT_TRUE(info.ok());
    return info.ok() && info->UserVirtualCurrency.count(currency) ? info->UserVirtualCurrency.at(currency) : -1;
  }

  std::vector<ItemInstance> Inventory(const std::string& ticket) {
    CombinedInfoRequestParams p;
    p.GetUserInventory = true;
    auto info = service_->GetPlayerCombinedInfo(ticket, {"", p});
    EXPECT_TRUE(info.ok());
    return info.ok() ? info->UserInventory : std::vector<ItemInstance>{};
  }

  // Members are destroyed in reverse order: the service goes first, then the log and the database,
  // then the clock. This closes the service before its schema or directory is removed.
  std::atomic<int64_t> now_{1'700'000'000};
  std::unique_ptr<TestDatabase> database_;
  platform::core::Logger log_{"backend-test", false};
  std::shared_ptr<platform::core::CaptureSink> logLines_ = std::make_shared<platform::core::CaptureSink>();
  std::unique_ptr<BackendService> service_;
};

// Used as the last part of the test name, where GoogleTest allows only letters, digits and
// underscores.
inline std::string DatabaseName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace backend_test

// Runs every test of the suite once per database, each with a fresh fixture, under names ending in
// /SQLite or /PostgreSQL.
#define BACKEND_TEST_ON_BOTH_DATABASES(Suite) \
  INSTANTIATE_TEST_SUITE_P(Databases, Suite, ::testing::Values("SQLite", "PostgreSQL"), backend_test::DatabaseName)
