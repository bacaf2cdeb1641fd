// The main menu's link button: the lobby scene on the real assets with an
// account on the in-process backend and the local game service; the player
// reads how the link went in the lobby's notice, never the code.
#include "AccountFixture.h"
#include "backend/ServiceManager.h"
#include "lobby/LobbyManager.h"
#include "platform/backend/GameService.h"
#include "platform/ui/UIDriver.h"

namespace accounttest {
namespace {

using Backend::ServiceManager;

class LobbyLinkTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    engine_ = MakeEngine("lobby", SANDBOX_ASSETS_DIR);
    MakeAccount();
    ASSERT_TRUE(engine().LoadScene("Lobby"));
    ASSERT_TRUE(FramesUntil([&] { return CatalogueLoaded(); }));
    ui_ = std::make_unique<platform::ui::UIDriver>(engine());
  }
  void TearDown() override {
    ui_.reset();
    AccountTest::TearDown();
  }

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

TEST_F(LobbyLinkTest, TheLinkButtonSaysWhetherTheAccountWasLinked) {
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
  EXPECT_EQ(ClickLink(), "There is no game service to link on this device");
  EXPECT_FALSE(Linked());
}

}  // namespace
}  // namespace accounttest
