// A client that sends garbage is dropped with a logged reason; the server and
// the other clients carry on.
#include "integration_net/NetFixture.h"

#include <functional>

#include "integration_net/RawClient.h"
#include "platform/net/Protocol.h"

namespace nettest {
namespace {

using core::Variant;

class BadInputTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    net::ServerSettings settings;
    settings.maxMessageBytes = 4096;
    MakeNetwork(settings);
    a_ = &AddClient("a");
    b_ = &AddClient("b");
    for (Client* x : {a_, b_}) {
      LoadGame(*x);
      Connect(*x);
    }
    CreateRoom(*a_, "R", {});
    JoinRoom(*b_, "R");
  }
  Client* a_ = nullptr;
  Client* b_ = nullptr;
};

net::Bytes Truncated(net::Bytes bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

TEST_F(BadInputTest, MalformedTruncatedAndOversizedMessagesDropTheirSenderOnly) {
  net::msg::Rpc call{1, "Ping", net::RpcTarget::Others, 0, {Variant("x")}};
  net::Bytes good = net::Encode(call);
  net::Bytes badUtf8 = good;
  badUtf8[good.size() - 1] = 0xFF;  // the text "x"
  net::Bytes trailing = good;
  trailing.push_back(0);
  struct Case {
    const char* what;
    net::Bytes bytes;
    const char* logged;
  };
  const Case cases[] = {
      {"truncated call", Truncated(good, good.size() - 3), "malformed Rpc"},
      {"unknown message type", {0xEE, 1, 2}, "unknown message type 238"},
      {"empty message", {}, "empty message"},
      {"oversized", net::Bytes(5000, 0x0F), "message of 5000 bytes exceeds the limit of 4096"},
      {"an event sent as a request", net::Encode(net::msg::MasterChanged{3}), "an event is not a request"},
      {"bad text", badUtf8, "not valid UTF-8"},
      {"trailing bytes", trailing, "unexpected trailing bytes"},
      {"forged count", {static_cast<uint8_t>(net::Op::Stream), 0xFF, 0xFF, 0xFF, 0xFF, 0x07}, "exceeds the message"},
      {"second greeting", net::Encode(net::msg::Hello{}), "a second greeting"},
  };
  int expectedActor = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient raw(*network_);
    raw.Greet();
    raw.Send(net::msg::JoinRoom{"R"});
    std::string joined = "player+ " + std::to_string(expectedActor);
    ASSERT_TRUE(RunUntil([&] { return a_->recorder.Saw(joined); }));

    raw.SendBytes(c.bytes);
    ASSERT_TRUE(RunUntil([&] { return raw.Closed(); }));
    EXPECT_EQ(raw.cause(), net::DisconnectCause::ProtocolError);
    EXPECT_TRUE(log_->Contains(c.logged, core::LogLevel::Warning)) << "expected a logged reason: " << c.logged;
    std::string left = "player- " + std::to_string(expectedActor);
    ASSERT_TRUE(RunUntil([&] { return a_->recorder.Saw(left) && b_->recorder.Saw(left); }));
    ++expectedActor;

    // The others carry on.
    auto& calls = b_->net().FindView(1)->gameObject().GetComponent<Probe>()->calls;
    calls.clear();
    a_->net().FindView(1)->Rpc("Ping", net::RpcTarget::Others);
    ASSERT_TRUE(RunUntil([&] { return calls.size() == 1; }));
  }
  EXPECT_EQ(network_->server().clientCount(), 2u);
  EXPECT_EQ(network_->server().PlayersOf("R"), (std::vector<int32_t>{1, 2}));
}

TEST_F(BadInputTest, AClientThatSendsTooFastIsDropped) {
  network_->server().mutableSettings().maxMessagesPerSecond = 50;
  network_->server().mutableSettings().messageBurst = 20;
  network_->server().mutableSettings().maxBytesPerSecond = 10000;
  network_->server().mutableSettings().byteBurst = 20000;
  struct Case {
    const char* what;
    std::string nickname;
    int times;  // sent at once
    const char* logged;
  };
  const Case cases[] = {
      {"too many messages", "spam", 30, "more than 50 messages per second"},
      // Fewer messages than the burst, but more bytes: large calls faster than
      // the others can take them would close every other player of the room.
      {"too many bytes", std::string(1500, 's'), 19, "more than 10000 bytes per second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient raw(*network_);
    raw.Greet();
    for (int i = 0; i < c.times; ++i) raw.Send(net::msg::SetNickname{c.nickname});
    ASSERT_TRUE(RunUntil([&] { return raw.Closed(); }));
    EXPECT_TRUE(log_->Contains(c.logged));
  }
  // A steady client within the rate is fine.
  a_->net().FindView(1)->Rpc("Ping", net::RpcTarget::Others);
  auto& calls = b_->net().FindView(1)->gameObject().GetComponent<Probe>()->calls;
  ASSERT_TRUE(RunUntil([&] { return calls.size() == 1; }));
}

TEST_F(BadInputTest, RequestsBeyondTheSendersRightsAreRefusedAndLogged) {
  RawClient raw(*network_);
  raw.Greet();
  raw.Send(net::msg::JoinRoom{"R"});
  ASSERT_TRUE(RunUntil([&] { return a_->recorder.Saw("player+ 3"); }));
  // Not the master: no room objects, no master change, no kicking.
  net::msg::Instantiation roomObject{"Crate", {}, {}, 0, true, {3 * net::kViewIdsPerActor + 1}, {0}, Variant()};
  raw.Send(net::msg::Instantiate{roomObject});
  raw.Send(net::msg::SetMaster{3});
  raw.Send(net::msg::CloseConnection{2});
  // View ids of another actor's range.
  net::msg::Instantiation stolen{"Crate", {}, {}, 0, false, {1 * net::kViewIdsPerActor + 50}, {0}, Variant()};
  raw.Send(net::msg::Instantiate{stolen});
  // The stream of a's session view (a is master, so it controls the room's views).
  net::msg::Stream forged;
  forged.entries.push_back({1, {Variant(1)}});
  raw.Send(forged);
  Frames(5);
  EXPECT_FALSE(raw.Closed()) << "refusals are not protocol errors";
  EXPECT_TRUE(log_->Contains("only the master client makes room objects"));
  EXPECT_TRUE(log_->Contains("master client change to actor 3 refused"));
  EXPECT_TRUE(log_->Contains("closing the connection of actor 2 refused"));
  EXPECT_TRUE(log_->Contains("is not the sender's"));
  EXPECT_EQ(network_->server().ObjectCountOf("R"), 0u);
  EXPECT_EQ(network_->server().MasterOf("R"), 1);
  EXPECT_EQ(b_->net().state(), net::ClientState::InRoom);
  EXPECT_EQ(b_->net().FindView(1)->gameObject().GetComponent<Probe>()->reads, 0);
}

}  // namespace
}  // namespace nettest

namespace nettest {

// Loading a saved level spawns every prop in one frame, and each spawn also
// writes the room's prop count: that burst is the game, not a flood.
TEST_F(BadInputTest, AFrameThatLoadsALargeLevelIsNotTakenForAFlood) {
  for (int32_t i = 1; i <= 1000; ++i) {
    a_->net().SetRoomProperties(core::VariantDict{{"PropCount", i}});
    a_->net().FindView(1)->Rpc("Ping", net::RpcTarget::Others);
  }
  auto& calls = b_->net().FindView(1)->gameObject().GetComponent<Probe>()->calls;
  ASSERT_TRUE(RunUntil([&] { return calls.size() == 1000; }));
  EXPECT_EQ(network_->server().clientCount(), 2u);
  EXPECT_FALSE(log_->Contains("messages per second"));
}

}  // namespace nettest

namespace nettest {

// The server passes call arguments and stream values on without building
// them; a client whose limits are stricter than the server's refuses what it
// cannot take with the reason a decode gives, and closes the connection
// instead of acting on half a message.
TEST_F(BadInputTest, AClientRefusesARelayedPayloadBeyondItsLimitsWithTheReason) {
  network_->server().mutableSettings().decodeLimits.maxDepth = 32;
  Variant nested(1);
  for (int i = 0; i < 20; ++i) nested = Variant(core::VariantList{nested});
  struct Case {
    const char* what;
    std::function<std::vector<net::Bytes>(int32_t view)> messages;  // from the sender of a view of its own
    const char* refusal;
  };
  const Case cases[] = {
      {"a call",
       [&](int32_t) { return std::vector<net::Bytes>{net::Encode(net::msg::Rpc{1, "Ping", net::RpcTarget::Others, 0, {nested}})}; },
       "malformed RpcEvent from the server: values nested too deeply"},
      {"a stream",
       [&](int32_t view) {
         return std::vector<net::Bytes>{
             net::Encode(net::msg::Instantiate{{"Crate", {}, {}, 0, false, {view}, {0}, Variant()}}),
             net::Encode(net::msg::Stream{{{view, {Variant(1), Variant(true), Variant("x"), nested}}}})};
       },
       "malformed StreamEvent from the server: values nested too deeply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client& receiver = AddClient(std::string("receiver of ") + c.what);
    LoadGame(receiver);
    Connect(receiver);
    const std::string room = std::string("room of ") + c.what;
    CreateRoom(receiver, room, {});
    RawClient raw(*network_);
    raw.Greet();
    raw.Send(net::msg::JoinRoom{room});
    net::msg::RoomJoined joined;
    ASSERT_TRUE(RunUntil([&] { return raw.Last(joined); }));

    for (const net::Bytes& m : c.messages(joined.localActor * net::kViewIdsPerActor + 1)) raw.SendBytes(m);
    ASSERT_TRUE(RunUntil([&] { return receiver.net().state() == net::ClientState::Disconnected; }));
    EXPECT_EQ(receiver.net().lastDisconnectCause(), net::DisconnectCause::ProtocolError);
    EXPECT_NE(receiver.net().lastDisconnectMessage().find(c.refusal), std::string::npos)
        << receiver.net().lastDisconnectMessage();
    EXPECT_TRUE(receiver.net().FindView(1) == nullptr ||
                receiver.net().FindView(1)->gameObject().GetComponent<Probe>()->calls.empty());
    EXPECT_FALSE(raw.Closed()) << "within the server's own limits";
  }
}

}  // namespace nettest
