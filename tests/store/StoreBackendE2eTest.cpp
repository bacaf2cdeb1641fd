// The store against the real sandbox-backend program on 127.0.0.1 (SQLite, the
// shipped seed), over HTTP as the game talks to it: a purchase through the
// store screen debits the price once on the backend, and a refused one
// changes nothing there.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "StoreFixture.h"
#include "e2e_game/GameProgram.h"

namespace storetest {
namespace {

namespace fs = std::filesystem;

using e2egame::ReadAll;

std::string Quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

class StoreBackendE2e : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    dir_ = dataDir_ / "backend";
    fs::create_directories(dir_);
    {
      std::ofstream secret(dir_ / "secret");
      secret << "store-e2e-secret-0123456789abcdef\n";
    }
    fs::permissions(dir_ / "secret", fs::perms::owner_read | fs::perms::owner_write);
    const std::string command =
        Quoted(SANDBOX_BACKEND_PROGRAM) + " --address 127.0.0.1 --port 0 --port-file " + Quoted(dir_ / "port") +
        " --database " + Quoted(dir_ / "backend.db") + " --seed " +
        Quoted(fs::path(SANDBOX_ASSETS_DIR) / "backend/seed.json") + " --secret-file " + Quoted(dir_ / "secret") +
        " > " + Quoted(dir_ / "backend.log") + " 2>&1 & echo $! > " + Quoted(dir_ / "pid");
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int i = 0; i < 500 && !fs::exists(dir_ / "port"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_ = std::atoi(ReadAll(dir_ / "pid").c_str());
    port_ = std::atoi(ReadAll(dir_ / "port").c_str());
    ASSERT_GT(port_, 0) << ReadAll(dir_ / "backend.log");
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      for (int i = 0; i < 100 && ::kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (HasFailure()) std::fprintf(stderr, "--- backend.log\n%s\n", ReadAll(dir_ / "backend.log").c_str());
    StoreTest::TearDown();
  }
  std::unique_ptr<Transport> Http() {
    HttpTransportSettings http;
    http.host = "127.0.0.1";
    http.port = port_;
    return MakeHttpTransport(http);
  }
  // Frames in real time (the answers come over the network), for at most 10 s.
  bool RealFramesUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  // The backend's view of this device's account, asked by a second client.
  PlayerCombinedInfo Remote() {
    platform::core::MainThreadQueue queue;
    BackendClient client(queue, Http());
    client.SetTitleId("sandbox");
    std::optional<PlayerCombinedInfo> info;
    client.LoginWithCustomId(
        {engine().application().deviceUniqueIdentifier(), false},
        [&](const LoginResult& login) {
          CombinedInfoRequestParams p;
          p.GetUserVirtualCurrency = p.GetUserInventory = true;
          client.GetPlayerCombinedInfo({login.PlayerId, p}, [&](const PlayerCombinedInfo& r) { info = r; },
                                       [&](const Error& e) { ADD_FAILURE() << e.ReportText(); });
        },
        [&](const Error& e) { ADD_FAILURE() << e.ReportText(); });
    for (int i = 0; i < 2000 && !info; ++i) {
      queue.Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(info.has_value());
    return info.value_or(PlayerCombinedInfo{});
  }

  fs::path dir_;
  int pid_ = 0, port_ = 0;
};

TEST_F(StoreBackendE2e, APurchaseThroughTheStoreDebitsThePriceOnceOnTheRealBackend) {
  ASSERT_NO_FATAL_FAILURE(OpenLobby(Http()));
  ASSERT_TRUE(RealFramesUntil([&] { return CatalogueLoaded() && ui().IsInteractable(kStoreButton); }));
  ASSERT_TRUE(ui().Click(kStoreButton));
  EXPECT_EQ(ui().ReadText("Canvas/Store/Balances/Cash"), "1000");

  // Twice the click and the confirmation: one purchase.
  for (int i = 0; i < 2; ++i) {
    ui().Click(Card(kStoreCards, "Builder"));
    ui().Click(kBuy);
  }
  ASSERT_TRUE(RealFramesUntil([&] { return !store().busy(); }));
  EXPECT_EQ(ui().ReadText("Canvas/Store/Balances/Cash"), "500");
  EXPECT_EQ(ui().ReadText(Card(kStoreCards, "Builder") + "/DownText"), "Purcased");
  EXPECT_FALSE(ui().IsInteractable(Card(kStoreCards, "Builder")));

  // Soldier (1500) is more than the 500 left: refused here, nothing sent.
  ASSERT_TRUE(ui().Click(Card(kStoreCards, "Soldier")));
  EXPECT_EQ(store().notice(), "Not enough GM for Soldier");
  // A price the backend does not sell at: refused there, and said.
  store().MakePurchase("Red", 300, "GM", "clrStore", Entity(kStoreCards, "Red"));
  ASSERT_TRUE(ui().Click(kBuy));
  ASSERT_TRUE(RealFramesUntil([&] { return !store().busy(); }));
  EXPECT_EQ(store().notice(), "The price of Red has changed");
  EXPECT_EQ(ui().ReadText("Canvas/Store/Balances/Cash"), "500");

  const PlayerCombinedInfo remote = Remote();
  EXPECT_EQ(remote.UserVirtualCurrency.at("GM"), 500);
  int builders = 0, reds = 0;
  for (const ItemInstance& item : remote.UserInventory) {
    builders += item.ItemId == "Builder";
    reds += item.ItemId == "Red";
  }
  EXPECT_EQ(builders, 1);
  EXPECT_EQ(reds, 0);
}

}  // namespace
}  // namespace storetest
