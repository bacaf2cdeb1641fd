// One game engine with an account on an in-process backend (SQLite in a
// temporary file, the shipped seed), its offline inventory kept by the level
// files' writer in the engine's data folder. Frames drain the backend's
// answers the way the game does between frames.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "backend/AccountInfo.h"
#include "backend/BackendDatabase.h"
#include "backend/BackendFixture.h"
#include "engine/EngineFixture.h"
#include "levels/SaveLoadExtensions.h"
#include "platform/backend/BackendClient.h"
#include "platform/engine/GameObject.h"

namespace accounttest {

using Backend::AccountInfo;
using Backend::BackendDatabase;
using namespace platform::backend;

inline std::string ShippedSeed() { return std::string(SANDBOX_ASSETS_DIR) + "/backend/seed.json"; }

class AccountTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    backendLog_.SetStderr(false);
    service_ = BackendService::Open(database_.settings(), backend_test::TestSettings(&now_), ShippedSeed(), backendLog_);
    ASSERT_NE(service_, nullptr);
  }
  void TearDown() override {
    engine_.reset();
    service_.reset();
    EngineTest::TearDown();
  }

  // The account as the program makes it; `transport` defaults to the in-process backend.
  AccountInfo& MakeAccount(std::unique_ptr<Transport> transport = nullptr) {
    if (!transport) transport = MakeInProcessTransport(*service_);
    auto client = std::make_unique<BackendClient>(engine().mainThread(), std::move(transport));
    auto& holder = engine().CreateGameObject("AccountInfo");
    auto& account = holder.AddComponent<AccountInfo>();
    account.UseClient(std::move(client));
    const std::string folder = engine().application().persistentDataPath().string() + "/";
    account.saveOfflineItems = [this, folder](const Backend::InventoryItems& items) {
      files_.Save(items, "OfflineItems", folder);
    };
    account.loadOfflineItems = [this, folder]() -> std::optional<Backend::InventoryItems> {
      if (!files_.SaveExists("OfflineItems", folder)) return std::nullopt;
      return files_.Load<levels::InventoryList>("OfflineItems", folder);
    };
    return account;
  }
  // Frames until `done` holds (at most `limit` frames).
  template <class Pred>
  bool FramesUntil(Pred done, int limit = 200) {
    for (int i = 0; i < limit && !done(); ++i) Frames(1);
    return done();
  }
  // Buys on the backend and mirrors the granted items, as the store does.
  std::vector<ItemInstance> Buy(const std::string& item, int32_t price, const std::string& store) {
    std::vector<ItemInstance> bought;
    bool done = false;
    AccountInfo::Instance(engine())->client()->PurchaseItem(
        {item, price, "GM", store, ""},
        [&](const PurchaseItemResult& r) {
          bought = r.Items;
          done = true;
        },
        [&](const Error& e) {
          ADD_FAILURE() << e.ReportText();
          done = true;
        });
    EXPECT_TRUE(FramesUntil([&] { return done; }));
    AccountInfo::MirrorGrantedItems(engine(), bought);
    return bought;
  }
  bool SignedInWithInfo() { return AccountInfo::IsConnected(engine()) && AccountInfo::Info(engine()); }
  bool CatalogueLoaded() {
    auto* db = BackendDatabase::Instance(engine());
    return db && db->IsLoaded();
  }
  levels::InventoryList OfflineFile() {
    return files_.Load<levels::InventoryList>("OfflineItems",
                                              engine().application().persistentDataPath().string() + "/");
  }
  // What the backend holds for the account's player.
  PlayerCombinedInfo BackendView() {
    auto login = service_->LoginWithCustomId("sandbox", {engine().application().deviceUniqueIdentifier(), false});
    EXPECT_TRUE(login.ok());
    CombinedInfoRequestParams p;
    p.GetUserVirtualCurrency = p.GetUserInventory = true;
    auto info = service_->GetPlayerCombinedInfo(login->SessionTicket, {"", p});
    EXPECT_TRUE(info.ok());
    return info.ok() ? info.value() : PlayerCombinedInfo{};
  }

  std::atomic<int64_t> now_{1'700'000'000};
  backend_test::TestDatabase database_{"SQLite"};
  platform::core::Logger backendLog_{"backend-test", false};
  std::unique_ptr<BackendService> service_;
  levels::SaveLoadExtensions files_{"unused"};
};

// The in-process backend seen through a faulty line: without an inner
// transport (or while `cut`) nothing is reached; routes in `swallowed` are
// never answered.
class FaultyTransport : public Transport {
 public:
  FaultyTransport(std::unique_ptr<Transport> inner, std::vector<std::string> swallowed = {})
      : inner_(std::move(inner)), swallowed_(std::move(swallowed)) {}
  void Send(TransportRequest request, std::function<void(TransportAnswer)> done) override {
    sent.push_back(request.route);
    if (std::find(swallowed_.begin(), swallowed_.end(), request.route) != swallowed_.end()) return;
    if (inner_ && !cut) {
      inner_->Send(std::move(request), std::move(done));
      return;
    }
    TransportAnswer answer;
    answer.failure = "connection refused";
    done(answer);
  }
  std::vector<std::string> sent;
  // While set, nothing is reached even with an inner transport.
  bool cut = false;

 private:
  std::unique_ptr<Transport> inner_;
  std::vector<std::string> swallowed_;
};

}  // namespace accounttest
