// The server's rules, driven message by message through raw connections.
#include <gtest/gtest.h>

#include <array>

#include "platform/core/Log.h"
#include "integration_net/RawClient.h"
#include "platform/net/InProcessNetwork.h"

namespace {

using namespace platform;
using core::Variant;
using core::VariantDict;
using nettest::RawClient;

// Each test sends through RawClient and then calls Pump, because Make turns off pumping on client
// flush. Several messages sent before one Pump therefore reach the server in the same step, and
// nothing can be asserted about a request until that Pump has run.
class ServerTest : public ::testing::Test {
 protected:
  // Replaces the network and the server in it, so a test with its own settings calls this before
  // it creates a client. SetUp has already built one with the defaults.
  void Make(net::ServerSettings settings) {
    network_ = std::make_unique<net::InProcessNetwork>(std::move(settings));
    network_->log().SetStderr(false);
    network_->log().AddSink(log_);
    network_->SetPumpOnClientFlush(false);
  }
  void SetUp() override { Make({}); }
  // Pumps once, so the greeting has been answered on return. The answer may be a refusal: on a
  // full server the returned client is already closed.
  std::unique_ptr<RawClient> Greeted(const char* name) {
    auto c = std::make_unique<RawClient>(*network_);
    c->Greet(name);
    network_->Pump();
    return c;
  }
  void Pump() { network_->Pump(); }
  net::NetServer& server() { return network_->server(); }
  // Actors 1, 2 and 3 in room "R", which the first created.
  std::array<std::unique_ptr<RawClient>, 3> ThreeInRoom() {
    // A braced initializer list is evaluated left to right, so the three greet in the order a, b,
    // c.
    std::array<std::unique_ptr<RawClient>, 3> in{Greeted("a"), Greeted("b"), Greeted("c")};
    in[0]->Send(net::msg::CreateRoom{"R", {}});
    // The room has to exist before the two join requests are sent.
    Pump();
    in[1]->Send(net::msg::JoinRoom{"R"});
    in[2]->Send(net::msg::JoinRoom{"R"});
    Pump();
    return in;
  }

  std::unique_ptr<net::InProcessNetwork> network_;
  // The one sink is added to the log of each network Make builds, so Contains searches what was
  // logged since the test began.
  std::shared_ptr<core::CaptureSink> log_ = std::make_shared<core::CaptureSink>();
};

TEST_F(ServerTest, RoomLimitsAreSettings) {
  net::ServerSettings s;
  s.maxRooms = 1;
  s.maxPlayersPerRoom = 2;
  // "a-long-room-name" is 16 bytes and is refused, while "R", "R2" and "R3" stay within the 8.
  s.maxRoomNameBytes = 8;
  s.maxPropertiesBytes = 64;
  Make(s);
  auto a = Greeted("a");
  auto b = Greeted("b");
  auto c = Greeted("c");
  net::RoomOptions big;
  // The value alone is 100 bytes, past the limit of 64 whatever its encoding adds.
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
  // No room exists yet, so neither refusal can come from maxRooms. A refused request must not use
  // up the single room either, or the creation of "R" below would fail.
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

  // "R" already fills maxRooms = 1. The name and the options are valid, which leaves the room
  // count as the only reason to refuse.
  b->Send(net::msg::CreateRoom{"R3", {}});
  Pump();
  net::msg::RoomRefused tooMany;
  ASSERT_TRUE(b->Last(tooMany));
  EXPECT_EQ(tooMany.error, net::RoomError::TooManyRooms);

  // a holds the first of the two places and b takes the second, so c is the one that finds the
  // room full. An earlier refused creation does not keep b from joining.
  b->Send(net::msg::JoinRoom{"R"});
  c->Send(net::msg::JoinRoom{"R"});
  Pump();
  net::msg::RoomRefused full;
  ASSERT_TRUE(c->Last(full));
  EXPECT_EQ(full.error, net::RoomError::RoomFull);
  EXPECT_EQ(server().PlayersOf("R"), (std::vector<int32_t>{1, 2}));

  // A property update that would make the room's properties too large is refused whole.
  a->Send(net::msg::SetRoomProperties{VariantDict{{"ok", Variant(1)}, {"blob", Variant(std::string(100, 'y'))}}});
  // Sent in the same step as the refused update, this one still goes through: a refusal neither
  // closes the sender nor blocks its later updates.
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

  // The connection closed above does not count towards maxClients = 1, so the only place is still
  // free for this client.
  auto first = Greeted("first");
  auto second = Greeted("second");
  EXPECT_TRUE(second->Closed());
  EXPECT_EQ(second->cause(), net::DisconnectCause::ServerFull);
  EXPECT_FALSE(first->Closed());
  EXPECT_EQ(server().clientCount(), 1u);
}

TEST_F(ServerTest, AConnectionThatNeverGreetsIsClosedAfterTheTimeout) {
  RawClient silent(*network_);
  // Lets the server meet the connection before the clock moves.
  Pump();
  network_->Advance(5);
  Pump();
  EXPECT_FALSE(silent.Closed());
  // 5 + 6 = 11 seconds in all, past the limit of 10. The check before it, at 5 seconds, shows that
  // the connection is not closed early.
  network_->Advance(6);
  Pump();
  EXPECT_TRUE(silent.Closed());
  EXPECT_TRUE(log_->Contains("no greeting within 10 seconds"));
}

TEST_F(ServerTest, NicknamesAreCutAtTheLimitWithoutSplittingACharacter) {
  net::ServerSettings s;
  s.maxNicknameBytes = 3;
  Make(s);
  // The bytes are a, b, C3, A9, z. A plain cut at 3 would keep the lone C3, so the cut falls back
  // to 2 bytes. The escape \xa9 ends before z because z is no hex digit; a letter from a to f
  // there would be read as part of it.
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

  // An empty Variant stands for null and removes its key, while the other key is added. The
  // message carries no actor number, so the server has to take the player from the connection,
  // which gives the 2 expected below.
  b->Send(net::msg::SetPlayerProperties{VariantDict{{"PlayerSkin", Variant()}, {"IsCreator", Variant(false)}}});
  Pump();
  net::msg::PlayerPropertiesChanged changed;
  ASSERT_TRUE(a->Last(changed));
  EXPECT_EQ(changed.actorNumber, 2);

  // A newcomer is sent the state the server stores, so this checks the merged result and not just
  // the change passed on to a. The exact comparison also shows that PlayerSkin is gone rather than
  // kept with a null value.
  auto late = Greeted("late");
  late->Send(net::msg::JoinRoom{"R"});
  Pump();
  net::msg::RoomJoined seen;
  ASSERT_TRUE(late->Last(seen));
  EXPECT_EQ(seen.players[1].properties, (VariantDict{{"IsCreator", Variant(false)}}));
}

TEST_F(ServerTest, StreamsFromAClientThatDoesNotControlTheViewAreDropped) {
  auto [a, b, c] = ThreeInRoom();
  // Actor n's view ids start at n * kViewIdsPerActor, so this one belongs to actor 1. The small id
  // 1, used below, is a view of the room itself.
  const int32_t id = 1 * net::kViewIdsPerActor + 1;
  a->Send(net::msg::Instantiate{{"Crate", {}, {}, 0, false, {id}, {0}, Variant()}});
  Pump();
  size_t before = c->Received().size();
  // Both entries are refused, and then no event goes out at all, not even an empty one: c's
  // message count must stay the same.
  b->Send(net::msg::Stream{{{id, {Variant(1)}}, {1, {Variant(2)}}}});  // a's object and a room view
  Pump();
  EXPECT_EQ(c->Received().size(), before);

  // The same two views sent by a, who owns the crate and controls the room's view as its creator.
  // Both entries pass, so the drop above depended on the sender.
  a->Send(net::msg::Stream{{{id, {Variant(3)}}, {1, {Variant(4)}}}});
  Pump();
  net::msg::StreamEvent event;
  ASSERT_TRUE(c->Last(event));
  EXPECT_EQ(event.sender, 1);
  ASSERT_EQ(event.entries.size(), 2u);
  EXPECT_EQ(event.entries[0].values, (core::VariantList{Variant(3)}));
}

// The server leaves out an entry it refuses, and the entries after it still
// reach the room under their own view ids and with their own values.
TEST_F(ServerTest, AStreamEntryRefusedInTheMiddleLeavesTheOthersOnTheirOwnViews) {
  auto [a, b, c] = ThreeInRoom();
  const int32_t first = net::kViewIdsPerActor + 1, second = net::kViewIdsPerActor + 7;
  const int32_t ofB = 2 * net::kViewIdsPerActor + 1;
  a->Send(net::msg::Instantiate{{"Crate", {}, {}, 0, false, {first}, {0}, Variant()}});
  a->Send(net::msg::Instantiate{{"Crate", {}, {}, 0, false, {second}, {0}, Variant()}});
  b->Send(net::msg::Instantiate{{"Crate", {}, {}, 0, false, {ofB}, {0}, Variant()}});
  Pump();
  // The values 1, 2, 3 tell the entries apart. Leaving out ofB must drop its id and its value
  // together: if only the id went, the view second would arrive with 2 instead of 3.
  a->Send(net::msg::Stream{{{first, {Variant(1)}}, {ofB, {Variant(2)}}, {second, {Variant(3)}}}});
  Pump();
  net::msg::StreamEvent event;
  ASSERT_TRUE(c->Last(event));
  ASSERT_EQ(event.entries.size(), 2u);
  EXPECT_EQ(event.entries[0].viewId, first);
  EXPECT_EQ(event.entries[0].values, (core::VariantList{Variant(1)}));
  EXPECT_EQ(event.entries[1].viewId, second);
  EXPECT_EQ(event.entries[1].values, (core::VariantList{Variant(3)}));
  EXPECT_TRUE(log_->Contains("not its controller"));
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
  // Calls 0 and 1 fill the bound of 2. Call 2 still goes out to the room but is not stored for
  // later joiners.
  for (int i = 0; i < 3; ++i) a->Send(net::msg::Rpc{id, "Paint", net::RpcTarget::AllBuffered, 0, {Variant(i)}});
  Pump();
  EXPECT_EQ(server().BufferedCallCountOf("R"), 2u);
  EXPECT_TRUE(log_->Contains("delivered but not kept"));
  // The calls were made on this object's view, so removing the object has to empty the buffer too,
  // or a later joiner would get calls for a view that is gone.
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
  // Last still finds the earlier AppStats, so the unchanged 1 means that no newer count has
  // arrived, although two clients are connected by now.
  ASSERT_TRUE(watcher->Last(stats));
  EXPECT_EQ(stats.players, 1);

  // A full interval has passed, so the next Pump sends the counts: watcher and a make 2 players,
  // and "R" is 1 room.
  network_->Advance(1.0);
  Pump();
  ASSERT_TRUE(watcher->Last(stats));
  EXPECT_EQ(stats.players, 2);
  EXPECT_EQ(stats.rooms, 1);
}

TEST_F(ServerTest, ConnectionsThatHaveNotGreetedAreLimitedPerAddressAndInAll) {
  net::ServerSettings s;
  s.maxPendingPerAddress = 3;
  s.maxPendingTotal = 5;
  Make(s);
  std::vector<std::unique_ptr<RawClient>> attacker;
  // Only the port differs, from 4000 to 4003, and the limit goes by the part before the colon. The
  // fourth connection exceeds the 3 allowed and is itself refused; the three already waiting keep
  // their places.
  for (int i = 0; i < 4; ++i) attacker.push_back(std::make_unique<RawClient>(*network_, "10.0.0.1:" + std::to_string(4000 + i)));
  Pump();
  EXPECT_TRUE(attacker[3]->Closed()) << "beyond the limit of its address";
  EXPECT_EQ(attacker[3]->cause(), net::DisconnectCause::ServerFull);
  EXPECT_TRUE(log_->Contains("3 connections from 10.0.0.1 have not greeted yet (the limit per address)"));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(attacker[i]->Closed());

  // 3 + 2 = 5 connections now wait, exactly maxPendingTotal, with neither address over its own
  // limit.
  RawClient other1(*network_, "10.0.0.2:1"), other2(*network_, "10.0.0.2:2");
  Pump();
  EXPECT_FALSE(other2.Closed());
  // All five waiting places are taken: a newcomer from a third address takes
  // the place of the oldest connection of the address that holds the most.
  RawClient honest(*network_, "10.0.0.3:1");
  Pump();
  EXPECT_FALSE(honest.Closed());
  EXPECT_TRUE(attacker[0]->Closed());
  EXPECT_EQ(attacker[0]->cause(), net::DisconnectCause::ServerFull);
  EXPECT_FALSE(attacker[1]->Closed());
  // The greeting ends the wait, so this connection no longer counts as pending and its place is
  // free again.
  honest.Greet("honest");
  Pump();
  net::msg::Welcome welcome;
  EXPECT_TRUE(honest.Last(welcome));
  // Between addresses that hold as many, the newcomer is the one refused.
  RawClient fourth(*network_, "10.0.0.4:1");
  Pump();
  RawClient fifth(*network_, "10.0.0.2:3");
  Pump();
  EXPECT_FALSE(fourth.Closed()) << "took a place of 10.0.0.1, which held 2";
  EXPECT_TRUE(fifth.Closed()) << "10.0.0.2 holds 2, no more than anyone";
  EXPECT_TRUE(log_->Contains("5 connections have not greeted yet (the limit of the server)"));
}

TEST_F(ServerTest, BufferedCallsAreBoundedInBytesPerRoomAndPerSender) {
  net::ServerSettings s;
  s.maxBufferedBytesPerSender = 2000;
  s.maxBufferedBytesPerRoom = 3000;
  Make(s);
  auto a = Greeted("a");
  auto b = Greeted("b");
  a->Send(net::msg::CreateRoom{"R", {}});
  Pump();
  b->Send(net::msg::JoinRoom{"R"});
  Pump();
  const std::string text(900, 'x');  // a call of a little over 900 bytes
  // Pumps after every call, so each one is counted against the limits before the next is sent.
  auto buffer = [&](RawClient& who) {
    who.Send(net::msg::Rpc{1, "Note", net::RpcTarget::OthersBuffered, 0, {Variant(text)}});
    Pump();
  };
  // Two calls come to a little over 1,800 bytes. A third would make more than 2,700, past the
  // sender's 2,000, so a keeps 2.
  for (int i = 0; i < 3; ++i) buffer(*a);
  EXPECT_EQ(server().BufferedCallCountOf("R"), 2u);
  EXPECT_TRUE(log_->Contains("the room keeps 2000 bytes of one player's calls"));
  // b's first call brings the room to about 2,700 bytes and is kept. Its second would make about
  // 3,600, past the room's 3,000, though b alone is still under its own 2,000.
  buffer(*b);
  buffer(*b);
  EXPECT_EQ(server().BufferedCallCountOf("R"), 3u);
  EXPECT_TRUE(log_->Contains("the room keeps 3000 bytes of calls"));
  EXPECT_EQ(a->All<net::msg::RpcEvent>().size(), 2u) << "refused calls are still delivered";
  // A leaver's calls go with it, and so does its share of the bytes.
  a->Send(net::msg::LeaveRoom{});
  Pump();
  EXPECT_EQ(server().BufferedCallCountOf("R"), 1u);
  // With a's share released the room holds only b's one call, so the kind of call refused before
  // now fits.
  buffer(*b);
  EXPECT_EQ(server().BufferedCallCountOf("R"), 2u);
}

// What a joiner has not read yet stands for a connection's backlog here.
TEST_F(ServerTest, ALateJoinersCopyOfTheRoomIsPacedByWhatWaitsForItAndKeepsItsOrder) {
  net::ServerSettings s;
  s.joinPacingBytes = 4000;
  Make(s);
  auto a = Greeted("a");
  a->Send(net::msg::CreateRoom{"R", {}});
  Pump();
  const std::string text(900, 'x');
  // Ten calls of over 900 bytes make more than 9,000, over twice the pacing limit, so the copy
  // cannot go out in one part.
  for (int i = 0; i < 10; ++i)
    a->Send(net::msg::Rpc{1, "Note" + std::to_string(i), net::RpcTarget::OthersBuffered, 0, {Variant(text)}});
  Pump();
  RawClient joiner(*network_);
  joiner.Greet("joiner");
  joiner.Send(net::msg::JoinRoom{"R"});
  Pump();
  Pump();  // the joiner reads nothing: nothing more goes to it
  // Sent while the joiner's copy is unfinished. It has to wait behind the rest of the copy, or the
  // joiner would see it before older calls.
  a->Send(net::msg::Rpc{1, "Live", net::RpcTarget::Others, 0, {}});
  Pump();
  // Four calls stay under 4,000 bytes and the fifth passes it, hence the upper bound of 5.
  size_t firstPart = joiner.All<net::msg::RpcEvent>().size();
  EXPECT_GE(firstPart, 1u);
  EXPECT_LE(firstPart, 5u) << "at most what fits in 4,000 bytes, and one call more";
  // Each read takes what waits for the joiner, which lets the next Pump send more. Twenty rounds
  // are ample for 11 calls.
  for (int i = 0; i < 20; ++i) {
    joiner.Received();
    Pump();
  }
  std::vector<std::string> order;
  for (const auto& call : joiner.All<net::msg::RpcEvent>()) order.push_back(call.method);
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) expected.push_back("Note" + std::to_string(i));
  expected.push_back("Live");
  EXPECT_EQ(order, expected) << "the room's copy first, then what happened meanwhile";
}

TEST_F(ServerTest, AJoinerThatDoesNotTakeItsCopyOfTheRoomWhileTheRoomGoesOnIsClosed) {
  net::ServerSettings s;
  s.joinPacingBytes = 1000;
  s.maxCatchUpBytes = 5000;
  Make(s);
  auto a = Greeted("a");
  a->Send(net::msg::CreateRoom{"R", {}});
  Pump();
  const std::string text(900, 'x');
  auto call = [&](net::RpcTarget target) { a->Send(net::msg::Rpc{1, "Note", target, 0, {Variant(text)}}); };
  // About 2,700 bytes of copy against a pacing limit of 1,000: with a joiner that reads nothing,
  // the copy stays unfinished and later calls queue behind it.
  for (int i = 0; i < 3; ++i) call(net::RpcTarget::OthersBuffered);
  Pump();
  RawClient joiner(*network_);
  joiner.Greet("joiner");
  joiner.Send(net::msg::JoinRoom{"R"});
  Pump();
  for (int i = 0; i < 5; ++i) call(net::RpcTarget::Others);
  Pump();
  // Asks the server and not the joiner, since reading from the joiner would take some of what
  // waits and let the copy go on.
  EXPECT_EQ(server().PlayersOf("R").size(), 2u) << "4,500 bytes wait behind its copy: within the bound";
  // Seven live calls make over 6,300 bytes, past the 5,000 allowed. Only the joiner is closed; the
  // sender stays in the room.
  for (int i = 0; i < 2; ++i) call(net::RpcTarget::Others);
  Pump();
  EXPECT_TRUE(joiner.Closed());
  EXPECT_TRUE(log_->Contains("more than 5000 bytes of the room wait behind its copy of the room"));
  EXPECT_EQ(server().PlayersOf("R"), (std::vector<int32_t>{1}));
  EXPECT_FALSE(a->Closed());
}

}  // namespace
