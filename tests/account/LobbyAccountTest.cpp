// The account in the lobby scene on the real assets, with the in-process
// backend and the local game service: the main menu's link button (the player
// reads how the link went in the lobby's notice, never the code), the notice
// and retry after a refused sign-in, and the store's lists on a second visit.
#include "AccountFixture.h"
#include "backend/ServiceManager.h"
#include "lobby/LobbyManager.h"
#include "lobby/LobbySettings.h"
#include "platform/backend/GameService.h"
#include "platform/backend/NetworkToken.h"
#include "platform/net/InProcessNetwork.h"
#include "platform/net/NetworkClient.h"
#include "platform/ui/UIDriver.h"

namespace accounttest {
namespace {

using Backend::ServiceManager;

class LobbyAccountTest : public AccountTest {
 protected:
  void TearDown() override {
    ui_.reset();
    AccountTest::TearDown();
  }
  // The program's start: the account, then the lobby, whose connections wait
  // on the account's sign-in and token.
  void Open(std::unique_ptr<Transport> transport = nullptr) {
    engine_ = MakeEngine("lobby", SANDBOX_ASSETS_DIR);
    MakeAccount(std::move(transport));
    engine().Service<lobby::LobbySettings>().prepareConnection = [this](lobby::LobbySettings::Done done) {
      AccountInfo::Instance(engine())->PrepareConnection(std::move(done));
    };
    ASSERT_TRUE(engine().LoadScene("Lobby"));
    ui_ = std::make_unique<platform::ui::UIDriver>(engine());
  }
  LobbyManager& lobby() { return *LobbyManager::Instance(engine()); }

  // Clicks the main menu's link button and waits for the notice.
  std::string ClickLink() {
    LobbyManager* lobby = LobbyManager::Instance(engine());
    EXPECT_NE(lobby, nullptr);
    if (!lobby) return {};
    lobby->CloseNotice();
    EXPECT_TRUE(ui_->Click("Canvas/MainMenu/Link"));
    EXPECT_TRUE(FramesUntil([&] { return !lobby->Notice().empty(); }));
    return lobby->Notice();
  }
  void UseGameService(const std::string& secret, const std::string& player) {
    ServiceManager::Instance(engine())->UseGameService(platform::backend::MakeLocalGameService(
        engine().mainThread(), {secret, player, 300, [this] { return now_.load(); }}));
  }
  bool Linked() {
    auto login = service_->LoginWithCustomId("sandbox", {engine().application().deviceUniqueIdentifier(), false});
    CombinedInfoRequestParams p;
    p.GetUserAccountInfo = true;
    auto info = service_->GetPlayerCombinedInfo(login->SessionTicket, {"", p});
    return info.ok() && info->AccountInfo && info->AccountInfo->GameServiceLinked;
  }

  std::unique_ptr<platform::ui::UIDriver> ui_;
};

using LobbyLinkTest = LobbyAccountTest;

TEST_F(LobbyLinkTest, TheLinkButtonSaysWhetherTheAccountWasLinked) {
  Open();
  ASSERT_TRUE(FramesUntil([&] { return CatalogueLoaded(); }));
  struct Case {
    const char* what;
    std::string secret;  // the local game service's; the backend's is kGameServiceSecret
    const char* player;
    std::string notice;
    bool linked;
  };
  const Case cases[] = {
      {"a code the backend cannot verify", "another-secret-0123456789", "gs-1",
       "The link was refused: the server authentication code is not valid or has expired", false},
      {"a game service without a user", "", "", "The game service refused the sign-in", false},
      {"the shared secret", backend_test::kGameServiceSecret, "gs-1", "Your account is linked to the game service",
       true},
      {"another game-service account afterwards", backend_test::kGameServiceSecret, "gs-2",
       "The link was refused: this account is linked to another game-service account", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseGameService(c.secret, c.player);
    EXPECT_EQ(ClickLink(), c.notice);
    EXPECT_EQ(Linked(), c.linked);
    EXPECT_EQ(LobbyManager::Instance(engine())->CurrentPanel(), "MainMenu");
  }
  // No line of the game shows a code.
  for (const auto& line : log_->Lines()) EXPECT_EQ(line.text.find("gs1."), std::string::npos) << line.text;
}

TEST_F(LobbyLinkTest, WithoutAGameServiceTheButtonSaysSo) {
  Open();
  ASSERT_TRUE(FramesUntil([&] { return CatalogueLoaded(); }));
  EXPECT_EQ(ClickLink(), "There is no game service to link on this device");
  EXPECT_FALSE(Linked());
}

TEST_F(LobbyAccountTest, ARefusedSignInReturnsToTheMainMenuWithANoticeAndATryAgainThatConnects) {
  // The room server admits only tokens this backend issued.
  platform::net::ServerSettings server;
  server.verifier = [this](const platform::net::AuthValues& auth, std::string& reason) {
    reason = "token refused";
    return IsNetworkTokenValid(backend_test::kSecret, auth.Parameter("token"), auth.Parameter("username"),
                               "sandbox-net", now_.load());
  };
  platform::net::InProcessNetwork network(server);
  network.log().SetStderr(false);
  auto* line = new FaultyTransport(MakeInProcessTransport(*service_));
  line->cut = true;
  Open(std::unique_ptr<Transport>(line));
  engine().Service<platform::net::NetworkClient>().UseTransportFactory(network.TransportFactory());
  Frames(5);

  ASSERT_TRUE(ui_->Click("Canvas/MainMenu/Multiplayer"));
  ASSERT_TRUE(FramesUntil([&] { return !lobby().Notice().empty(); }));
  EXPECT_EQ(lobby().CurrentPanel(), "MainMenu");
  EXPECT_EQ(lobby().Notice(), "The backend could not be reached");
  EXPECT_EQ(ui_->ReadText("Canvas/Notice/Box/Retry/Label"), "Try again");

  // Still unreachable: the same notice again, from a fresh sign-in.
  const auto signIns = [&] {
    return std::count(line->sent.begin(), line->sent.end(), std::string(routes::LoginWithCustomId));
  };
  const auto before = signIns();
  ASSERT_TRUE(ui_->Click("Canvas/Notice/Box/Retry"));
  ASSERT_TRUE(FramesUntil([&] { return !lobby().Notice().empty(); }));
  EXPECT_EQ(lobby().Notice(), "The backend could not be reached");
  EXPECT_EQ(signIns(), before + 1);

  // Reachable again: the retry signs in, gets a token the room server takes, and goes on.
  line->cut = false;
  ASSERT_TRUE(ui_->Click("Canvas/Notice/Box/Retry"));
  EXPECT_EQ(lobby().Notice(), "");
  ASSERT_TRUE(FramesUntil([&] { return lobby().CurrentPanel() == "Multiplayer"; }));
  EXPECT_TRUE(SignedInWithInfo());
  EXPECT_TRUE(engine().Service<platform::net::NetworkClient>().InLobby() ||
              FramesUntil([&] { return engine().Service<platform::net::NetworkClient>().InLobby(); }));

  // Notices of other kinds offer no retry.
  lobby().ShowNotice("Something else");
  EXPECT_FALSE(ui_->Click("Canvas/Notice/Box/Retry"));
}

TEST_F(LobbyAccountTest, ASecondVisitToTheLobbyRebuildsTheStoreFromTheListsWithoutAskingAgain) {
  auto* line = new FaultyTransport(MakeInProcessTransport(*service_));
  Open(std::unique_ptr<Transport>(line));
  auto* database = BackendDatabase::Instance(engine());
  ASSERT_TRUE(FramesUntil([&] { return CatalogueLoaded(); }));
  int loaded = 0;
  database->OnDatabaseLoaded.push_back([&] { ++loaded; });
  const size_t requests = line->sent.size();
  const size_t catalogue = database->gameItemsCatalog.size();

  ASSERT_TRUE(engine().LoadScene("Lobby"));
  Frames(5);
  EXPECT_EQ(loaded, 1);
  EXPECT_TRUE(log_->Contains("[Store reloaded]"));
  EXPECT_EQ(line->sent.size(), requests);
  EXPECT_EQ(BackendDatabase::Instance(engine()), database);
  EXPECT_EQ(database->gameItemsCatalog.size(), catalogue);
}

}  // namespace
}  // namespace accounttest
