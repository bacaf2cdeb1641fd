// The server's rules, driven message by message through raw connections.
#include <gtest/gtest.h>

#include "platform/core/Log.h"
#include "integration_net/RawClient.h"
#include "platform/net/InProcessNetwork.h"

namespace {

using namespace platform;
using core::Variant;
using core::VariantDict;
using nettest::RawClient;

class ServerTest : public ::testing::Test {
 protected:
  void Make(net::ServerSettings settings) {
    network_ = std::make_unique<net::InProcessNetwork>(std::move(settings));
    network_->log().SetStderr(false);
    network_->log().AddSink(log_);
    network_->SetPumpOnClientFlush(false);
  }
  void SetUp() override { Make({}); }
  std::unique_ptr<RawClient> Greeted(const char* name) {
    auto c = std::make_unique<RawClient>(*network_);
    c->Greet(name);
    network_->Pump();
    return c;
  }
  void Pump() { network_->Pump(); }
  net::NetServer& server() { return network_->server(); }

  std::unique_ptr<net::InProcessNetwork> network_;
  std::shared_ptr<core::CaptureSink> log_ = std::make_shared<core::CaptureSink>();
};

TEST_F(ServerTest, RoomLimitsAreSettings) {
  net::ServerSettings s;
  s.maxRooms = 1;
  s.maxPlayersPerRoom = 2;
  s.maxRoomNameBytes = 8;
  s.maxPropertiesBytes = 64;
  Make(s);
  auto a = Greeted("a");
  auto b = Greeted("b");
  auto c = Greeted("c");
  net::RoomOptions big;
  big.customProperties.Set("blob", Variant(std::string(100, 'x')));
  struct Case {
    const char* what;
    RawClient* who;
    net::msg::CreateRoom request;
    net::RoomError error;
  };
  Case refused[] = {
      {"long name", b.get(), {"a-long-room-name", {}}, net::RoomError::InvalidRequest},
      {"big properties", b.get(), {"R2", big}, net::RoomError::InvalidRequest},
  };
  for (Case& r : refused) {
    SCOPED_TRACE(r.what);
    r.who->Send(r.request);
    Pump();
    net::msg::RoomRefused answer;
    ASSERT_TRUE(r.who->Last(answer));
    EXPECT_EQ(answer.error, r.error);
  }
  net::RoomOptions ten;
  ten.maxPlayers = 10;
  a->Send(net::msg::CreateRoom{"R", ten});
  Pump();
  net::msg::RoomJoined joined;
  ASSERT_TRUE(a->Last(joined));
  EXPECT_EQ(joined.options.maxPlayers, 2) << "capped by the server";

  b->Send(net::msg::CreateRoom{"R3", {}});
  Pump();
  net::msg::RoomRefused tooMany;
  ASSERT_TRUE(b->Last(tooMany));
  EXPECT_EQ(tooMany.error, net::RoomError::TooManyRooms);

  b->Send(net::msg::JoinRoom{"R"});
  c->Send(net::msg::JoinRoom{"R"});
  Pump();
  net::msg::RoomRefused full;
  ASSERT_TRUE(c->Last(full));
  EXPECT_EQ(full.error, net::RoomError::RoomFull);
  EXPECT_EQ(server().PlayersOf("R"), (std::vector<int32_t>{1, 2}));

  // A property update that would make the room's properties too large is refused whole.
  a->Send(net::msg::SetRoomProperties{VariantDict{{"ok", Variant(1)}, {"blob", Variant(std::string(100, 'y'))}}});
  a->Send(net::msg::SetRoomProperties{VariantDict{{"small", Variant(2)}}});
  Pump();
  net::msg::RoomPropertiesChanged changed;
  ASSERT_TRUE(b->Last(changed));
  EXPECT_EQ(changed.changes, (VariantDict{{"small", Variant(2)}}));
  EXPECT_TRUE(log_->Contains("room properties update refused"));
}

TEST_F(ServerTest, TheFirstMessageMustBeTheGreetingAndAFullServerRefusesMore) {
  net::ServerSettings s;
  s.maxClients = 1;
  Make(s);
  RawClient rude(*network_);
  rude.Send(net::msg::JoinLobby{});
  Pump();
  EXPECT_TRUE(rude.Closed());
  EXPECT_EQ(rude.cause(), net::DisconnectCause::ProtocolError);
  EXPECT_TRUE(log_->Contains("JoinLobby before the greeting"));

  auto first = Greeted("first");
  auto second = Greeted("second");
  EXPECT_TRUE(second->Closed());
  EXPECT_EQ(second->cause(), net::DisconnectCause::ServerFull);
  EXPECT_FALSE(first->Closed());
  EXPECT_EQ(server().clientCount(), 1u);
}

TEST_F(ServerTest, AConnectionThatNeverGreetsIsClosedAfterTheTimeout) {
  RawClient silent(*network_);
  Pump();
  network_->Advance(5);
  Pump();
  EXPECT_FALSE(silent.Closed());
  network_->Advance(6);
  Pump();
  EXPECT_TRUE(silent.Closed());
  EXPECT_TRUE(log_->Contains("no greeting within 10 seconds"));
}

TEST_F(ServerTest, NicknamesAreCutAtTheLimitWithoutSplittingACharacter) {
  net::ServerSettings s;
  s.maxNicknameBytes = 3;
  Make(s);
  auto a = Greeted("ab\xc3\xa9z");  // "abéz": the limit falls inside "é"
  a->Send(net::msg::CreateRoom{"R", {}});
  Pump();
  net::msg::RoomJoined joined;
  ASSERT_TRUE(a->Last(joined));
  EXPECT_EQ(joined.players[0].nickname, "ab");
}

TEST_F(ServerTest, PropertyUpdatesMergeRemoveWithNullAndTouchOnlyTheSendersPlayer) {
  auto a = Greeted("a");
  auto b = Greeted("b");
  a->Send(net::msg::CreateRoom{"R", {}});
  Pump();
  b->Send(net::msg::SetPlayerProperties{VariantDict{{"PlayerSkin", Variant("Red")}}});  // outside a room: kept
  b->Send(net::msg::JoinRoom{"R"});
  Pump();
  net::msg::PlayerJoined joined;
  ASSERT_TRUE(a->Last(joined));
  EXPECT_EQ(joined.player.properties, (VariantDict{{"PlayerSkin", Variant("Red")}}));

  b->Send(net::msg::SetPlayerProperties{VariantDict{{"PlayerSkin", Variant()}, {"IsCreator", Variant(false)}}});
  Pump();
  net::msg::PlayerPropertiesChanged changed;
  ASSERT_TRUE(a->Last(changed));
  EXPECT_EQ(changed.actorNumber, 2);

  auto late = Greeted("late");
  late->Send(net::msg::JoinRoom{"R"});
  Pump();
  net::msg::RoomJoined seen;
  ASSERT_TRUE(late->Last(seen));
  EXPECT_EQ(seen.players[1].properties, (VariantDict{{"IsCreator", Variant(false)}}));
}

TEST_F(ServerTest, StreamsFromAClientThatDoesNotControlTheViewAreDropped) {
  auto a = Greeted("a");
  auto b = Greeted("b");
  auto c = Greeted("c");
  a->Send(net::msg::CreateRoom{"R", {}});
  Pump();
  b->Send(net::msg::JoinRoom{"R"});
  c->Send(net::msg::JoinRoom{"R"});
  Pump();
  const int32_t id = 1 * net::kViewIdsPerActor + 1;
  a->Send(net::msg::Instantiate{{"Crate", {}, {}, 0, false, {id}, {0}, Variant()}});
  Pump();
  size_t before = c->Received().size();
  b->Send(net::msg::Stream{{{id, {Variant(1)}}, {1, {Variant(2)}}}});  // a's object and a room view
  Pump();
  EXPECT_EQ(c->Received().size(), before);

  a->Send(net::msg::Stream{{{id, {Variant(3)}}, {1, {Variant(4)}}}});
  Pump();
  net::msg::StreamEvent event;
  ASSERT_TRUE(c->Last(event));
  EXPECT_EQ(event.sender, 1);
  ASSERT_EQ(event.entries.size(), 2u);
  EXPECT_EQ(event.entries[0].values, (core::VariantList{Variant(3)}));
}

TEST_F(ServerTest, BufferedCallsAreBoundedAndGoWithTheirObject) {
  net::ServerSettings s;
  s.maxBufferedCallsPerRoom = 2;
  Make(s);
  auto a = Greeted("a");
  a->Send(net::msg::CreateRoom{"R", {}});
  Pump();
  const int32_t id = net::kViewIdsPerActor + 1;
  a->Send(net::msg::Instantiate{{"Crate", {}, {}, 0, false, {id}, {0}, Variant()}});
  for (int i = 0; i < 3; ++i) a->Send(net::msg::Rpc{id, "Paint", net::RpcTarget::AllBuffered, 0, {Variant(i)}});
  Pump();
  EXPECT_EQ(server().BufferedCallCountOf("R"), 2u);
  EXPECT_TRUE(log_->Contains("delivered but not kept"));
  a->Send(net::msg::Destroy{id});
  Pump();
  EXPECT_EQ(server().BufferedCallCountOf("R"), 0u);
  EXPECT_EQ(server().ObjectCountOf("R"), 0u);
}

TEST_F(ServerTest, CountsOfPlayersAndRoomsReachClientsOutsideRoomsAtMostOncePerInterval) {
  auto watcher = Greeted("watcher");
  watcher->Send(net::msg::JoinLobby{});
  Pump();
  net::msg::AppStats stats;
  ASSERT_TRUE(watcher->Last(stats));
  EXPECT_EQ(stats.players, 1);

  auto a = Greeted("a");  // within the same second: no new count yet
  a->Send(net::msg::CreateRoom{"R", {}});
  Pump();
  ASSERT_TRUE(watcher->Last(stats));
  EXPECT_EQ(stats.players, 1);

  network_->Advance(1.0);
  Pump();
  ASSERT_TRUE(watcher->Last(stats));
  EXPECT_EQ(stats.players, 2);
  EXPECT_EQ(stats.rooms, 1);
}

}  // namespace
