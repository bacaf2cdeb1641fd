// Cost of the typed encoding on the messages the game sends most: one state
// stream update of 20 views (props and players) and one remote call
// ("SpawnObject" with instantiation data), encoded and decoded, against a
// plain memcpy of the same bytes.
//
// Decoding is measured as a client does it in steady state: into a message
// kept from the previous update, whose storage the decoder reuses; the
// allocations that costs are counted by a counting operator new. The server's
// relay path (header fields read, values checked but not built, the event
// written from the request's bytes) is measured on the same messages.
//
// Last, what a player whose connection dropped costs the others while its
// place is kept: the bytes per second the server sends them because of it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <new>
#include <vector>

#include "platform/net/Protocol.h"
#include "platform/net/Server.h"

namespace {
std::atomic<long long> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace platform;
using core::Quaternion;
using core::Variant;
using core::VariantDict;
using core::VariantList;
using core::Vector2;
using core::Vector3;

template <class T>
void Keep(T const& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

// Nanoseconds per call of each function, the best of many short rounds
// (about 7.5 times its `iterations` calls in all), the functions' rounds
// taken in turn: on a shared machine some rounds run without being
// interrupted, which long rounds rarely do, and the machine's pace changes
// from second to second, which a ratio of two figures measured apart would
// carry.
std::vector<double> MeasureInTurn(const std::vector<std::pair<std::function<void()>, int>>& runs) {
  std::vector<double> best(runs.size(), 1e30);
  for (int round = 0; round < 60; ++round)
    for (size_t k = 0; k < runs.size(); ++k) {
      const auto& [fn, iterations] = runs[k];
      const int perRound = std::max(1, iterations / 8);
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < perRound; ++i) fn();
      double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
      best[k] = std::min(best[k], ns / perRound);
    }
  return best;
}

double Measure(const std::function<void()>& fn, int iterations) { return MeasureInTurn({{fn, iterations}})[0]; }

// What the game's views write: 15 props (held, kinematic, properties, then
// the transform) and 5 players (walk, grounded, camera, state, reload, the
// transform, the jetpack flag).
std::vector<net::msg::StreamEntry> TypicalStream() {
  std::vector<net::msg::StreamEntry> entries;
  for (int i = 0; i < 15; ++i)
    entries.push_back({100001 + i,
                       {Variant(false), Variant(i % 3 == 0), Variant(VariantDict{{"Transparent", Variant(false)}}),
                        Variant(Vector3(1.5f * i, 0.5f, -2.0f * i)), Variant(Quaternion(0, 0.38f, 0, 0.92f))}});
  for (int i = 0; i < 5; ++i)
    entries.push_back({(i + 1) * 100000 + 1,
                       {Variant(Vector2(0, 1)), Variant(true), Variant(Quaternion(0.1f, 0.2f, 0, 0.97f)), Variant(0),
                        Variant(false), Variant(Vector3(3.0f * i, 1.0f, 7.0f)), Variant(Quaternion(0, 0.7f, 0, 0.7f)),
                        Variant(false)}});
  return entries;
}

net::msg::Rpc TypicalCall() {
  VariantList data{VariantDict{{"Mode", Variant(1)}, {"Time", Variant(2.5f)}, {"Prop name", Variant("Crate")}}};
  return net::msg::Rpc{1, "SpawnObject", net::RpcTarget::Master, 0,
                       {Variant("Props/Crate"), Variant(Vector3(3, 0.5f, -4)), Variant(Quaternion(0, 0.38f, 0, 0.92f)),
                        Variant(false), Variant(data)}};
}

// The best time of `fn` and of a memcpy of `bytes`, measured in turn.
std::pair<double, double> MeasureAgainstCopy(const std::function<void()>& fn, int iterations, const net::Bytes& bytes) {
  std::vector<uint8_t> target(bytes.size());
  auto copy = [&] {
    std::memcpy(target.data(), bytes.data(), bytes.size());
    Keep(target.data());
  };
  const std::vector<double> best = MeasureInTurn({{fn, iterations}, {copy, 2000000}});
  return {best[0], best[1]};
}

void Report(const char* name, const net::Bytes& bytes, double encodeNs, double decodeNs, double copyNs) {
  std::printf("%s_bytes: %zu bytes\n", name, bytes.size());
  std::printf("%s_encode: %.0f ns\n", name, encodeNs);
  std::printf("%s_decode: %.0f ns\n", name, decodeNs);
  std::printf("%s_memcpy: %.1f ns\n", name, copyNs);
  std::printf("%s_encode_to_memcpy: %.1f x\n", name, encodeNs / copyNs);
  std::printf("figure: %s_decode_to_memcpy: %.1f x (target <= 50)\n", name, decodeNs / copyNs);
}

// Allocations per call of `fn` once warmed up.
double AllocationsPer(const std::function<void()>& fn) {
  for (int i = 0; i < 10; ++i) fn();
  constexpr int kCalls = 1000;
  long long before = gAllocations.load();
  for (int i = 0; i < kCalls; ++i) fn();
  return static_cast<double>(gAllocations.load() - before) / kCalls;
}


// A server transport that counts what goes to each peer; the bench feeds its events.
class CountingTransport : public net::ServerTransport {
 public:
  std::vector<net::ServerTransportEvent> pending;
  std::map<net::PeerId, size_t> bytesTo;
  void Poll(std::vector<net::ServerTransportEvent>& out) override {
    for (auto& e : pending) out.push_back(std::move(e));
    pending.clear();
  }
  void Send(std::span<const net::PeerId> peers, std::span<const uint8_t> message, net::Delivery) override {
    for (net::PeerId p : peers) bytesTo[p] += message.size();
  }
  void Disconnect(net::PeerId) override {}
  void Flush() override {}
  std::string AddressOf(net::PeerId) const override { return {}; }
  size_t QueuedBytes(net::PeerId) const override { return 0; }
  template <class M>
  void From(net::PeerId peer, const M& message) {
    pending.push_back({net::ServerTransportEvent::Kind::Message, peer, net::Encode(message)});
  }
};

// Three players in a room, the third loses its connection; the others' bytes
// per second over a minute of its absence (nothing else happens in the room).
double InactivePlayerBytesPerSecond() {
  CountingTransport transport;
  core::Logger log("bench", false);
  net::ServerSettings settings;
  settings.rejoinGraceSeconds = 120;
  net::NetServer server(transport, settings, log);
  double now = 0;
  for (net::PeerId id : {1u, 2u, 3u}) {
    transport.pending.push_back({net::ServerTransportEvent::Kind::Connected, id, {}});
    net::msg::Hello hello;
    hello.nickname = "p" + std::to_string(id);
    hello.auth.type = net::AuthType::Custom;
    hello.auth.AddParameter("username", hello.nickname);
    transport.From(id, hello);
    if (id == 1) transport.From(id, net::msg::CreateRoom{"R", {}});
    else transport.From(id, net::msg::JoinRoom{"R"});
    server.Tick(now += 0.02);
  }
  transport.pending.push_back({net::ServerTransportEvent::Kind::Disconnected, 3, {}});
  server.Tick(now += 0.02);  // the others are told once that it is away
  if (server.InactivePlayersOf("R").size() != 1) std::printf("warning: no place kept\n");
  transport.bytesTo.clear();
  constexpr double kSeconds = 60;
  for (int step = 0; step < kSeconds * 50; ++step) server.Tick(now += 0.02);
  return static_cast<double>(transport.bytesTo[1] + transport.bytesTo[2]) / kSeconds;
}

}  // namespace

int main(int argc, char** argv) {
  net::msg::Stream stream{TypicalStream()};
  net::Bytes streamBytes = net::Encode(stream);
  if (argc > 1 && std::strcmp(argv[1], "--profile-stream-decode") == 0) {
    // Only the kept-message stream decode, for a few seconds: for a profiler.
    net::msg::Stream kept;
    std::string error;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until)
      for (int i = 0; i < 10000; ++i) Keep(net::Decode(streamBytes, kept, error));
    return 0;
  }
  double streamEncode = Measure([&] { Keep(net::Encode(stream)); }, 50000);
  net::msg::Stream keptStream;
  std::string error;
  auto decodeStream = [&] { Keep(net::Decode(streamBytes, keptStream, error)); };
  auto [streamDecode, streamCopy] = MeasureAgainstCopy(decodeStream, 50000, streamBytes);
  double streamDecodeFresh = Measure(
      [&] {
        net::msg::Stream out;
        Keep(net::Decode(streamBytes, out, error));
      },
      50000);
  Report("stream_20_views", streamBytes, streamEncode, streamDecode, streamCopy);
  std::printf("stream_20_views_decode_into_new_message: %.0f ns\n", streamDecodeFresh);
  std::printf("figure: stream_decode_allocations: %.2f allocations per update\n", AllocationsPer(decodeStream));
  std::vector<net::RelayedEntry> entries;
  net::Bytes event;
  auto relayStream = [&] {
    Keep(net::ReadRelayedStream(streamBytes, entries, error));
    net::WriteStreamEvent(event, 3, 123456, entries);
    Keep(event.data());
  };
  std::printf("stream_20_views_relay: %.0f ns\n", Measure(relayStream, 50000));
  std::printf("figure: stream_relay_allocations: %.2f allocations per update\n", AllocationsPer(relayStream));

  net::msg::Rpc call = TypicalCall();
  net::Bytes callBytes = net::Encode(call);
  double callEncode = Measure([&] { Keep(net::Encode(call)); }, 200000);
  net::msg::Rpc keptCall;
  auto decodeCall = [&] { Keep(net::Decode(callBytes, keptCall, error)); };
  auto [callDecode, callCopy] = MeasureAgainstCopy(decodeCall, 200000, callBytes);
  Report("remote_call", callBytes, callEncode, callDecode, callCopy);
  std::printf("figure: remote_call_decode_allocations: %.2f allocations per call\n", AllocationsPer(decodeCall));
  auto relayCall = [&] {
    net::RelayedCall relayed;
    Keep(net::ReadRelayedCall(callBytes, relayed, error));
    net::WriteRpcEvent(event, 3, 123456, relayed);
    Keep(event.data());
  };
  std::printf("remote_call_relay: %.0f ns\n", Measure(relayCall, 200000));
  std::printf("figure: inactive_player_bytes_per_second_to_others: %.1f B/s (target ~0)\n",
              InactivePlayerBytesPerSecond());
  return 0;
}
