// Connection, the lobby's room list, rooms and their refusals, players,
// properties and the master client, seen from several client engines.
#include "integration_net/NetFixture.h"

namespace nettest {
namespace {

using core::Variant;
using core::VariantDict;

// Room options for the listing and property tests. Four of the five custom properties are named
// for the lobby and MaxProps is left out, so one test can check that it stays hidden from a
// browser and another that a joiner reads it as 500.
net::RoomOptions GameRoom() {
  net::RoomOptions o;
  o.maxPlayers = 3;
  o.customProperties = VariantDict{{"Password", Variant(7)},     {"Map", Variant("Track")},
                                   {"GameMode", Variant("Public")}, {"PvP", Variant(false)},
                                   {"MaxProps", Variant(500)}};
  // The listing test compares the keys it receives with this same sequence, so a key added or
  // dropped here must change there too.
  o.propertiesListedInLobby = {"Password", "Map", "GameMode", "PvP"};
  return o;
}

// Adds nothing to NetFixture: these tests run on the fixture's own network, while the fixtures
// further down call MakeNetwork with settings of their own.
class LobbyAndRoomsTest : public NetFixture {};

TEST_F(LobbyAndRoomsTest, RoomAppearsInAnotherLobbyWithItsListedPropertiesAndDisappearsWhenClosed) {
  Client& host = AddClient("host");
  Client& browser = AddClient("browser");
  Connect(host);
  // The room exists before the browser connects, so the browser must learn of it on entering the
  // lobby and not from having watched its creation.
  CreateRoom(host, "R1", GameRoom());
  EXPECT_TRUE(host.recorder.Saw("created"));
  EXPECT_TRUE(host.recorder.Saw("joined"));

  Connect(browser);
  ASSERT_TRUE(browser.net().JoinLobby());
  ASSERT_TRUE(RunUntil([&] { return browser.net().ListedRooms().count("R1") == 1; }));
  EXPECT_TRUE(browser.recorder.Saw("lobby"));
  // This reference is to the entry in the client's list, and R1 drops out of that list once the
  // room closes, so info is read only before SetRoomOpen(false).
  const net::RoomInfo& info = browser.net().ListedRooms().at("R1");
  EXPECT_EQ(info.playerCount, 1);
  EXPECT_EQ(info.maxPlayers, 3);
  // Exactly the lobby-listed keys, in their order, with their exact types.
  std::vector<std::string> keys;
  for (const auto& [k, v] : info.customProperties) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"Password", "Map", "GameMode", "PvP"}));
  EXPECT_EQ(info.customProperties.Find("Password")->type(), core::VariantType::Int);
  EXPECT_EQ(*info.customProperties.Find("PvP"), Variant(false));
  EXPECT_FALSE(info.customProperties.Contains("MaxProps"));

  // Forgets the update that first listed R1, so the count of one below covers only what the
  // closing caused.
  browser.recorder.roomLists.clear();
  ASSERT_TRUE(host.net().SetRoomOpen(false));
  ASSERT_TRUE(RunUntil([&] { return browser.net().ListedRooms().empty(); }));
  // The update carried only the changed room, marked closed.
  ASSERT_EQ(browser.recorder.roomLists.size(), 1u);
  ASSERT_EQ(browser.recorder.roomLists[0].size(), 1u);
  EXPECT_EQ(browser.recorder.roomLists[0][0].name, "R1");
  // A closed room leaves ListedRooms, but the callback still receives its entry, with isOpen false
  // to say why it went.
  EXPECT_FALSE(browser.recorder.roomLists[0][0].isOpen);
}

TEST_F(LobbyAndRoomsTest, RoomListUpdatesCarryOnlyTheRoomsThatChanged) {
  Client& a = AddClient("a");
  Client& b = AddClient("b");
  Client& watcher = AddClient("watcher");
  Connect(watcher);
  // The watcher enters the lobby before either room exists, so both rooms reach it as later
  // changes.
  ASSERT_TRUE(watcher.net().JoinLobby());
  Connect(a);
  Connect(b);
  CreateRoom(a, "A", {});
  CreateRoom(b, "B", {});
  ASSERT_TRUE(RunUntil([&] { return watcher.net().ListedRooms().size() == 2; }));

  watcher.recorder.roomLists.clear();
  // b is the only player in B, so its leaving empties the room and takes it off the list. Had the
  // server resent the whole list, A would appear in the update beside B and the size check would
  // fail.
  ASSERT_TRUE(b.net().LeaveRoom());
  ASSERT_TRUE(RunUntil([&] { return watcher.net().ListedRooms().size() == 1; }));
  ASSERT_EQ(watcher.recorder.roomLists.size(), 1u);
  ASSERT_EQ(watcher.recorder.roomLists[0].size(), 1u);
  EXPECT_EQ(watcher.recorder.roomLists[0][0].name, "B");
  EXPECT_TRUE(watcher.recorder.roomLists[0][0].removedFromList);
  EXPECT_TRUE(b.recorder.Saw("left"));
  // Counts of the whole service: three players, one room left.
  EXPECT_TRUE(RunUntil([&] { return watcher.net().CountOfRooms() == 1 && watcher.net().CountOfPlayers() == 3; }));
}

TEST_F(LobbyAndRoomsTest, RefusalsReachTheFailureCallbacksWithTheirReason) {
  Client& host = AddClient("host");
  Client& other = AddClient("other");
  Client& third = AddClient("third");
  Connect(host);
  Connect(other);
  Connect(third);
  net::RoomOptions two;
  two.maxPlayers = 2;
  CreateRoom(host, "Small", two);

  // True means only that the request was accepted for sending. The refusal comes later through the
  // failure callback, which is why each request here is followed by a wait.
  ASSERT_TRUE(other.net().CreateRoom("Small", {}));
  ASSERT_TRUE(RunUntil([&] { return other.recorder.Saw("create failed: a room of that name exists"); }));
  ASSERT_TRUE(other.net().JoinRoom("Nowhere"));
  ASSERT_TRUE(RunUntil([&] { return other.recorder.Saw("join failed: no room of that name"); }));
  // A refused create or join leaves the client connected to the master, and the JoinRoom below
  // relies on that.
  EXPECT_EQ(other.net().state(), net::ClientState::ConnectedToMaster);

  // Takes the second of the two places, so the next join finds the room full.
  JoinRoom(other, "Small");
  ASSERT_TRUE(third.net().JoinRoom("Small"));
  ASSERT_TRUE(RunUntil([&] { return third.recorder.Saw("join failed: the room is full"); }));

  // Frees a place before the room is closed: with one player of two, the refusal below can only
  // come from the room being closed, not from its being full.
  ASSERT_TRUE(other.net().LeaveRoom());
  ASSERT_TRUE(host.net().SetRoomOpen(false));
  // The leave, the close and the next join come from three different clients, so these frames let
  // the first two take effect before the third is sent.
  Frames(3);
  ASSERT_TRUE(third.net().JoinRoom("Small"));
  ASSERT_TRUE(RunUntil([&] { return third.recorder.Saw("join failed: the room is closed"); }));
}

TEST_F(LobbyAndRoomsTest, ActorNumbersStartAtOneAndAreNeverReusedInARoom) {
  Client& host = AddClient("host");
  Client& guest = AddClient("guest");
  Connect(host);
  Connect(guest);
  CreateRoom(host, "R", {});
  EXPECT_EQ(host.net().LocalActor(), 1);
  EXPECT_TRUE(host.net().IsMasterClient());
  JoinRoom(guest, "R");
  EXPECT_EQ(guest.net().LocalActor(), 2);
  ASSERT_TRUE(RunUntil([&] { return host.recorder.Saw("player+ 2"); }));
  EXPECT_EQ(host.net().FindPlayer(2)->nickname, "guest");

  ASSERT_TRUE(guest.net().LeaveRoom());
  ASSERT_TRUE(RunUntil([&] { return host.recorder.Saw("player- 2"); }));
  Frames(2);
  JoinRoom(guest, "R");
  // The returning guest gets 3 although 2 is free again, while the room holds only two players. An
  // actor number is therefore neither an index into the player list nor a count.
  EXPECT_EQ(guest.net().LocalActor(), 3);
  EXPECT_EQ(guest.net().PlayerList().size(), 2u);
}

TEST_F(LobbyAndRoomsTest, PropertyUpdatesAreAppliedByTheServerAndReachEveryClient) {
  Client& a = AddClient("a");
  Client& b = AddClient("b");
  Connect(a);
  Connect(b);
  CreateRoom(a, "R", GameRoom());
  JoinRoom(b, "R");

  // b joined second and is not the master, so this also shows that an ordinary player may set room
  // properties.
  ASSERT_TRUE(b.net().SetRoomProperties(VariantDict{{"PropCount", Variant(1)}}));
  // Not applied locally before the server has it.
  EXPECT_FALSE(b.net().CurrentRoom()->customProperties.Contains("PropCount"));
  ASSERT_TRUE(RunUntil([&] {
    return a.net().CurrentRoom()->customProperties.Contains("PropCount") &&
           b.net().CurrentRoom()->customProperties.Contains("PropCount");
  }));
  EXPECT_EQ(*a.net().CurrentRoom()->customProperties.Find("PropCount"), Variant(1));
  // The callback's text holds just the changed key, not the five properties the room was created
  // with.
  EXPECT_TRUE(a.recorder.Saw("room props {\"PropCount\": 1}"));

  ASSERT_TRUE(a.net().SetLocalPlayerProperties(VariantDict{{"IsCreator", Variant(true)}}));
  ASSERT_TRUE(RunUntil([&] {
    const net::Player* p = b.net().FindPlayer(1);
    return p && p->customProperties.Contains("IsCreator") && a.net().LocalPlayer().customProperties.Contains("IsCreator");
  }));
  EXPECT_TRUE(b.recorder.Saw("player props 1 {\"IsCreator\": true}"));
  EXPECT_EQ(*a.net().LocalPlayer().customProperties.Find("IsCreator"), Variant(true));

  // A later joiner sees the current properties of the room and of the players.
  Client& late = AddClient("late");
  Connect(late);
  // The third player fits exactly, since GameRoom allows three.
  JoinRoom(late, "R");
  EXPECT_EQ(*late.net().CurrentRoom()->customProperties.Find("PropCount"), Variant(1));
  EXPECT_EQ(*late.net().FindPlayer(1)->customProperties.Find("IsCreator"), Variant(true));
  EXPECT_EQ(*late.net().CurrentRoom()->customProperties.Find("MaxProps"), Variant(500));
}

TEST_F(LobbyAndRoomsTest, MasterClientMovesWhenTheMasterLeavesOrHandsItOver) {
  ThreeInARoom();
  Client& a = *a_;
  Client& b = *b_;
  Client& c = *c_;

  // Actor 3 is c. The wait covers the old master, the new one and the bystander b, because each
  // learns of the change on its own.
  ASSERT_TRUE(a.net().SetMasterClient(3));
  ASSERT_TRUE(RunUntil([&] {
    return c.net().IsMasterClient() && b.net().MasterClient()->actorNumber == 3 && a.recorder.Saw("master 3");
  }));
  EXPECT_FALSE(a.net().IsMasterClient());
  EXPECT_FALSE(b.net().SetMasterClient(2)) << "only the master hands the role over";

  // The master now drops its whole connection instead of handing over. Of the remaining actors 1
  // and 2, the role goes to 1, so a has it again.
  c.net().Disconnect();
  ASSERT_TRUE(RunUntil([&] { return a.net().IsMasterClient() && b.recorder.Saw("player- 3"); }));
  EXPECT_TRUE(b.recorder.Saw("master 1"));
  EXPECT_TRUE(c.recorder.Saw("left"));
  EXPECT_TRUE(c.recorder.Saw("disconnected: disconnected by the client"));
}

TEST_F(LobbyAndRoomsTest, TheMasterClosesAnotherPlayersConnection) {
  Client& master = AddClient("master");
  Client& guest = AddClient("guest");
  Connect(master);
  Connect(guest);
  CreateRoom(master, "R", {});
  JoinRoom(guest, "R");
  // Waits until the master's own player list holds the guest before it names actor 2 in the call
  // below.
  ASSERT_TRUE(RunUntil([&] { return master.net().PlayerList().size() == 2; }));
  EXPECT_FALSE(guest.net().CloseConnection(1)) << "only the master may";

  ASSERT_TRUE(master.net().CloseConnection(2));
  ASSERT_TRUE(RunUntil([&] { return guest.net().state() == net::ClientState::Disconnected; }));
  EXPECT_TRUE(guest.recorder.Saw("left"));
  EXPECT_TRUE(guest.recorder.Saw("disconnected: closed by the master client"));
  EXPECT_EQ(guest.net().lastDisconnectCause(), net::DisconnectCause::ClosedByMaster);
  ASSERT_TRUE(RunUntil([&] { return master.recorder.Saw("player- 2"); }));
}

class RefusedConnectionTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    net::ServerSettings settings;
    settings.appVersion = "1.0";
    // Returning true accepts the client. On false, the text put in reason reaches both the
    // client's disconnect message and the log, where the test looks for it.
    settings.verifier = [](const net::AuthValues& auth, std::string& reason) {
      if (auth.type == net::AuthType::Custom && auth.Parameter("username") == "p1" && auth.Parameter("token") == "good")
        return true;
      reason = "token rejected";
      return false;
    };
    MakeNetwork(std::move(settings));
  }
  // Sets only parameters, never the type, yet the verifier demands AuthType::Custom: the accepted
  // "good" client depends on AuthValues having that type once filled this way.
  static net::AuthValues Auth(std::string token) {
    net::AuthValues auth;
    auth.AddParameter("username", "p1");
    auth.AddParameter("token", std::move(token));
    return auth;
  }
};

TEST_F(RefusedConnectionTest, VersionMismatchAndRejectedAuthenticationAreRefusedWithAReason) {
  struct Case {
    const char* name;
    const char* version;
    const char* token;
    net::DisconnectCause cause;
    const char* reasonFragment;
  };
  // Each case is wrong in one respect only: "old" carries a good token and "forger" the right
  // version, so the cause checked can come only from the check under test.
  const Case cases[] = {
      {"old", "0.9", "good", net::DisconnectCause::VersionMismatch, "\"0.9\" differs from the server's \"1.0\""},
      {"forger", "1.0", "bad", net::DisconnectCause::AuthenticationFailed, "token rejected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client& client = AddClient(c.name);
    client.net().settings().appVersion = c.version;
    client.net().SetAuthValues(Auth(c.token));
    ASSERT_TRUE(client.net().ConnectToMaster());
    ASSERT_TRUE(RunUntil([&] { return client.net().state() == net::ClientState::Disconnected; }));
    EXPECT_FALSE(client.recorder.Saw("connected"));
    EXPECT_EQ(client.net().lastDisconnectCause(), c.cause);
    EXPECT_NE(client.net().lastDisconnectMessage().find(c.reasonFragment), std::string::npos)
        << client.net().lastDisconnectMessage();
    // The log is not cleared between cases, but the two fragments differ, so the second case
    // cannot pass on the first one's entry.
    EXPECT_TRUE(log_->Contains(c.reasonFragment));
  }
  Client& good = AddClient("good");
  good.net().settings().appVersion = "1.0";
  good.net().SetAuthValues(Auth("good"));
  Connect(good);
  EXPECT_TRUE(good.recorder.Saw("connected"));
  // Just the accepted client counts; the two refused ones hold no place on the server.
  EXPECT_EQ(network_->server().clientCount(), 1u);
}

// One connection per player id, on a full server: the newer connection of a
// player takes the older one's place instead of being refused as one too
// many; clients that name no player id are never taken for one another.
class OneConnectionPerPlayerTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    net::ServerSettings settings;
    settings.maxClients = 3;
    MakeNetwork(std::move(settings));
  }
  // The player id travels as the "username" parameter, while name only labels the client, so two
  // clients with different names can share one id.
  Client& AddPlayer(const std::string& name, const std::string& playerId) {
    Client& c = AddClient(name);
    net::AuthValues auth;
    auth.AddParameter("username", playerId);
    auth.AddParameter("token", "t");
    c.net().SetAuthValues(auth);
    return c;
  }
};

TEST_F(OneConnectionPerPlayerTest, ANewerConnectionOfAPlayerReplacesTheOlderEvenOnAFullServer) {
  Client& first = AddPlayer("first", "P1");
  Client& other = AddPlayer("other", "P2");
  Client& anonymous = AddClient("anonymous");
  Connect(first);
  Connect(other);
  Connect(anonymous);
  ASSERT_EQ(network_->server().clientCount(), 3u);

  // The server already holds its limit of three. This connection brings the id P1 again, so first
  // is dropped and the count stays at three.
  Client& second = AddPlayer("second", "P1");
  Connect(second);
  ASSERT_TRUE(RunUntil([&] { return first.net().state() == net::ClientState::Disconnected; }));
  EXPECT_EQ(first.net().lastDisconnectCause(), net::DisconnectCause::Replaced);
  EXPECT_EQ(network_->server().clientCount(), 3u);
  EXPECT_EQ(other.net().state(), net::ClientState::ConnectedToMaster);
  EXPECT_EQ(anonymous.net().state(), net::ClientState::ConnectedToMaster);
  EXPECT_TRUE(log_->Contains("\"first\" player P1: replaced by a newer connection"));

  // A third player is one too many; so is a second client without a player id.
  Client& third = AddPlayer("third", "P3");
  Client& anonymousToo = AddClient("anonymous-too");
  ASSERT_TRUE(third.net().ConnectToMaster());
  ASSERT_TRUE(anonymousToo.net().ConnectToMaster());
  ASSERT_TRUE(RunUntil([&] {
    return third.net().state() == net::ClientState::Disconnected &&
           anonymousToo.net().state() == net::ClientState::Disconnected;
  }));
  EXPECT_EQ(third.net().lastDisconnectCause(), net::DisconnectCause::ServerFull);
  EXPECT_EQ(anonymousToo.net().lastDisconnectCause(), net::DisconnectCause::ServerFull);
  EXPECT_EQ(anonymous.net().state(), net::ClientState::ConnectedToMaster);

  // Once the newer connection is gone, the player id is free for a later one.
  second.net().Disconnect();
  // Waits for the server to notice the departure. Connecting earlier could find all places taken;
  // from two clients, the later one brings the count back to three.
  ASSERT_TRUE(RunUntil([&] { return network_->server().clientCount() == 2; }));
  Client& later = AddPlayer("later", "P1");
  Connect(later);
  EXPECT_EQ(network_->server().clientCount(), 3u);
}

TEST_F(LobbyAndRoomsTest, ConnectingWithoutAServerEndsInTheDisconnectedCallback) {
  Client& lonely = AddClient("lonely");
  // Destroys the server after the client was added. From here network_ is null, so nothing below
  // may use it, and RunUntil must work without it.
  network_.reset();
  ASSERT_TRUE(lonely.net().ConnectToMaster());
  ASSERT_TRUE(RunUntil([&] { return lonely.recorder.Saw("disconnected: connection failed"); }));
}

}  // namespace
}  // namespace nettest
