// A generated corpus run through the decoder and the server: mutations of
// valid messages (bit flips, truncations, splices, forged lengths, random
// bytes), the same every run. Nothing may crash, hang or allocate wildly; a
// message that decodes must survive a second trip unchanged; the server drops
// senders of bad messages and keeps serving the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/core/Log.h"
#include "platform/net/InProcessNetwork.h"
#include "platform/net/Protocol.h"

namespace {

using namespace platform;
using core::Quaternion;
using core::Variant;
using core::VariantDict;
using core::VariantList;
using core::Vector3;
using net::Bytes;

// A small deterministic generator (splitmix64).
class Mutator {
 public:
  explicit Mutator(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t Below(size_t n) { return n ? static_cast<size_t>(Next() % n) : 0; }

  Bytes Mutate(const std::vector<Bytes>& seeds) {
    Bytes b = seeds[Below(seeds.size())];
    int rounds = 1 + static_cast<int>(Below(4));
    for (int r = 0; r < rounds; ++r) {
      switch (Below(8)) {
        case 0:
          if (!b.empty()) b[Below(b.size())] ^= static_cast<uint8_t>(1u << Below(8));
          break;
        case 1:
          if (!b.empty()) b[Below(b.size())] = static_cast<uint8_t>(Next());
          break;
        case 2: b.insert(b.begin() + static_cast<std::ptrdiff_t>(Below(b.size() + 1)), static_cast<uint8_t>(Next())); break;
        case 3: b.resize(Below(b.size() + 1)); break;
        case 4:
          if (!b.empty()) {
            size_t at = Below(b.size());
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                    b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + 1 + Below(8))));
          }
          break;
        case 5: {  // splice the tail of another seed
          const Bytes& other = seeds[Below(seeds.size())];
          size_t from = Below(other.size() + 1);
          b.resize(Below(b.size() + 1));
          b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
          break;
        }
        case 6:  // a forged length or count
          if (b.size() > 1) {
            size_t at = 1 + Below(b.size() - 1);
            const uint8_t big[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), std::begin(big), std::end(big));
          }
          break;
        case 7: {  // random bytes after a valid opcode
          size_t n = Below(24);
          for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(Next()));
          break;
        }
      }
    }
    return b;
  }

 private:
  uint64_t state_;
};

std::vector<Bytes> Seeds() {
  VariantDict props{{"Map", Variant("Track")}, {"Password", Variant(7)}, {"PvP", Variant(true)}};
  VariantList data{VariantDict{{"Mode", Variant(1)}, {"Time", Variant(2.5f)},
                               {"connectedIds", Variant(core::FloatList{25, 16})},
                               {"nested", Variant(VariantDict{{"a", Variant(uint8_t{3})}})}}};
  net::RoomOptions options;
  options.maxPlayers = 8;
  options.customProperties = props;
  options.propertiesListedInLobby = {"Map", "Password"};
  net::msg::Instantiation what{"Props/Crate", Vector3(1, 2, 3), Quaternion(), 0, true, {100001, 100002}, {1, 0}, Variant(data)};
  net::msg::Hello hello;
  hello.appVersion = "1.0";
  hello.nickname = "Ann";
  hello.auth.AddParameter("username", "p1");
  hello.auth.AddParameter("token", "t");
  std::vector<net::msg::StreamEntry> entries{{100001, {Variant(true), Variant(false), Variant(props)}},
                                             {5, {Variant(Vector3(1, 0, 0)), Variant(Quaternion())}}};
  net::msg::RoomList list;
  list.rooms.push_back({"R1", 2, 8, true, true, false, props});
  net::msg::RoomJoined joined{true, "R1", 2, 1, options, {{1, "Ann", props}, {2, "Bob", {}}}};
  return {
      net::Encode(hello),
      net::Encode(net::msg::CreateRoom{"R1", options}),
      net::Encode(net::msg::JoinRoom{"R1"}),
      net::Encode(net::msg::SetRoomProperties{props}),
      net::Encode(net::msg::SetRoomFlags{true, false, false, true}),
      net::Encode(net::msg::SetPlayerProperties{props}),
      net::Encode(net::msg::Instantiate{what}),
      net::Encode(net::msg::Destroy{100001}),
      net::Encode(net::msg::Rpc{1, "SpawnObject", net::RpcTarget::Master, 0,
                                {Variant("Crate"), Variant(Vector3()), Variant(Quaternion()), Variant(false), Variant(data)}}),
      net::Encode(net::msg::Stream{entries}),
      net::Encode(net::msg::RequestOwnership{100001, net::OwnershipOption::Takeover}),
      net::Encode(net::msg::TransferOwnership{100001, 2}),
      net::Encode(net::msg::Disconnect{net::DisconnectCause::ClosedByMaster, "bye"}),
      net::Encode(list),
      net::Encode(joined),
      net::Encode(net::msg::Instantiated{1, what}),
      net::Encode(net::msg::RpcEvent{2, 1234, 1, "PostChatMassage", {Variant("hi"), Variant("hi"), Variant(false)}}),
      net::Encode(net::msg::StreamEvent{1, 99, entries}),
      net::Encode(net::msg::PlayerLeft{2, 1}),
      net::EncodeValue(Variant(data)),
  };
}

TEST(FuzzCorpusTest, DecodingTheCorpusNeverCrashesAndDecodedMessagesAreStable) {
  std::vector<Bytes> seeds = Seeds();
  for (const Bytes& seed : seeds) {
    if (seed[0] == static_cast<uint8_t>(net::ValueTag::List)) continue;  // the bare value seed
    Bytes out;
    std::string error;
    ASSERT_TRUE(net::Canonicalize(seed, out, error)) << error;
    EXPECT_EQ(out, seed) << "a seed must already be canonical";
  }
  Mutator mutator(20240601);
  int decoded = 0, refused = 0;
  for (int i = 0; i < 40000; ++i) {
    Bytes input = mutator.Mutate(seeds);
    Bytes once, twice;
    std::string error;
    if (net::Canonicalize(input, once, error)) {
      ++decoded;
      ASSERT_TRUE(net::Canonicalize(once, twice, error)) << "case " << i << ": " << error;
      ASSERT_EQ(once, twice) << "case " << i;
    } else {
      ++refused;
      ASSERT_FALSE(error.empty());
    }
    core::Variant value;
    if (net::DecodeValue(input, value, error)) {
      Variant again;
      ASSERT_TRUE(net::DecodeValue(net::EncodeValue(value), again, error));
      ASSERT_EQ(net::EncodeValue(again), net::EncodeValue(value));
    }
  }
  // The corpus exercises both sides of the decoder.
  EXPECT_GT(decoded, 1000);
  EXPECT_GT(refused, 10000);
}

// One input through a plain decode, a decode into the message kept from the
// last input, and the relay (`relay` reads the request and writes the event):
// they refuse alike with the same error, and what they accept reaches a
// client as the event of the plain decode (`expected`).
template <class Request, class Event>
void ExpectAgreement(const Bytes& input, Request& kept, const std::function<bool(Bytes&, std::string&)>& relay,
                     const std::function<Event(const Request&)>& expected, int& relayed) {
  Request plain;
  std::string error, relayError, keptError;
  Bytes event;
  bool decoded = net::Decode(input, plain, error);
  ASSERT_EQ(relay(event, relayError), decoded);
  ASSERT_EQ(relayError, error);
  ASSERT_EQ(net::Decode(input, kept, keptError), decoded);
  ASSERT_EQ(keptError, error);
  if (!decoded) return;
  ++relayed;
  ASSERT_EQ(net::Encode(kept), net::Encode(plain));
  // The relay copies the values as they came (a varint may be longer than
  // needed), so compare what a client decodes.
  Event received;
  ASSERT_TRUE(net::Decode(event, received, error)) << error;
  ASSERT_EQ(net::Encode(received), net::Encode(expected(plain)));
}

// The server relays calls and streams without building their values, and a
// client decodes into the message it kept from the last update: both must
// agree with a plain decode on every input, errors included.
TEST(FuzzCorpusTest, TheRelayAndTheDecodeIntoAKeptMessageAgreeWithAPlainDecode) {
  std::vector<Bytes> seeds = Seeds();
  std::erase_if(seeds, [](const Bytes& b) {
    return b[0] != static_cast<uint8_t>(net::Op::Rpc) && b[0] != static_cast<uint8_t>(net::Op::Stream);
  });
  Mutator mutator(99);
  net::msg::Rpc keptCall;
  net::msg::Stream keptStream;
  int relayed = 0;
  for (int i = 0; i < 40000 && !::testing::Test::HasFatalFailure(); ++i) {
    SCOPED_TRACE(i);
    Bytes input = mutator.Mutate(seeds);
    if (!input.empty() && input[0] == static_cast<uint8_t>(net::Op::Rpc)) {
      ExpectAgreement<net::msg::Rpc, net::msg::RpcEvent>(
          input, keptCall,
          [&](Bytes& event, std::string& error) {
            net::RelayedCall call;
            if (!net::ReadRelayedCall(input, call, error)) return false;
            net::WriteRpcEvent(event, 2, 77, call);
            return true;
          },
          [](const net::msg::Rpc& call) { return net::msg::RpcEvent{2, 77, call.viewId, call.method, call.args}; },
          relayed);
    } else if (!input.empty() && input[0] == static_cast<uint8_t>(net::Op::Stream)) {
      ExpectAgreement<net::msg::Stream, net::msg::StreamEvent>(
          input, keptStream,
          [&](Bytes& event, std::string& error) {
            std::vector<net::RelayedEntry> entries;
            if (!net::ReadRelayedStream(input, entries, error)) return false;
            net::WriteStreamEvent(event, 2, 77, entries);
            return true;
          },
          [](const net::msg::Stream& stream) { return net::msg::StreamEvent{2, 77, stream.entries}; }, relayed);
    }
  }
  EXPECT_GT(relayed, 500);
}

TEST(FuzzCorpusTest, TheServerSurvivesTheCorpusAndKeepsServingAWellBehavedClient) {
  net::ServerSettings settings;
  settings.maxMessagesPerSecond = 1e9;
  settings.messageBurst = 1e9;
  net::InProcessNetwork network(settings);
  network.log().SetStderr(false);
  network.SetPumpOnClientFlush(false);

  auto greet = [](net::ClientTransport& t, const char* name) {
    net::msg::Hello hello;
    hello.nickname = name;
    hello.auth.type = net::AuthType::None;
    t.Send(net::Encode(hello), net::Delivery::Reliable);
  };
  auto good = network.CreateClientTransport();
  good->Connect();
  greet(*good, "good");
  good->Send(net::Encode(net::msg::CreateRoom{"R", {}}), net::Delivery::Reliable);
  network.Pump();

  std::vector<Bytes> seeds = Seeds();
  Mutator mutator(7);
  std::unique_ptr<net::ClientTransport> fuzzer;
  std::vector<net::ClientTransportEvent> events;
  int drops = 0;
  for (int i = 0; i < 4000; ++i) {
    if (!fuzzer) {
      fuzzer = network.CreateClientTransport();
      fuzzer->Connect();
      greet(*fuzzer, "fuzzer");
      fuzzer->Send(net::Encode(net::msg::JoinRoom{"R"}), net::Delivery::Reliable);
    }
    fuzzer->Send(mutator.Mutate(seeds), net::Delivery::Reliable);
    network.Pump();
    events.clear();
    fuzzer->Poll(events);
    if (std::any_of(events.begin(), events.end(),
                    [](const auto& e) { return e.kind == net::ClientTransportEvent::Kind::Disconnected; })) {
      fuzzer.reset();
      ++drops;
    }
  }
  EXPECT_GT(drops, 500);
  // The well-behaved client is still in its room, and the server answers it.
  EXPECT_EQ(network.server().PlayersOf("R").front(), 1);
  events.clear();
  good->Poll(events);
  good->Send(net::Encode(net::msg::JoinLobby{}), net::Delivery::Reliable);
  network.Pump();
  events.clear();
  good->Poll(events);
  EXPECT_TRUE(std::none_of(events.begin(), events.end(),
                           [](const auto& e) { return e.kind == net::ClientTransportEvent::Kind::Disconnected; }));
  EXPECT_GE(network.server().roomCount(), 1u);
}

}  // namespace
