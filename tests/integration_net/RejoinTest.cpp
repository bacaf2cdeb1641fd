// A player whose connection drops in a room keeps its place for a while and
// comes back as the same actor, with what it missed.
#include "integration_net/NetFixture.h"
#include "integration_net/RawClient.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace nettest {
namespace {

using core::Quaternion;
using core::Variant;
using core::VariantDict;
using core::Vector3;

net::AuthValues AuthOf(const std::string& player, const std::string& token) {
  net::AuthValues auth;
  auth.type = net::AuthType::Custom;
  auth.AddParameter("username", player);
  auth.AddParameter("token", token);
  return auth;
}

class RejoinTest : public NetFixture {
 protected:
  // The server takes a token "token-of-<player>" for that player only.
  void SetUpNetwork(double graceSeconds, const std::function<void(net::ServerSettings&)>& tweak = {}) {
    net::ServerSettings settings;
    settings.rejoinGraceSeconds = graceSeconds;
    if (tweak) tweak(settings);
    settings.verifier = [](const net::AuthValues& auth, std::string& reason) {
      if (auth.Parameter("token") == "token-of-" + auth.Parameter("username")) return true;
      reason = "bad token";
      return false;
    };
    MakeNetwork(std::move(settings));
  }

  // a (the master), b and c in room "R", each signed in as its own player;
  // the connection ids the server knows them by.
  void ThreeSignedIn() {
    for (const char* name : {"a", "b", "c"}) {
      Client& x = AddClient(name);
      x.net().SetAuthValues(AuthOf(name, std::string("token-of-") + name));
      LoadGame(x);
      Connect(x);
      peers_.push_back(network_->lastPeerId());
    }
    a_ = clients_[0].get();
    b_ = clients_[1].get();
    c_ = clients_[2].get();
    CreateRoom(*a_, "R");
    JoinRoom(*b_, "R");
    JoinRoom(*c_, "R");
    ASSERT_TRUE(RunUntil([&] { return a_->net().PlayerList().size() == 3 && c_->net().PlayerList().size() == 3; }));
  }

  // Cuts the client's link; the server can be reached again `seconds` later.
  void CutFor(size_t index, double seconds) {
    network_->SetReachable(false);
    network_->CutLink(peers_[index]);
    Frames(static_cast<int>(seconds / 0.02));
    network_->SetReachable(true);
  }

  std::vector<net::PeerId> peers_;
};

TEST_F(RejoinTest, APlayerCutForFiveSecondsComesBackAsTheSameActorWithWhatItMissed) {
  SetUpNetwork(20);
  ThreeSignedIn();
  engine::GameObject* mine = b_->net().Instantiate("Crate", Vector3(1, 0, 0), Quaternion());
  const int32_t mineId = mine->GetComponent<net::NetworkView>()->ViewID();
  engine::GameObject* doomed = a_->net().Instantiate("Crate", Vector3(2, 0, 0), Quaternion());
  const int32_t doomedId = doomed->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*a_, mineId) && CopyOf(*b_, doomedId); }));

  network_->SetReachable(false);
  network_->CutLink(peers_[1]);
  ASSERT_TRUE(RunUntil([&] { return a_->recorder.Saw("away 2") && c_->recorder.Saw("away 2"); }));
  EXPECT_TRUE(b_->recorder.Saw("reconnecting"));
  EXPECT_EQ(network_->server().InactivePlayersOf("R"), std::vector<int32_t>{2});
  EXPECT_TRUE(a_->net().FindPlayer(2)->isInactive);
  EXPECT_TRUE(b_->net().InRoom()) << "the room and its objects stay while reconnecting";
  EXPECT_EQ(CopyOf(*b_, mineId), mine);

  // What happens meanwhile: a call (a chat line, say), a property, an object
  // made and one removed.
  CopyOf(*a_, mineId)->GetComponent<net::NetworkView>()->Rpc("Paint", net::RpcTarget::Others, std::string("hello"), 1);
  a_->net().SetRoomProperties(VariantDict{{"round", Variant(2)}});
  engine::GameObject* made = a_->net().Instantiate("Crate", Vector3(3, 0, 0), Quaternion());
  const int32_t madeId = made->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*c_, madeId) != nullptr; }));
  engine::GameObject* kept = CopyOf(*a_, mineId);
  ASSERT_TRUE(a_->net().Destroy(*doomed));
  Frames(200);  // 5 s in all
  EXPECT_EQ(CopyOf(*a_, mineId), kept) << "the away player's objects stay";
  EXPECT_EQ(kept->GetComponent<net::NetworkView>()->OwnerActor(), 2);
  network_->SetReachable(true);

  ASSERT_TRUE(RunUntil([&] { return b_->recorder.Saw("reconnected"); }, 400));
  const net::PeerId backAs = network_->lastPeerId();
  ASSERT_TRUE(RunUntil([&] { return !CopyOf(*b_, doomedId) && CopyOf(*b_, madeId); }));
  EXPECT_EQ(b_->net().LocalActor(), 2);
  EXPECT_FALSE(b_->net().IsMasterClient());
  EXPECT_TRUE(mine->GetComponent<net::NetworkView>()->IsMine());
  EXPECT_EQ(b_->net().CurrentRoom()->customProperties.Find("round")->GetOr<int32_t>(0), 2);
  EXPECT_EQ(b_->net().PlayerList().size(), 3u);
  EXPECT_FALSE(b_->recorder.Saw("left"));
  ASSERT_TRUE(RunUntil([&] { return a_->recorder.Saw("back 2") && c_->recorder.Saw("back 2"); }));
  EXPECT_TRUE(network_->server().InactivePlayersOf("R").empty());
  EXPECT_FALSE(a_->net().FindPlayer(2)->isInactive);
  EXPECT_FALSE(a_->recorder.Saw("player- 2"));

  // The missed call arrived once; the stream of its object goes on.
  EXPECT_EQ(ProbeOf(mine)->calls, std::vector<std::string>{"Paint hello 1 from 1"});
  ProbeOf(mine)->counter = 77;
  ASSERT_TRUE(RunUntil([&] { return ProbeOf(CopyOf(*a_, mineId))->counter == 77 && ProbeOf(CopyOf(*c_, mineId))->counter == 77; }));

  // Leaving while reconnecting gives the return up at once.
  network_->SetReachable(false);
  network_->CutLink(backAs);
  ASSERT_TRUE(RunUntil([&] { return b_->net().Reconnecting(); }, 5));
  EXPECT_TRUE(b_->net().LeaveRoom());
  Frames(2);
  EXPECT_FALSE(b_->net().Reconnecting());
  EXPECT_FALSE(b_->net().InRoom());
  EXPECT_EQ(b_->recorder.Count("left"), 1u);
}

// The client noticed the lost link first and greets again while the server
// still holds the old connection: the place is kept for it all the same.
TEST_F(RejoinTest, AReturnBeforeTheServerTimedTheOldConnectionOutFindsThePlaceKept) {
  SetUpNetwork(20);
  ThreeSignedIn();
  network_->CutLink(peers_[1], false);
  ASSERT_TRUE(RunUntil([&] { return b_->recorder.Saw("reconnected"); }, 200));
  EXPECT_EQ(b_->net().LocalActor(), 2);
  EXPECT_TRUE(b_->net().InRoom());
  EXPECT_FALSE(b_->recorder.Saw("left"));
  ASSERT_TRUE(RunUntil([&] { return a_->recorder.Saw("back 2") && c_->recorder.Saw("back 2"); }));
  EXPECT_TRUE(a_->recorder.Saw("away 2"));
  EXPECT_FALSE(a_->recorder.Saw("player- 2") || c_->recorder.Saw("player- 2"));
  EXPECT_EQ(a_->net().PlayerList().size(), 3u);
}

// What the server sent on the old connection after the link went and before
// it noticed (here: until the client greets again) reaches the client once it
// is back, in order, exactly once, before what happened after.
TEST_F(RejoinTest, EventsTheServerSentOnTheLostConnectionArriveExactlyOnceAfterTheReturn) {
  SetUpNetwork(20);
  ThreeSignedIn();
  engine::GameObject* mine = b_->net().Instantiate("Crate", Vector3(1, 0, 0), Quaternion());
  const int32_t mineId = mine->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*a_, mineId) && CopyOf(*c_, mineId); }));
  net::NetworkView* aCopy = CopyOf(*a_, mineId)->GetComponent<net::NetworkView>();
  aCopy->Rpc("Paint", net::RpcTarget::Others, std::string("before"), 1);
  Frames(5);
  // Sent just before the cut, still on its way when the link goes.
  aCopy->Rpc("Paint", net::RpcTarget::Others, std::string("in flight"), 2);
  network_->Pump();
  b_->net().settings().rejoinFirstRetrySeconds = 1;
  network_->CutLink(peers_[1], false);
  aCopy->Rpc("Paint", net::RpcTarget::Others, std::string("unnoticed"), 3);
  a_->net().SetRoomProperties(VariantDict{{"round", Variant(7)}});
  ASSERT_TRUE(RunUntil([&] { return b_->recorder.Saw("reconnected"); }, 300));
  aCopy->Rpc("Paint", net::RpcTarget::Others, std::string("after"), 4);
  Frames(20);
  EXPECT_EQ(ProbeOf(mine)->calls, (std::vector<std::string>{"Paint before 1 from 1", "Paint in flight 2 from 1",
                                                            "Paint unnoticed 3 from 1", "Paint after 4 from 1"}));
  EXPECT_EQ(b_->net().CurrentRoom()->customProperties.Find("round")->GetOr<int32_t>(0), 7);
  // Acknowledged as they arrive: a second cut sends nothing again.
  Frames(100);
  network_->CutLink(network_->lastPeerId(), false);
  ASSERT_TRUE(RunUntil([&] { return b_->recorder.Count("reconnected") == 2; }, 300));
  Frames(20);
  EXPECT_EQ(ProbeOf(mine)->calls.size(), 4u);
}

// What the client sent reliably on the connection that was lost and the server
// never handled (after the cut, before the client noticed) and what it sent
// while reconnecting reach the room once it is back, in order, exactly once.
TEST_F(RejoinTest, RequestsSentJustBeforeTheCutAndWhileAwayArriveExactlyOnceAfterTheReturn) {
  SetUpNetwork(20);
  ThreeSignedIn();
  engine::GameObject* mine = b_->net().Instantiate("Crate", Vector3(1, 0, 0), Quaternion());
  net::NetworkView* view = mine->GetComponent<net::NetworkView>();
  const int32_t mineId = view->ViewID();
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*a_, mineId) && CopyOf(*c_, mineId); }));
  view->Rpc("Paint", net::RpcTarget::Others, std::string("before"), 1);
  Frames(5);

  network_->SetReachable(false);
  network_->CutLink(peers_[1]);
  // The link is gone but b has not noticed yet: these never reach the server.
  view->Rpc("Paint", net::RpcTarget::Others, std::string("cut"), 2);
  b_->net().SetLocalPlayerProperties(VariantDict{{"score", Variant(5)}});
  ASSERT_TRUE(RunUntil([&] { return b_->net().Reconnecting(); }, 5));
  view->Rpc("Paint", net::RpcTarget::Others, std::string("away"), 3);
  Frames(100);
  network_->SetReachable(true);
  ASSERT_TRUE(RunUntil([&] { return b_->recorder.Saw("reconnected"); }, 400));
  view->Rpc("Paint", net::RpcTarget::Others, std::string("back"), 4);
  Frames(20);

  const std::vector<std::string> expected = {"Paint before 1 from 2", "Paint cut 2 from 2", "Paint away 3 from 2",
                                             "Paint back 4 from 2"};
  for (Client* other : {a_, c_}) {
    EXPECT_EQ(ProbeOf(CopyOf(*other, mineId))->calls, expected);
    const core::Variant* score = other->net().FindPlayer(2)->customProperties.Find("score");
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->GetOr<int32_t>(0), 5);
  }
  // A second cut right after: nothing already handled is sent again.
  network_->SetReachable(false);
  network_->CutLink(network_->lastPeerId());
  ASSERT_TRUE(RunUntil([&] { return b_->net().Reconnecting(); }, 5));
  network_->SetReachable(true);
  ASSERT_TRUE(RunUntil([&] { return b_->recorder.Count("reconnected") == 2; }, 400));
  Frames(20);
  EXPECT_EQ(ProbeOf(CopyOf(*a_, mineId))->calls, expected);
}

// Kept requests are bounded: the server's acknowledgements let them go, and
// beyond the client's limit the oldest go (then lost with a cut, and said so).
TEST_F(RejoinTest, KeptRequestsGoOnceAcknowledgedAndStayWithinTheirLimit) {
  SetUpNetwork(20);
  ThreeSignedIn();
  engine::GameObject* mine = b_->net().Instantiate("Crate", Vector3(1, 0, 0), Quaternion());
  net::NetworkView* view = mine->GetComponent<net::NetworkView>();
  const int32_t mineId = view->ViewID();
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*a_, mineId) != nullptr; }));
  for (int i = 0; i < 30; ++i) view->Rpc("Paint", net::RpcTarget::Others, std::string("x"), i);
  EXPECT_GE(b_->net().UnacknowledgedRequests(), 30u);
  ASSERT_TRUE(RunUntil([&] { return b_->net().UnacknowledgedRequests() == 0; }, 100)) << "acknowledged within a second or so";
  EXPECT_EQ(a_->net().UnacknowledgedRequests(), 0u) << "a client that sends nothing keeps nothing";

  b_->net().settings().maxUnacknowledgedRequests = 3;
  network_->SetReachable(false);
  network_->CutLink(peers_[1]);
  for (int i = 0; i < 5; ++i) view->Rpc("Paint", net::RpcTarget::Others, std::string("cut"), i);
  EXPECT_EQ(b_->net().UnacknowledgedRequests(), 3u);
  ASSERT_TRUE(RunUntil([&] { return b_->net().Reconnecting(); }, 5));
  network_->SetReachable(true);
  ASSERT_TRUE(RunUntil([&] { return b_->recorder.Saw("reconnected"); }, 400));
  Frames(20);
  std::vector<std::string> calls = ProbeOf(CopyOf(*a_, mineId))->calls;
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"Paint cut 2 from 2", "Paint cut 3 from 2", "Paint cut 4 from 2"}));
  EXPECT_EQ(calls.size(), 33u);
  EXPECT_TRUE(log_->Contains("2 request(s) sent before the connection was lost"));
}

TEST_F(RejoinTest, EventsKeptForAReturnStayWithinTheServersLimit) {
  SetUpNetwork(20, [](net::ServerSettings& s) { s.maxUnacknowledgedEvents = 2; });
  ThreeSignedIn();
  engine::GameObject* mine = b_->net().Instantiate("Crate", Vector3(1, 0, 0), Quaternion());
  const int32_t mineId = mine->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*a_, mineId) != nullptr; }));
  Frames(100);  // what b got so far is acknowledged
  network_->CutLink(peers_[1], false);
  net::NetworkView* aCopy = CopyOf(*a_, mineId)->GetComponent<net::NetworkView>();
  for (int i = 0; i < 4; ++i) aCopy->Rpc("Paint", net::RpcTarget::Others, std::string("lost"), i);
  ASSERT_TRUE(RunUntil([&] { return b_->recorder.Saw("reconnected"); }, 300));
  Frames(20);
  EXPECT_EQ(ProbeOf(mine)->calls, (std::vector<std::string>{"Paint lost 2 from 1", "Paint lost 3 from 1"}));
  EXPECT_TRUE(log_->Contains("2 event(s) sent before its connection was lost were beyond the 2 kept"));
}

TEST_F(RejoinTest, APlayerJoiningWhileAnotherIsAwaySeesItAwayAndThenBack) {
  SetUpNetwork(20);
  ThreeSignedIn();
  b_->net().settings().rejoinFirstRetrySeconds = 4;  // d joins before b tries again
  network_->CutLink(peers_[1]);
  ASSERT_TRUE(RunUntil([&] { return a_->recorder.Saw("away 2"); }, 5));
  Client& d = AddClient("d");
  d.net().SetAuthValues(AuthOf("d", "token-of-d"));
  LoadGame(d);
  Connect(d);
  JoinRoom(d, "R");
  ASSERT_TRUE(RunUntil([&] { return d.recorder.Saw("away 2"); }, 20));
  EXPECT_TRUE(d.net().FindPlayer(2)->isInactive);
  ASSERT_TRUE(RunUntil([&] { return d.recorder.Saw("back 2"); }, 400));
  EXPECT_FALSE(d.net().FindPlayer(2)->isInactive);
}

TEST_F(RejoinTest, APlayerAwayLongerThanTheGracePeriodLeavesForEveryoneAndEndsInTheLobby) {
  SetUpNetwork(2);
  ThreeSignedIn();
  engine::GameObject* mine = b_->net().Instantiate("Crate", Vector3(), Quaternion());
  const int32_t mineId = mine->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*a_, mineId) != nullptr; }));
  CutFor(1, 3);  // the server gives up on it after 2 s; it tries again at 3 s
  EXPECT_TRUE(a_->recorder.Saw("away 2"));
  EXPECT_TRUE(a_->recorder.Saw("player- 2") && c_->recorder.Saw("player- 2"));
  EXPECT_EQ(CopyOf(*a_, mineId), nullptr) << "its objects went with it";
  ASSERT_TRUE(RunUntil([&] { return b_->recorder.Saw("left"); }, 400));
  EXPECT_FALSE(b_->recorder.Saw("reconnected"));
  EXPECT_TRUE(b_->recorder.Saw("disconnected: connection lost")) << fmt::format("{}", fmt::join(b_->recorder.events, ", "));
  EXPECT_FALSE(b_->net().InRoom());
  EXPECT_EQ(a_->net().PlayerList().size(), 2u);

  // With the server out of reach the client gives up when its own period ends.
  c_->net().settings().rejoinGraceSeconds = 1;
  network_->SetReachable(false);
  network_->CutLink(peers_[2]);
  ASSERT_TRUE(RunUntil([&] { return c_->recorder.Saw("left"); }, 100));
  EXPECT_TRUE(c_->recorder.Saw("reconnecting"));
  EXPECT_FALSE(c_->net().Reconnecting());
}

TEST_F(RejoinTest, AGoodbyeLeavesAtOnceAndNoOtherPlayerMayTakeTheKeptPlace) {
  SetUpNetwork(20);
  ThreeSignedIn();
  // A player who disconnects on purpose leaves at once.
  c_->net().Disconnect();
  ASSERT_TRUE(RunUntil([&] { return a_->recorder.Saw("player- 3"); }, 5));
  EXPECT_FALSE(a_->recorder.Saw("away 3"));

  network_->CutLink(peers_[1]);
  ASSERT_TRUE(RunUntil([&] { return a_->recorder.Saw("away 2"); }));
  network_->SetReachable(false);  // b stays away
  struct Case {
    const char* what;
    std::string player, token;
    bool greeted;
  };
  for (const Case& t : {Case{"b's name with another player's token", "b", "token-of-m", false},
                        Case{"another player's own valid token", "m", "token-of-m", true}}) {
    SCOPED_TRACE(t.what);
    network_->SetReachable(true);
    RawClient raw(*network_);
    network_->SetReachable(false);
    net::msg::Hello hello;
    hello.nickname = "m";
    hello.auth = AuthOf(t.player, t.token);
    raw.Send(hello);
    raw.Send(net::msg::RejoinRoom{"R", 2});
    network_->Pump();
    net::msg::Welcome welcome;
    EXPECT_EQ(raw.Last(welcome), t.greeted);
    net::msg::RoomRejoined rejoined;
    EXPECT_FALSE(raw.Last(rejoined));
    if (t.greeted) {
      net::msg::RoomRefused refused;
      ASSERT_TRUE(raw.Last(refused));
      EXPECT_EQ(refused.error, net::RoomError::InvalidRequest);
    } else {
      EXPECT_EQ(raw.cause(), net::DisconnectCause::AuthenticationFailed);
    }
    EXPECT_EQ(network_->server().InactivePlayersOf("R"), std::vector<int32_t>{2}) << "the place is still b's";
  }
  EXPECT_FALSE(a_->recorder.Saw("player- 2"));
}

TEST_F(RejoinTest, TheMasterCutMidGameHandsTheRoleOnAtOnceAndComesBackAsAClient) {
  SetUpNetwork(20);
  ThreeSignedIn();
  network_->SetReachable(false);
  network_->CutLink(peers_[0]);
  ASSERT_TRUE(RunUntil([&] { return b_->recorder.Saw("away 1"); }, 5));
  EXPECT_TRUE(b_->net().IsMasterClient()) << "the room does not wait for the master";
  EXPECT_EQ(c_->net().MasterClient()->actorNumber, 2);
  EXPECT_EQ(network_->server().MasterOf("R"), 2);
  // The new master makes room objects meanwhile.
  engine::GameObject* door = b_->net().InstantiateRoomObject("Crate", Vector3(), Quaternion());
  ASSERT_NE(door, nullptr);
  const int32_t doorId = door->GetComponent<net::NetworkView>()->ViewID();
  Frames(100);
  network_->SetReachable(true);
  ASSERT_TRUE(RunUntil([&] { return a_->recorder.Saw("reconnected") && CopyOf(*a_, doorId); }, 400));
  EXPECT_EQ(a_->net().LocalActor(), 1);
  EXPECT_FALSE(a_->net().IsMasterClient());
  EXPECT_EQ(a_->net().MasterClient()->actorNumber, 2);
  EXPECT_EQ(network_->server().MasterOf("R"), 2);
  EXPECT_FALSE(CopyOf(*a_, doorId)->GetComponent<net::NetworkView>()->IsMine());
}

}  // namespace
}  // namespace nettest
