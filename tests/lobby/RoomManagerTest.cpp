// The room controller: the values a room is created with, the room list's
// lines, joining with and without a password, single-player, the saved level
// chosen in the lobby, and refusals told to the player.
#include <regex>

#include "foundation/NetworkProperties.h"
#include "levels/SaveLoadManager.h"
#include "lobby/LobbyFixture.h"
#include "lobby/Quit.h"
#include "session/GameManager.h"
#include "world/NetworkObjectManager.h"
#include "world/Prop.h"

namespace lobbytest {
namespace {

// The room the client is in, as the server holds it.
const platform::net::Room* RoomOf(LobbyTest::Client& c) { return c.net().CurrentRoom(); }

// Leaves the list of properties shown in the lobby empty, so that Host fills in the room manager's
// own keys. Host also adds the map Track when `properties` has none.
RoomOptions Listed(VariantDict properties, uint8_t maxPlayers = 8) {
  RoomOptions options;
  options.maxPlayers = maxPlayers;
  options.customProperties = std::move(properties);
  return options;
}

TEST_F(LobbyTest, TheCreateFormsValuesAreReadClampedAndListedInOrder) {
  struct Case {
    const char* name;
    const char* password;
    const char* maxProps;
    const char* players;  // the chosen option's text
    int mode;             // option of the game-mode list
    bool pvp;
    // expected
    const char* roomName;  // a pattern
    bool hasPassword;
    int32_t password_;
    int32_t storedMaxProps;
    int maxPlayers;
  };
  // The prop limit is clamped to 0 to 980: 5000 is stored as 980 and -3 as 0. The player limit is
  // clamped to 2 to 16: 1 becomes 2 and 32 becomes 16. 300 does not fit a byte, so it counts as
  // unreadable and gives 2, not 16.
  const Case cases[] = {
      {"Harbour", "", "500", "8", 0, true, "Harbour", false, 0, 500, 8},
      {"", "", "5000", "1", 1, false, "Room [1-9][0-9]{3}", false, 0, 980, 2},
      {"Locked", "0042", "-3", "32", 0, true, "Locked", true, 42, 0, 16},
      {"Bytes", "7", "980", "300", 0, true, "Bytes", true, 7, 980, 2},  // not a byte: the lowest limit
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roomName);
    // A client for each case, with a name and so a data folder of its own. The earlier ones stay
    // in their rooms and go on being ticked, which is why the room names in the table must differ.
    Client& ann = AddClient("ann" + std::to_string(n++));
    ToMultiplayer(ann);
    RoomManager& rooms = *ann.rooms();
    ASSERT_TRUE(ann.ui->Type(kForm + "/RoomName", c.name) || std::string(c.name).empty());
    if (*c.password) ASSERT_TRUE(ann.ui->Type(kForm + "/Password", c.password));
    rooms.maxPropsInputField->SetText(c.maxProps);
    // The scene's options are replaced by a single one carrying the case's text, so limits the
    // form may not offer can be tried as well.
    rooms.maxPlayersDropdown->options = {{c.players, ""}};
    rooms.maxPlayersDropdown->SetValue(0);
    rooms.gameModeDropdown->SetValue(c.mode);
    rooms.PvpToggle->SetIsOn(c.pvp);
    rooms.mapList->OnSelectMap("Hills");
    rooms.CreateRoom();
    // CreateRoom switches the panel before the server has answered.
    EXPECT_EQ(ann.panel(), "Connecting");
    ASSERT_TRUE(RunUntil([&] { return ann.net().InRoom(); }));
    const platform::net::Room& room = *RoomOf(ann);
    EXPECT_TRUE(std::regex_match(room.name, std::regex(c.roomName))) << room.name;
    EXPECT_EQ(room.maxPlayers, c.maxPlayers);
    const VariantDict& p = room.customProperties;
    EXPECT_EQ(p.Contains("Password"), c.hasPassword);
    if (c.hasPassword) {
      // Stored as a number, so leading zeros are lost: "0042" becomes 42.
      EXPECT_EQ(p.Find("Password")->Get<int32_t>(), c.password_);
    }
    EXPECT_EQ(p.Find("Map")->Get<std::string>(), "Hills");
    EXPECT_EQ(p.Find("GameMode")->Get<std::string>(), c.mode == 1 ? "Private" : "Public");
    EXPECT_EQ(p.Find("MaxProps")->Get<int32_t>(), c.storedMaxProps);
    EXPECT_EQ(p.Find("PvP")->Get<bool>(), c.pvp);
    // The order matters to this comparison. Password is listed even for a room that has none,
    // while MaxProps is stored in the room but not listed.
    EXPECT_EQ(room.propertiesListedInLobby, (std::vector<std::string>{"Password", "Map", "GameMode", "PvP"}));
  }
}

TEST_F(LobbyTest, APasswordOrPropLimitThatIsNoNumberCreatesNoRoom) {
  Client& ann = AddClient("ann");
  ToMultiplayer(ann);
  RoomManager& rooms = *ann.rooms();
  rooms.maxPropsInputField->SetText("");
  rooms.CreateRoom();
  // Leaves time for a request sent by mistake to reach the server, so that the room count below
  // means something.
  Frames(10);
  EXPECT_FALSE(ann.net().InRoom());
  // Still on "Multiplayer" and not "Connecting": the form is turned down before the panel changes.
  EXPECT_EQ(ann.panel(), "Multiplayer");
  EXPECT_EQ(network_->server().roomCount(), 0u);
}

TEST_F(LobbyTest, ListLinesAreAddedRefreshedRemovedAndAddedAgain) {
  Client& ann = AddClient("ann");
  ToMultiplayer(ann);
  // No map is given, so Host sets Track, which the line's map text shows below.
  Client& bob = Host("bob", "Harbour", Listed({{"GameMode", Variant("Public")}, {"PvP", Variant(false)}}));
  Client& cid = Host("cid", "Vault", Listed({{"Password", Variant(int32_t{7})}, {"Map", Variant("Hills")},
                                             {"GameMode", Variant("Private")}, {"PvP", Variant(true)}}));
  ASSERT_TRUE(RunUntil([&] { return ann.lines().size() == 2; }));
  // In the order in which the rooms were opened.
  EXPECT_EQ(ann.lines(), (std::vector<std::string>{"Harbour", "Vault"}));
  // Kept to compare with later: a refresh must change this very object and not replace it. Once
  // the room is closed and its line removed, the pointer must not be used.
  RoomListEntity* harbour = ann.line("Harbour");
  EXPECT_EQ(harbour->roomPlayerText->text, "1 / 8");
  EXPECT_EQ(harbour->mapNameText->text, "Track");
  EXPECT_EQ(harbour->gameModeText->text, "Public");
  EXPECT_FALSE(harbour->passwordIcon->activeSelf());
  EXPECT_TRUE(harbour->pvpIcon->activeSelf());  // no player-versus-player damage there
  RoomListEntity* vault = ann.line("Vault");
  EXPECT_TRUE(vault->passwordIcon->activeSelf());
  EXPECT_FALSE(vault->pvpIcon->activeSelf());

  // A second player in Harbour refreshes its line in place.
  Client& dan = AddClient("dan", /*lobby=*/false);
  ASSERT_TRUE(dan.net().ConnectToMaster());
  ASSERT_TRUE(RunUntil([&] { return dan.net().state() == platform::net::ClientState::ConnectedToMaster; }));
  dan.net().JoinRoom("Harbour");
  // The line is used without a null check, so this also relies on Harbour staying listed while dan
  // joins.
  ASSERT_TRUE(RunUntil([&] { return ann.line("Harbour")->roomPlayerText->text == "2 / 8"; }));
  EXPECT_EQ(ann.line("Harbour"), harbour);

  // Closed: the line goes; open again: a new line after the others.
  bob.net().SetRoomOpen(false);
  ASSERT_TRUE(RunUntil([&] { return ann.line("Harbour") == nullptr; }));
  // Lets the removed line's object go before the names are read from the list root.
  Frames(2);
  EXPECT_EQ(ann.lines(), (std::vector<std::string>{"Vault"}));
  bob.net().SetRoomOpen(true);
  ASSERT_TRUE(RunUntil([&] { return ann.line("Harbour") != nullptr; }));
  // Harbour was first before it closed and is last now, so reopening does not restore its old
  // place.
  EXPECT_EQ(ann.lines(), (std::vector<std::string>{"Vault", "Harbour"}));
  // Hidden, and gone when its last player leaves.
  cid.net().SetRoomVisible(false);
  ASSERT_TRUE(RunUntil([&] { return ann.line("Vault") == nullptr; }));
  bob.net().LeaveRoom();
  dan.net().LeaveRoom();
  // Both bob and dan had to leave, since the room stays as long as one player is in it. Vault
  // still exists but is hidden, so the list ends empty.
  ASSERT_TRUE(RunUntil([&] { return ann.lines().empty(); }));
}

TEST_F(LobbyTest, APasswordIsAskedForAndComparedAsANumber) {
  Client& ann = AddClient("ann");
  ToMultiplayer(ann);
  Host("bob", "Open", Listed({{"GameMode", Variant("Public")}, {"PvP", Variant(true)}}));
  Host("cid", "Vault", Listed({{"Password", Variant(int32_t{7})}, {"Map", Variant("Flatland")},
                               {"GameMode", Variant("Public")}, {"PvP", Variant(true)}}));
  ASSERT_TRUE(RunUntil([&] { return ann.line("Vault") && ann.line("Open"); }));
  // Belongs to the lobby scene, so it may be used only until the join below loads the map.
  Panels& inner = *ann.rooms()->multiplayerPanels;

  ann.line("Vault")->OnClick();
  EXPECT_EQ(inner.currentPanelName(), "PasswordPanel");
  ASSERT_TRUE(ann.ui->Type(kPasswordField, "8"));
  // The panel is back on the server list without a frame having run, so the password is compared
  // on the client, with the value listed for the room.
  ann.rooms()->CheckPassword();
  EXPECT_EQ(inner.currentPanelName(), "ServerList");
  EXPECT_EQ(ann.ui->ReadText(kPasswordField), "");
  EXPECT_FALSE(ann.net().InRoom());

  ann.line("Vault")->OnClick();
  // Read as the number 7, which equals the stored value although the text differs.
  ASSERT_TRUE(ann.ui->Type(kPasswordField, "007"));
  ann.rooms()->CheckPassword();
  EXPECT_EQ(ann.panel(), "Connecting");
  // The scene comes from the room's Map property; ann has chosen no map.
  ASSERT_TRUE(RunUntil([&] { return ann.engine->activeSceneName() == "Flatland"; }));
  EXPECT_EQ(ann.net().CurrentRoom()->name, "Vault");
}

TEST_F(LobbyTest, ARoomWithoutPasswordIsJoinedOnOneClickAndItsMapLoadsWithItsSession) {
  Client& ann = AddClient("ann");
  ToMultiplayer(ann);
  Host("bob", "Hilltop", Listed({{"Map", Variant("Hills")}, {"GameMode", Variant("Public")}, {"PvP", Variant(true)}}));
  ASSERT_TRUE(RunUntil([&] { return ann.line("Hilltop") != nullptr; }));
  ann.line("Hilltop")->OnClick();
  // The session object appears only with the loaded map, so waiting for it covers both the join
  // and the scene change.
  ASSERT_TRUE(RunUntil([&] { return GameManager::Instance(*ann.engine) != nullptr; }));
  Frames(3);
  EXPECT_EQ(ann.engine->activeSceneName(), "Hills");
  EXPECT_EQ(ann.engine->FindObjectsOfType<GameManager>().size(), 1u);
  // The loader must have finished and gone, and the dispatch of network messages must be running
  // again, or the client would stay cut off inside the room.
  EXPECT_EQ(ann.engine->FindObjectOfType<MapLoader>(), nullptr);
  EXPECT_FALSE(ann.net().dispatchPaused());
  ASSERT_NE(GameManager::Instance(*ann.engine)->Player, nullptr);
}

TEST_F(LobbyTest, LeavingAGameBringsBackAFreshLobbyThatConnectsAgain) {
  Client& ann = AddClient("ann");
  ToMultiplayer(ann);
  Host("bob", "Harbour", Listed({{"GameMode", Variant("Public")}}));
  ASSERT_TRUE(RunUntil([&] { return ann.line("Harbour") != nullptr; }));
  ann.line("Harbour")->OnClick();
  ASSERT_TRUE(RunUntil([&] { return GameManager::Instance(*ann.engine) != nullptr; }));
  Frames(5);
  ann.net().Disconnect();  // the in-game exit
  // Waits for the scene name and for a lobby manager, because the controllers of the first visit
  // went with their scene. Client::lobby() looks the instance up on each call, so it finds the new
  // one.
  ASSERT_TRUE(RunUntil([&] { return ann.engine->activeSceneName() == "Lobby" && ann.lobby(); }));
  Frames(3);
  EXPECT_EQ(ann.panel(), "MainMenu");
  EXPECT_EQ(ann.notice(), "");
  EXPECT_TRUE(ann.line("Harbour") == nullptr);  // a new lobby starts with an empty list
  EXPECT_EQ(ann.engine->FindObjectsOfType<Quit>().size(), 1u);  // kept once, not once per visit
  ToMultiplayer(ann);
  // The room outlived ann's visit because bob is still in it, so the new list has to show it
  // again.
  ASSERT_TRUE(RunUntil([&] { return ann.line("Harbour") != nullptr; }));
}

TEST_F(LobbyTest, AFullRoomIsNotJoinedAndARefusedJoinReturnsToTheListSayingWhy) {
  Client& ann = AddClient("ann");
  ToMultiplayer(ann);
  // Room for two: bob takes the first place and leaves one.
  Host("bob", "Pair", Listed({{"GameMode", Variant("Public")}}, 2));
  ASSERT_TRUE(RunUntil([&] { return ann.line("Pair") != nullptr; }));
  // Someone takes the last place; the line still carries the room as first listed.
  Client& cid = AddClient("cid", false);
  ASSERT_TRUE(cid.net().ConnectToMaster());
  ASSERT_TRUE(RunUntil([&] { return cid.net().state() == platform::net::ClientState::ConnectedToMaster; }));
  cid.net().JoinRoom("Pair");
  // The text is up to date at "2 / 2", although the room data behind a click is not.
  ASSERT_TRUE(RunUntil([&] { return ann.line("Pair") && ann.line("Pair")->roomPlayerText->text == "2 / 2"; }));

  // The data behind the line still shows a free place, so the client sends the join and the
  // refusal comes from the server.
  ann.line("Pair")->OnClick();
  ASSERT_TRUE(RunUntil([&] { return !ann.notice().empty(); }));
  EXPECT_EQ(ann.notice(), "The room is full");
  EXPECT_EQ(ann.panel(), "Multiplayer");
  // The panel is back before the client is: it still has to enter the lobby again after the
  // refused join.
  ASSERT_TRUE(RunUntil([&] { return ann.net().InLobby(); }));
  EXPECT_EQ(ann.engine->activeSceneName(), "Lobby");

  // The room as listed now: full, and a click does nothing.
  RoomInfo full = ann.rooms()->cachedRoomList.at("Pair");
  // The cached entry knows that both places are taken, so the click is dropped on the client and
  // no join is sent.
  ann.rooms()->OnRoomClicked(full);
  Frames(5);
  EXPECT_TRUE(ann.net().InLobby());
}

TEST_F(LobbyTest, ARoomOnAMapThisGameLacksIsLeftAgainWithANotice) {
  Client& ann = AddClient("ann");
  ToMultiplayer(ann);
  // bob has no lobby controller to load a map, so he can hold a room whose map does not exist.
  Host("bob", "Atlantis", Listed({{"Map", Variant("Atlantis")}, {"GameMode", Variant("Public")}}));
  ASSERT_TRUE(RunUntil([&] { return ann.line("Atlantis") != nullptr; }));
  ann.line("Atlantis")->OnClick();
  ASSERT_TRUE(RunUntil([&] { return !ann.notice().empty(); }));
  EXPECT_EQ(ann.notice(), "This game has no map \"Atlantis\"; update the game");
  // The join itself succeeded. The missing map shows only afterwards, so the client has to leave
  // the room and return to the lobby.
  ASSERT_TRUE(RunUntil([&] { return ann.net().InLobby(); }));
  EXPECT_FALSE(ann.net().InRoom());
  EXPECT_EQ(ann.panel(), "Multiplayer");
  // Dispatch left paused by the abandoned load would hold back the callbacks the lobby depends on.
  EXPECT_FALSE(ann.net().dispatchPaused());
}

TEST_F(LobbyTest, ACreationTheServerRefusesReturnsToMultiplayerSayingWhy) {
  Client& ann = AddClient("ann");
  ToMultiplayer(ann);
  Host("bob", "Harbour");
  ann.ui->Type(kForm + "/RoomName", "Harbour");
  ann.rooms()->CreateRoom();
  // Nothing waits for Harbour to appear in ann's list, so the refusal does not depend on what she
  // has been shown.
  ASSERT_TRUE(RunUntil([&] { return !ann.notice().empty(); }));
  EXPECT_EQ(ann.notice(), "A room of that name exists already");
  EXPECT_EQ(ann.panel(), "Multiplayer");
}

TEST_F(LobbyTest, SinglePlayerNeedsNoServerAndPlaysTheChosenMapOffline) {
  Client& ann = AddClient("ann");
  // Goes straight from the main menu, without connecting first.
  ann.lobby()->OpenSingle();
  ann.rooms()->mapListSingle->OnSelectMap("Flatland");
  ann.rooms()->PlayerSingle();
  ASSERT_TRUE(RunUntil([&] { return GameManager::Instance(*ann.engine) && GameManager::Instance(*ann.engine)->Player; }));
  EXPECT_EQ(ann.engine->activeSceneName(), "Flatland");
  EXPECT_TRUE(ann.net().OfflineMode());
  EXPECT_FALSE(ann.net().dispatchPaused());
  EXPECT_EQ(network_->server().clientCount(), 0u);  // no server was asked
}

// --- saves ------------------------------------------------------------------------------

class LobbySaves : public LobbyTest {
 protected:
  // A saved level on `map` with two crates, in the client's save folder.
  static void SaveLevel(Client& c, const std::string& name, const std::string& map) {
    // Two crates, at x -2 and 2, so a room that has loaded the save holds exactly 2 props. The
    // level goes through the client's own save files, which puts it where that client's save list
    // looks.
    levels::SerializableLevel level;
    level.map = map;
    for (float x : {-2.f, 2.f}) {
      levels::SerializableProp prop;
      prop.name = "Crate";
      prop.position = platform::core::Vector3{x, 1, 6};
      prop.rotation = platform::core::Quaternion::identity();
      level.props.push_back(prop);
    }
    SaveLoadManager::Files(*c.engine).Save(level, name);
  }
  static size_t Props(Client& c) {
    NetworkObjectManager* registry = NetworkObjectManager::Instance(*c.engine);
    // Without a registry, as in the lobby, the count is 0. A check for 0 therefore means something
    // only once a map is known to be loaded.
    return registry ? registry->props().size() : 0;
  }
};

TEST_F(LobbySaves, ASaveChosenOnTheSinglePlayerFormDecidesTheNextRoomsMapAndContents) {
  Client& ann = AddClient("ann");
  SaveLevel(ann, "castle", "Flatland");
  ann.lobby()->OpenSingle();
  ann.rooms()->ShowSaveList(/*single=*/true);
  EXPECT_EQ(ann.panel(), "SaveList");
  ASSERT_TRUE(ann.ui->IsShown("Canvas/SaveList/SavePanel/Saves/castle"));
  ASSERT_TRUE(ann.ui->Click("Canvas/SaveList/SavePanel/Saves/castle"));
  // The list returns to the form it was opened from: `single` leads back to "SinglePlayer",
  // otherwise to "Multiplayer".
  EXPECT_EQ(ann.panel(), "SinglePlayer");
  EXPECT_EQ(ann.rooms()->saveSelectTextSingle->text, "Select save \n File: castle");

  // The save was chosen for single-player, yet it must hold for the next room created, even an
  // online one.
  ann.lobby()->ShowPanel("MainMenu");
  ToMultiplayer(ann);
  ann.rooms()->mapList->OnSelectMap("Hills");  // the save's map wins
  ann.rooms()->CreateRoom();
  // The props may arrive after the session object, so the wait covers both.
  ASSERT_TRUE(RunUntil([&] { return GameManager::Instance(*ann.engine) && Props(ann) == 2; }));
  EXPECT_EQ(ann.engine->activeSceneName(), "Flatland");
  // The room has to announce the save's map too, since players who join load the scene it names.
  EXPECT_EQ(NetworkProperties::GetRoomCustomProperty(*ann.engine, "Map", ""), "Flatland");
}

TEST_F(LobbySaves, AChosenSaveIsNotLoadedInSomeoneElsesRoom) {
  Client& ann = AddClient("ann");
  SaveLevel(ann, "castle", "Flatland");
  ToMultiplayer(ann);
  ann.rooms()->ShowSaveList(/*single=*/false);
  ann.rooms()->OnSaveFileSelect("castle");
  EXPECT_EQ(ann.panel(), "Multiplayer");
  EXPECT_FALSE(ann.rooms()->upPanel->activeSelf());
  EXPECT_EQ(ann.rooms()->saveSelectText->text, "Select save \n File: castle");

  Host("bob", "Harbour", Listed({{"GameMode", Variant("Public")}}));
  ASSERT_TRUE(RunUntil([&] { return ann.line("Harbour") != nullptr; }));
  ann.line("Harbour")->OnClick();
  ASSERT_TRUE(RunUntil([&] { return GameManager::Instance(*ann.engine) != nullptr; }));
  // Time for a save loaded by mistake to put its crates into the room, so that the count of 0
  // below is a real result.
  Frames(10);
  // The map Host sets by default, not the Flatland of ann's save.
  EXPECT_EQ(ann.engine->activeSceneName(), "Track");
  EXPECT_EQ(Props(ann), 0u);
  // The pending level is dropped on joining, so it cannot turn up in a room she creates later.
  EXPECT_FALSE(SaveLoadManager::Files(*ann.engine).levelFromLobby.has_value());
}

TEST_F(LobbySaves, ASaveThatCannotBeReadIsNotChosen) {
  Client& ann = AddClient("ann");
  auto& files = SaveLoadManager::Files(*ann.engine);
  // Written past SaveLoadManager, which would only produce a well-formed level. The name is joined
  // on directly, so SaveLocation() has to end with a separator.
  ASSERT_TRUE(platform::files::Write(files.SaveLocation() + "broken.save", std::string_view("not a level")));
  ann.rooms()->ShowSaveList(false);
  ann.rooms()->OnSaveFileSelect("broken");
  EXPECT_FALSE(ann.rooms()->saveFileSelected);
  EXPECT_FALSE(files.levelFromLobby.has_value());
  // A successful choice would have returned to "Multiplayer". Staying here lets the player pick
  // another save.
  EXPECT_EQ(ann.panel(), "SaveList");
}

}  // namespace
}  // namespace lobbytest
