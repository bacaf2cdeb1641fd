// The lobby controller: the nickname, the panels it switches on the player's
// requests and on the networking service's callbacks, and what it tells the
// player when a connection fails or takes too long.
#include <regex>

#include "lobby/LobbyFixture.h"
#include "lobby/LobbySettings.h"

namespace lobbytest {
namespace {

TEST_F(LobbyTest, AFirstStartDrawsANicknameAndALaterStartShowsTheStoredOne) {
  Client& ann = AddClient("ann");
  ASSERT_NE(ann.lobby(), nullptr);
  const std::string shown = ann.ui->ReadText("Canvas/MainMenu/Nickname");
  // The pattern takes Player0 to Player9999 and refuses leading zeros, so Player07 would fail.
  EXPECT_TRUE(std::regex_match(shown, std::regex("Player(0|[1-9][0-9]{0,3})"))) << shown;
  EXPECT_EQ(ann.engine->prefs().GetString("Nickname"), shown);
  EXPECT_EQ(ann.panel(), "MainMenu");

  // Typing a name stores it and names the networking player.
  ann.lobby()->nicknameInputField->SetTextWithoutNotify("");
  // The field was just set without its change event, so a new stored name can come only from this
  // typing.
  ASSERT_TRUE(ann.ui->Type("Canvas/MainMenu/Nickname", "Annika"));
  EXPECT_EQ(ann.engine->prefs().GetString("Nickname"), "Annika");
  EXPECT_EQ(ann.net().Nickname(), "Annika");

  // Restart destroys the old client, so `ann` must not be used from here on.
  Client& again = Restart(ann);
  EXPECT_EQ(again.ui->ReadText("Canvas/MainMenu/Nickname"), "Annika");
}

TEST_F(LobbyTest, ConnectingShowsMultiplayerWithTheStoredNicknameAndTheCounters) {
  Client& ann = AddClient("ann");
  // Written straight to the preferences, past the input field. The networking player can then only
  // be called Ann if connecting reads the stored name.
  ann.engine->prefs().SetString("Nickname", "Ann");
  ann.lobby()->Connect();
  // No frame has run yet: Connect switches the panel itself, before the server can answer.
  EXPECT_EQ(ann.panel(), "Connecting");
  ASSERT_TRUE(RunUntil([&] { return ann.panel() == "Multiplayer" && ann.net().InLobby(); }));
  EXPECT_EQ(ann.net().Nickname(), "Ann");
  Frames(30);  // the counters routine has run
  EXPECT_EQ(ann.ui->ReadText("Canvas/Multiplayer/Counters"), "Players: 1\nRooms: 0");

  // Already in the lobby: straight to "Multiplayer", no new connection.
  ann.lobby()->ShowPanel("MainMenu");
  ann.lobby()->Connect();
  // Checked without a frame in between, so the panel has to come from the call and not from a
  // later callback.
  EXPECT_EQ(ann.panel(), "Multiplayer");
  EXPECT_EQ(ann.net().state(), platform::net::ClientState::ConnectedToMaster);
}

TEST_F(LobbyTest, DisconnectLeavesOnlyFromMultiplayerAndOtherwiseGoesToTheMainMenu) {
  Client& ann = AddClient("ann");
  ToMultiplayer(ann);
  // On these two panels Disconnect only changes the panel. The connection stays up, which the
  // check for still being in the lobby shows after three frames.
  for (const char* panel : {"SaveList", "SinglePlayer"}) {
    SCOPED_TRACE(panel);
    ann.lobby()->ShowPanel(panel);
    ann.lobby()->Disconnect();
    Frames(3);
    EXPECT_EQ(ann.panel(), "MainMenu");
    EXPECT_TRUE(ann.net().InLobby());
  }
  ann.lobby()->ShowPanel("Multiplayer");
  ann.lobby()->Disconnect();
  ASSERT_TRUE(RunUntil([&] { return ann.net().state() == platform::net::ClientState::Disconnected; }));
  // Gives the lobby's disconnect callback time to run after the state has changed, so that a wrong
  // panel or notice would show.
  Frames(2);
  EXPECT_EQ(ann.panel(), "MainMenu");
  EXPECT_EQ(ann.notice(), "");  // the player asked for it
}

TEST_F(LobbyTest, OpenSingleDisconnectsButStaysOnSinglePlayerUntilAnUnrelatedDisconnect) {
  Client& ann = AddClient("ann");
  ToMultiplayer(ann);
  // OpenSingle sets a flag that keeps the disconnect it causes from switching to the main menu.
  // The flag has to be cleared by that disconnect, or the next, unrelated one would be swallowed
  // too; the second half of the test checks this.
  ann.lobby()->OpenSingle();
  EXPECT_EQ(ann.panel(), "SinglePlayer");
  Frames(5);
  EXPECT_EQ(ann.net().state(), platform::net::ClientState::Disconnected);
  EXPECT_EQ(ann.panel(), "SinglePlayer");
  EXPECT_FALSE(ann.lobby()->openSingle);

  ann.lobby()->ShowPanel("MainMenu");
  ToMultiplayer(ann);
  ann.net().Disconnect();  // not through the lobby's own Disconnect
  ASSERT_TRUE(RunUntil([&] { return ann.panel() == "MainMenu"; }));
}

TEST_F(LobbyTest, AConnectionInSinglePlayerModeChangesNoPanelAndStartsNoCounters) {
  Client& ann = AddClient("ann");
  ann.lobby()->OpenSingle();
  ann.rooms()->mapListSingle->OnSelectMap("NoSuchMap");  // stays in the lobby: the load fails
  ann.rooms()->PlayerSingle();
  // 0.6 seconds, the same time after which the connecting test finds the counters filled in. Here
  // they must still be untouched.
  Frames(30);
  EXPECT_TRUE(ann.net().OfflineMode());
  EXPECT_EQ(ann.panel(), "SinglePlayer");
  EXPECT_EQ(ann.ui->ReadText("Canvas/Multiplayer/Counters"), "");
}

TEST_F(LobbyTest, TheRewardPanelHidesTheSkinPreviewOnlyOnTheMainMenu) {
  Client& ann = AddClient("ann");
  LobbyManager& lobby = *ann.lobby();
  ASSERT_TRUE(lobby.skinsHolder && lobby.moneyRewardPanel);
  lobby.OpenMoneyRewardPanel();
  EXPECT_TRUE(lobby.moneyRewardPanel->activeSelf());
  EXPECT_FALSE(lobby.skinsHolder->activeSelf());
  lobby.CloseMoneyRewardPanel();
  EXPECT_TRUE(lobby.skinsHolder->activeSelf());

  lobby.ShowPanel("SinglePlayer");  // the preview goes with the main menu
  // The preview is switched on by hand because the panel change has hidden it. Without this the
  // next check could not tell whether opening the reward panel left it alone.
  lobby.skinsHolder->SetActive(true);
  lobby.OpenMoneyRewardPanel();
  EXPECT_TRUE(lobby.skinsHolder->activeSelf());
  lobby.CloseMoneyRewardPanel();
  EXPECT_TRUE(lobby.skinsHolder->activeSelf());
}

TEST_F(LobbyTest, NeedUpdateStaysOnItsPanelWhateverThePlayerPresses) {
  Client& ann = AddClient("ann");
  ann.lobby()->ShowNeedUpdate();
  Frames(2);
  EXPECT_TRUE(ann.ui->IsShown("Canvas/NeedUpdate"));
  // The request for another panel must have no effect; the frames after it leave time for a late
  // switch to show.
  ann.lobby()->ShowPanel("MainMenu");
  Frames(2);
  EXPECT_TRUE(ann.ui->IsShown("Canvas/NeedUpdate"));
  EXPECT_FALSE(ann.ui->IsShown("Canvas/MainMenu"));
}

// --- failures -------------------------------------------------------------------------

TEST_F(LobbyTest, AFailedConnectionReturnsToTheMainMenuSayingWhy) {
  struct Case {
    const char* what;
    platform::net::ServerSettings settings;
    bool gone;  // the server is not there at all
    const char* notice;
  };
  platform::net::ServerSettings otherVersion;
  otherVersion.appVersion = "99.0";
  const Case cases[] = {
      {"unreachable", {}, true, "The server could not be reached"},
      {"another version", otherVersion, false,
       "This version of the game does not match the server's; update the game"},
  };
  // Each case has its own client and its own network. The client's transport factory is replaced,
  // so the fixture's server plays no part here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto network = std::make_unique<platform::net::InProcessNetwork>(c.settings);
    network->log().SetStderr(false);
    Client& ann = AddClient(std::string("ann-") + c.what);
    ann.net().UseTransportFactory(network->TransportFactory());
    // The factory was taken while the network still existed, so the client now holds one whose
    // server is gone.
    if (c.gone) network.reset();
    ann.lobby()->Connect();
    // Connect has already left the main menu for "Connecting", so reaching it again means that the
    // attempt has ended.
    ASSERT_TRUE(RunUntil([&] { return ann.panel() == "MainMenu"; }));
    EXPECT_EQ(ann.notice(), c.notice);
    ann.lobby()->CloseNotice();
    EXPECT_EQ(ann.notice(), "");
  }
}

TEST_F(LobbyTest, ConnectingThatTakesLongerThanTheLimitGivesUpWithANotice) {
  Client& ann = AddClient("ann");
  ann.engine->Service<lobby::LobbySettings>().connectTimeoutSeconds = 2;
  network_->SetPumpOnClientFlush(false);  // the server never answers
  ann.lobby()->Connect();
  // 90 frames are 1.8 seconds, just under the limit of 2. The 20 that follow bring it to 2.2, just
  // over, so the two checks enclose the limit.
  Frames(90);
  EXPECT_EQ(ann.panel(), "Connecting");
  Frames(20);
  EXPECT_EQ(ann.panel(), "MainMenu");
  EXPECT_EQ(ann.notice(), "No answer from the server within 2 seconds; try again later");
  EXPECT_EQ(ann.net().state(), platform::net::ClientState::Disconnected);
}

TEST_F(LobbyTest, APreparationThatFailsShowsItsReasonAndDoesNotConnect) {
  Client& ann = AddClient("ann");
  lobby::LobbySettings::Done pending;
  // The hook keeps the callback instead of calling it, which holds the lobby between the request
  // and the connection until the test decides the outcome.
  ann.engine->Service<lobby::LobbySettings>().prepareConnection = [&](lobby::LobbySettings::Done done) {
    pending = std::move(done);
  };
  ann.lobby()->Connect();
  Frames(10);
  EXPECT_EQ(ann.panel(), "Connecting");
  EXPECT_EQ(ann.net().state(), platform::net::ClientState::Disconnected);
  // The callback acts at once: the panel and the notice are checked without running a frame.
  pending("The backend could not be reached");
  EXPECT_EQ(ann.panel(), "MainMenu");
  EXPECT_EQ(ann.notice(), "The backend could not be reached");

  // A preparation that goes through connects.
  ann.lobby()->Connect();
  pending("");
  ASSERT_TRUE(RunUntil([&] { return ann.panel() == "Multiplayer"; }));
}

TEST_F(LobbyTest, ALostConnectionInTheLobbyReturnsToTheMainMenuSayingSo) {
  Client& ann = AddClient("ann");
  ToMultiplayer(ann);
  network_.reset();  // the server goes away
  // 600 frames, 12 simulated seconds, twice the usual wait. TearDown's own reset of the network
  // then finds a null pointer, which is harmless.
  ASSERT_TRUE(RunUntil([&] { return ann.panel() == "MainMenu"; }, 600));
  EXPECT_FALSE(ann.notice().empty());
}

}  // namespace
}  // namespace lobbytest
