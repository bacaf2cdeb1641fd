// The UDP transports on 127.0.0.1: delivery guarantees on a clean and on a
// damaged link, departures, time-outs and the bounds on what may queue up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/net_udp/UdpFaultProxy.h"
#include "platform/net_udp/UdpTransport.h"

namespace {

using namespace platform;
using namespace platform::net;
using Clock = std::chrono::steady_clock;
using CE = ClientTransportEvent::Kind;
using SE = ServerTransportEvent::Kind;

Bytes Numbered(uint32_t n, size_t size = 8) {
  Bytes b(std::max<size_t>(size, 4));
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(n >> (8 * (i % 4)));
  return b;
}

uint32_t NumberOf(const Bytes& b) {
  return b.size() < 4 ? 0xFFFFFFFF : b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24);
}

// A server transport and any number of client transports, serviced together
// on this thread, with everything they reported kept in order.
class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.SetStderr(false);
    log_.AddSink(capture_);
    UdpServerSettings s;
    s.bindAddress = "127.0.0.1";
    s.port = 0;
    s.timeoutMinimumMs = 1500;
    s.timeoutMaximumMs = 3000;
    s.pingIntervalMs = 100;
    s.closeGraceMs = 500;
    StartServer(s);
  }

  void StartServer(const UdpServerSettings& s) {
    server_.reset();
    std::string error;
    server_ = UdpServerTransport::Listen(s, log_, error);
    ASSERT_TRUE(server_) << error;
  }

  std::string Address() const { return "127.0.0.1:" + std::to_string(server_->port()); }

  struct Client {
    std::unique_ptr<ClientTransport> transport;
    std::vector<ClientTransportEvent> events;
    bool Has(CE kind) const {
      for (const auto& e : events)
        if (e.kind == kind) return true;
      return false;
    }
    std::vector<Bytes> Messages() const {
      std::vector<Bytes> out;
      for (const auto& e : events)
        if (e.kind == CE::Message) out.push_back(e.data);
      return out;
    }
  };

  Client& AddClient(std::string address = {}, UdpClientSettings settings = {}) {
    auto c = std::make_unique<Client>();
    c->transport = CreateUdpClientTransport(address.empty() ? Address() : address, settings);
    c->transport->Connect();
    clients_.push_back(std::move(c));
    return *clients_.back();
  }

  void Service() {
    for (auto& c : clients_)
      if (c->transport) {
        c->transport->Poll(c->events);
        c->transport->Flush();
      }
    server_->Poll(serverEvents_);
    server_->Flush();
  }

  // Services everything until `done` or `seconds` passed.
  bool Until(const std::function<bool()>& done, double seconds = 5) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
      Service();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  PeerId ConnectedPeer(size_t nth = 0) const {
    size_t seen = 0;
    for (const auto& e : serverEvents_)
      if (e.kind == SE::Connected && seen++ == nth) return e.peer;
    return 0;
  }

  size_t ServerCount(SE kind, PeerId peer = 0) const {
    size_t n = 0;
    for (const auto& e : serverEvents_)
      if (e.kind == kind && (peer == 0 || e.peer == peer)) ++n;
    return n;
  }

  std::vector<Bytes> ServerMessages(PeerId peer) const {
    std::vector<Bytes> out;
    for (const auto& e : serverEvents_)
      if (e.kind == SE::Message && e.peer == peer) out.push_back(e.data);
    return out;
  }

  Client& Connected(std::string address = {}, UdpClientSettings settings = {}) {
    Client& c = AddClient(std::move(address), settings);
    size_t before = ServerCount(SE::Connected);
    EXPECT_TRUE(Until([&] { return c.Has(CE::Connected) && ServerCount(SE::Connected) > before; }));
    return c;
  }

  core::Logger log_{"udp", false};
  std::shared_ptr<core::CaptureSink> capture_ = std::make_shared<core::CaptureSink>();
  std::unique_ptr<UdpServerTransport> server_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::vector<ServerTransportEvent> serverEvents_;
};

TEST(UdpAddress, ParsesHostAndPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"127.0.0.1:5055", true, "127.0.0.1", 5055},
      {"play.example.org:1", true, "play.example.org", 1},
      {"localhost:65535", true, "localhost", 65535},
      {"127.0.0.1", false, "", 0},
      {":5055", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:12ab", false, "", 0},
      {"host:", false, "", 0},
      {"[::1]:5055", false, "", 0},
      {"a:b:5055", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string host, error;
    uint16_t port = 0;
    EXPECT_EQ(ParseHostPort(c.text, host, port, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST_F(Link, MessagesBothWaysWholeAndInOrder) {
  Client& c = Connected();
  PeerId peer = ConnectedPeer();
  ASSERT_NE(peer, 0u);
  EXPECT_EQ(server_->AddressOf(peer).rfind("127.0.0.1:", 0), 0u);

  // Small, datagram-sized and fragmented messages, reliable, in one order.
  std::vector<size_t> sizes = {1, 100, 1400, 5000, 300000, 2};
  for (uint32_t i = 0; i < sizes.size(); ++i) c.transport->Send(Numbered(i, sizes[i]), Delivery::Reliable);
  for (uint32_t i = 0; i < sizes.size(); ++i) {
    PeerId to[] = {peer};
    server_->Send(to, Numbered(100 + i, sizes[i]), Delivery::Reliable);
  }
  ASSERT_TRUE(Until([&] { return ServerMessages(peer).size() == sizes.size() && c.Messages().size() == sizes.size(); }));
  auto got = ServerMessages(peer);
  auto back = c.Messages();
  for (uint32_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(got[i], Numbered(i, sizes[i])) << i;
    EXPECT_EQ(back[i], Numbered(100 + i, sizes[i])) << i;
  }

  // Unreliable messages on a clean link arrive too, in order.
  for (uint32_t i = 0; i < 50; ++i) c.transport->Send(Numbered(1000 + i), Delivery::Unreliable);
  ASSERT_TRUE(Until([&] { return ServerMessages(peer).size() == sizes.size() + 50; }));
  got = ServerMessages(peer);
  for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(NumberOf(got[sizes.size() + i]), 1000 + i);
}

// A client's statistics add up what every connection made with its settings
// moved: the game's messages exactly, the datagrams with ENet's overhead on
// top (the host's totals are taken before it goes, so a closed connection's
// count is kept).
TEST_F(Link, ClientStatisticsCountEveryConnectionsMessagesAndDatagrams) {
  UdpClientSettings settings;
  settings.stats = std::make_shared<UdpClientStats>();
  const UdpClientStats& stats = *settings.stats;
  uint64_t sentBytes = 0, receivedBytes = 0;
  for (int connection = 0; connection < 2; ++connection) {
    Client& c = Connected({}, settings);
    PeerId peer = ConnectedPeer(connection);
    ASSERT_NE(peer, 0u);
    const std::vector<size_t> sizes = {10, 1400, 5000};
    for (uint32_t i = 0; i < sizes.size(); ++i) {
      c.transport->Send(Numbered(i, sizes[i]), i == 1 ? Delivery::Unreliable : Delivery::Reliable);
      PeerId to[] = {peer};
      server_->Send(to, Numbered(i, sizes[i] * 2), Delivery::Reliable);
      sentBytes += sizes[i];
      receivedBytes += sizes[i] * 2;
    }
    ASSERT_TRUE(Until([&] { return ServerMessages(peer).size() == sizes.size() && c.Messages().size() == sizes.size(); }));
    c.transport->Close();
  }
  EXPECT_EQ(stats.messagesOut, 6u);
  EXPECT_EQ(stats.messagesIn, 6u);
  EXPECT_EQ(stats.bytesOut, sentBytes);
  EXPECT_EQ(stats.bytesIn, receivedBytes);
  EXPECT_EQ(server_->stats().bytesIn, sentBytes);
  // The 5,000-byte messages go in several datagrams each; connecting and
  // acknowledging add more.
  EXPECT_GT(stats.datagramsOut, 6u);
  EXPECT_GT(stats.datagramsIn, 6u);
  EXPECT_GT(stats.datagramBytesOut, stats.bytesOut);
  EXPECT_GT(stats.datagramBytesIn, stats.bytesIn);
  EXPECT_LT(stats.datagramBytesIn, stats.bytesIn + stats.datagramsIn * 100) << "ENet's headers are small";
}

TEST_F(Link, OneMessageToManyPeers) {
  Client& a = Connected();
  Client& b = Connected();
  PeerId both[] = {ConnectedPeer(0), ConnectedPeer(1)};
  for (uint32_t i = 0; i < 20; ++i) server_->Send(both, Numbered(i, 3000), i % 2 ? Delivery::Unreliable : Delivery::Reliable);
  ASSERT_TRUE(Until([&] { return a.Messages().size() == 20 && b.Messages().size() == 20; }));
  EXPECT_EQ(a.Messages(), b.Messages());
  EXPECT_EQ(server_->stats().messagesOut, 40u);
}

// A step's datagrams leave a few hundred per system call: more of them
// than one batch holds all arrive, whole and in order, at every peer.
TEST_F(Link, AStepsDatagramsLeaveInBatchesAndAllArrive) {
  std::vector<Client*> clients;
  std::vector<PeerId> peers;
  for (size_t i = 0; i < 4; ++i) {
    clients.push_back(&Connected());
    peers.push_back(ConnectedPeer(i));
  }
  const UdpServerStats before = server_->stats();
  constexpr uint32_t kMessages = 150;  // 600 datagrams of one message each
  for (uint32_t i = 0; i < kMessages; ++i) server_->Send(peers, Numbered(i, 1000), Delivery::Unreliable);
  server_->Flush();
  const UdpServerStats after = server_->stats();
  EXPECT_GE(after.datagramsOut - before.datagramsOut, 4u * kMessages);
  const uint64_t calls = after.sendCalls - before.sendCalls;
  EXPECT_TRUE(calls >= 3 && calls <= 4) << calls << " system calls for 600 datagrams in batches of 256";
  ASSERT_TRUE(Until([&] {
    return std::all_of(clients.begin(), clients.end(), [&](Client* c) { return c->Messages().size() == kMessages; });
  }));
  for (Client* c : clients)
    for (uint32_t i = 0; i < kMessages; ++i) EXPECT_EQ(c->Messages()[i], Numbered(i, 1000)) << i;
}

// A Poll reads the datagrams waiting in its socket a batch per system call.
// ENet reads 256 a round: a batch it has not finished (here the junk
// datagram in front shifts its rounds against the batches) is read on in
// the same Poll, in order; what lies beyond a Poll's bound on events waits
// for the next one.
TEST_F(Link, APollReadsItsDatagramsInBatchesAndHandsOutEveryMessage) {
  Client& a = Connected();
  const PeerId aPeer = ConnectedPeer();
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(server_->port());
  ::sendto(fd, nullptr, 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
  const UdpServerStats before = server_->stats();
  constexpr uint32_t kMessages = 300;
  for (uint32_t i = 0; i < kMessages; ++i) a.transport->Send(Numbered(i, 1000), Delivery::Unreliable);  // a datagram each
  a.transport->Flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<ServerTransportEvent> polled;
  server_->Poll(polled);
  server_->Flush();
  std::vector<uint32_t> numbers;
  for (const auto& e : polled)
    if (e.kind == SE::Message && e.peer == aPeer) numbers.push_back(NumberOf(e.data));
  ASSERT_EQ(numbers.size(), kMessages) << "every message in the one Poll";
  for (uint32_t i = 0; i < kMessages; ++i) EXPECT_EQ(numbers[i], i);
  const UdpServerStats after = server_->stats();
  EXPECT_GE(after.datagramsIn - before.datagramsIn, kMessages);
  EXPECT_EQ(after.junkDatagrams - before.junkDatagrams, 1u);
  EXPECT_LE(after.receiveCalls - before.receiveCalls, 8u) << "about 64 datagrams per system call";

  // A bound of 7 events per Poll: 50 messages come over 8 Polls, none lost
  // (the flushes between them, as a server steps, hand nothing out).
  UdpServerSettings bounded;
  bounded.bindAddress = "127.0.0.1";
  bounded.port = 0;
  bounded.maxEventsPerPoll = 7;
  clients_.clear();
  serverEvents_.clear();
  StartServer(bounded);
  Client& c = Connected();
  const PeerId cPeer = ConnectedPeer();
  for (uint32_t i = 0; i < 50; ++i) c.transport->Send(Numbered(i, 1000), Delivery::Unreliable);
  c.transport->Flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  size_t polls = 0;
  std::vector<ServerTransportEvent> got;
  while (got.size() < 50 && polls < 100) {
    std::vector<ServerTransportEvent> one;
    server_->Poll(one);
    server_->Flush();
    EXPECT_LE(one.size(), 7u);
    for (auto& e : one)
      if (e.kind == SE::Message && e.peer == cPeer) got.push_back(std::move(e));
    ++polls;
  }
  ASSERT_EQ(got.size(), 50u);
  for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(NumberOf(got[i].data), i);
  EXPECT_EQ(polls, 8u);
}

// A poll only reads: what ENet answers to the datagrams it read (their
// acknowledgements), even over several of its read rounds, goes at the
// flush with the step's messages. Reliable delivery, pings and time-outs
// then rest on the flush, which the tests of a damaged link and of silent
// peers cover.
TEST_F(Link, APollSendsNothingAndItsAcknowledgementsGoAtTheFlush) {
  Client& a = Connected();
  const PeerId aPeer = ConnectedPeer();
  // A small reliable message and a large unreliable one in each of 300
  // datagrams: more than ENet reads in one round, 300 to acknowledge.
  constexpr uint32_t kMessages = 600;
  for (uint32_t i = 0; i < kMessages; i += 2) {
    a.transport->Send(Numbered(i), Delivery::Reliable);
    a.transport->Send(Numbered(i + 1, 1000), Delivery::Unreliable);
  }
  a.transport->Flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const UdpServerStats before = server_->stats();
  std::vector<ServerTransportEvent> polled;
  server_->Poll(polled);
  const UdpServerStats read = server_->stats();
  size_t messages = 0;
  for (const auto& e : polled) messages += e.kind == SE::Message && e.peer == aPeer;
  EXPECT_EQ(messages, kMessages);
  EXPECT_EQ(read.datagramsOut, before.datagramsOut) << "the poll answered as it read";
  server_->Send(std::vector<PeerId>{aPeer}, Numbered(7), Delivery::Reliable);
  server_->Flush();
  const UdpServerStats flushed = server_->stats();
  // ENet puts at most 32 commands in a datagram: the 300 acknowledgements take 10.
  EXPECT_GE(flushed.datagramsOut, read.datagramsOut + 10) << "the acknowledgements went at the flush";
  EXPECT_TRUE(Until([&] {
    const auto got = a.Messages();
    return !got.empty() && NumberOf(got.back()) == 7;
  }));
}

// ENet visits its peer slots at every read round and flush: the server
// keeps the slots it visits near those in use, however many it may take,
// and a crowd arriving at once (more than the free slots kept) all gets in
// at its first request.
TEST_F(Link, ENetVisitsTheSlotsInUseNotAllItMayTake) {
  UdpServerSettings s;
  s.bindAddress = "127.0.0.1";
  s.port = 0;
  s.maxPeers = 4095;
  StartServer(s);
  for (int i = 0; i < 3; ++i) Connected();
  const size_t fewSlots = server_->stats().peerSlots;
  EXPECT_GE(fewSlots, 3u);
  EXPECT_LT(fewSlots, 1000u) << "slots visited with 3 connections of 4,095";

  constexpr size_t kCrowd = 600;
  for (size_t i = 0; i < kCrowd; ++i) AddClient();
  // Well within ENet's first repetition of a request (half a second).
  ASSERT_TRUE(Until([&] { return ServerCount(SE::Connected) == 3 + kCrowd; }, 0.4));
  EXPECT_GE(server_->stats().peerSlots, 3 + kCrowd);
  EXPECT_EQ(server_->Peers().size(), 3 + kCrowd);

  // When they leave the slots visited shrink back.
  clients_.resize(3);
  ASSERT_TRUE(Until([&] { return server_->Peers().size() == 3; }, 10));
  EXPECT_LT(server_->stats().peerSlots, 1000u);
}

TEST_F(Link, DeparturesOnEitherSide) {
  Client& leaver = Connected();
  Client& closed = Connected();
  PeerId leaverPeer = ConnectedPeer(0), closedPeer = ConnectedPeer(1);

  // The client closes: the server is told once.
  // What it sent just before arrives first (Close waits for the acknowledgement,
  // so the server is serviced meanwhile, as a server elsewhere would be).
  leaver.transport->Send(Numbered(7), Delivery::Reliable);
  std::unique_ptr<ClientTransport> closing = std::move(leaver.transport);
  std::thread closer([&] { closing->Close(); });
  ASSERT_TRUE(Until([&] { return ServerCount(SE::Disconnected, leaverPeer) == 1; }));
  closer.join();
  EXPECT_EQ(ServerMessages(leaverPeer).size(), 1u);
  EXPECT_TRUE(capture_->Contains("closed by the client"));

  // The server closes: its last message still arrives, then the client is
  // told; the server reports nothing about a connection it closed itself.
  PeerId to[] = {closedPeer};
  server_->Send(to, Numbered(9, 20000), Delivery::Reliable);
  server_->Disconnect(closedPeer);
  server_->Send(to, Numbered(10), Delivery::Reliable);  // after the close: not sent
  ASSERT_TRUE(Until([&] { return closed.Has(CE::Disconnected); }));
  ASSERT_EQ(closed.Messages().size(), 1u);
  EXPECT_EQ(closed.Messages()[0], Numbered(9, 20000));
  EXPECT_EQ(closed.events.back().reason, "closed by the server");
  Until([] { return false; }, 0.2);
  EXPECT_EQ(ServerCount(SE::Disconnected, closedPeer), 0u);
  EXPECT_TRUE(server_->Peers().empty());
}

TEST_F(Link, CloseAllSendsTheFarewellAndReportsEveryDeparture) {
  Client& a = Connected();
  Client& b = Connected();
  Bytes farewell = Numbered(42, 64);
  server_->CloseAll(farewell);
  EXPECT_TRUE(server_->Peers().empty());
  server_->Poll(serverEvents_);
  EXPECT_EQ(ServerCount(SE::Disconnected), 2u);
  // The server lingers until the closes are acknowledged; the clients are
  // serviced meanwhile on another thread (each transport keeps to one thread).
  std::thread clients([&] {
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline && !(a.Has(CE::Disconnected) && b.Has(CE::Disconnected))) {
      a.transport->Poll(a.events);
      b.transport->Poll(b.events);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_TRUE(server_->Linger(3.0));
  clients.join();
  for (Client* c : {&a, &b}) {
    ASSERT_TRUE(c->Has(CE::Disconnected));
    ASSERT_EQ(c->Messages().size(), 1u);
    EXPECT_EQ(c->Messages()[0], farewell);
  }
}

TEST_F(Link, DamagedLinkKeepsReliableMessagesOnceAndInOrder) {
  std::string error;
  auto proxy = UdpFaultProxy::Start(Address(), {.loss = 0.10, .reorder = 0.10, .maxDelayMs = 30, .duplicate = 0.02},
                                    11, error);
  ASSERT_TRUE(proxy) << error;
  UdpClientSettings settings;
  settings.connectTimeoutMs = 10000;
  Client& c = AddClient(proxy->address(), settings);
  ASSERT_TRUE(Until([&] { return c.Has(CE::Connected) && ServerCount(SE::Connected) == 1; }, 10));
  PeerId peer = ConnectedPeer();

  constexpr uint32_t kReliable = 1500, kUnreliable = 600;
  uint32_t sentReliable = 0, sentUnreliable = 0;
  // Interleaved, a few per step as a game would, both ways.
  ASSERT_TRUE(Until(
      [&] {
        for (int i = 0; i < 10 && sentReliable < kReliable; ++i) {
          c.transport->Send(Numbered(sentReliable, 40 + sentReliable % 3000), Delivery::Reliable);
          PeerId to[] = {peer};
          server_->Send(to, Numbered(sentReliable), Delivery::Reliable);
          ++sentReliable;
        }
        for (int i = 0; i < 4 && sentUnreliable < kUnreliable; ++i)
          c.transport->Send(Numbered(100000 + sentUnreliable++), Delivery::Unreliable);
        size_t reliableIn = 0;
        for (const auto& m : ServerMessages(peer))
          if (NumberOf(m) < 100000) ++reliableIn;
        return reliableIn == kReliable && c.Messages().size() == kReliable;
      },
      30));
  uint32_t expect = 0, lastUnreliable = 0, unreliableIn = 0;
  for (const auto& m : ServerMessages(peer)) {
    uint32_t n = NumberOf(m);
    if (n >= 100000) {
      EXPECT_GT(n, lastUnreliable) << "an unreliable message came after a newer one";
      lastUnreliable = n;
      ++unreliableIn;
      continue;
    }
    ASSERT_EQ(n, expect) << "reliable messages out of order, lost or repeated";
    EXPECT_EQ(m, Numbered(n, 40 + n % 3000));
    ++expect;
  }
  auto back = c.Messages();
  for (uint32_t i = 0; i < kReliable; ++i) ASSERT_EQ(NumberOf(back[i]), i);
  EXPECT_LT(unreliableIn, kUnreliable) << "10% loss lost no unreliable message";
  // Lost, overtaken (and dropped as older) or throttled by ENet under loss; most still arrive.
  EXPECT_GT(unreliableIn, kUnreliable / 5);
  UdpFaultStats damage = proxy->stats();
  EXPECT_GT(damage.lost, 100u);
  EXPECT_GT(damage.heldBack, 100u);
  EXPECT_EQ(ServerCount(SE::Disconnected), 0u);
}

TEST_F(Link, SilentPeerTimesOutOnBothSides) {
  std::string error;
  auto proxy = UdpFaultProxy::Start(Address(), {}, 1, error);
  ASSERT_TRUE(proxy) << error;
  UdpClientSettings settings;
  settings.timeoutMinimumMs = 1500;
  settings.timeoutMaximumMs = 3000;
  settings.pingIntervalMs = 100;
  Client& c = Connected(proxy->address(), settings);
  PeerId peer = ConnectedPeer();
  // Idle for longer than the time-out: the keep-alives hold the connection.
  Until([] { return false; }, 3.5);
  EXPECT_EQ(ServerCount(SE::Disconnected), 0u);
  EXPECT_FALSE(c.Has(CE::Disconnected));

  proxy->SetCut(true);
  ASSERT_TRUE(Until([&] { return ServerCount(SE::Disconnected, peer) == 1 && c.Has(CE::Disconnected); }, 10));
  EXPECT_TRUE(capture_->Contains("timed out"));
  EXPECT_NE(c.events.back().reason.find("timed out"), std::string::npos) << c.events.back().reason;
}

TEST_F(Link, PeerThatFallsBehindIsClosed) {
  UdpServerSettings s;
  s.bindAddress = "127.0.0.1";
  s.port = 0;
  s.maxBacklogBytes = 256 * 1024;
  StartServer(s);
  std::string error;
  auto proxy = UdpFaultProxy::Start(Address(), {}, 1, error);
  ASSERT_TRUE(proxy) << error;
  Client& slow = Connected(proxy->address());
  Client& fine = Connected();
  PeerId slowPeer = ConnectedPeer(0), finePeer = ConnectedPeer(1);
  proxy->SetCut(true);
  for (int i = 0; i < 100; ++i) {
    PeerId to[] = {slowPeer, finePeer};
    server_->Send(to, Numbered(i, 4000), Delivery::Reliable);
    Service();
  }
  ASSERT_TRUE(Until([&] { return ServerCount(SE::Disconnected, slowPeer) == 1 && fine.Messages().size() == 100; }));
  EXPECT_EQ(server_->stats().backlogClosures, 1u);
  EXPECT_EQ(ServerCount(SE::Disconnected, finePeer), 0u);
  EXPECT_TRUE(capture_->Contains("wait to be sent"));
  (void)slow;
}

TEST_F(Link, ConnectionsThatCannotBeMade) {
  UdpClientSettings quick;
  quick.connectTimeoutMs = 300;
  // Nothing listens on the port (bound here and never read).
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  Client& silent = AddClient("127.0.0.1:" + std::to_string(ntohs(a.sin_port)), quick);
  Client& bad = AddClient("no port here", quick);
  Client& unknown = AddClient("no-such-host.invalid:5055", quick);
  ASSERT_TRUE(Until([&] { return silent.Has(CE::Disconnected) && bad.Has(CE::Disconnected) && unknown.Has(CE::Disconnected); }, 10));
  ::close(fd);
  EXPECT_FALSE(silent.Has(CE::Connected));
  EXPECT_NE(silent.events.back().reason.find("no answer"), std::string::npos) << silent.events.back().reason;
  EXPECT_NE(bad.events.back().reason.find("bad server address"), std::string::npos) << bad.events.back().reason;
  EXPECT_FALSE(unknown.events.back().reason.empty());
  // Nothing follows a Disconnected.
  size_t n = silent.events.size();
  Until([] { return false; }, 0.1);
  EXPECT_EQ(silent.events.size(), n);
}

TEST_F(Link, OversizedAndGarbage) {
  UdpClientSettings small;
  small.maxMessageBytes = 10000;
  Client& c = Connected({}, small);
  PeerId peer = ConnectedPeer();
  // Too large to send reliably: the connection ends rather than leave a gap.
  c.transport->Send(Bytes(20000, 1), Delivery::Reliable);
  c.transport->Poll(c.events);
  ASSERT_TRUE(c.Has(CE::Disconnected));
  EXPECT_NE(c.events.back().reason.find("larger than"), std::string::npos);
  ASSERT_TRUE(Until([&] { return ServerCount(SE::Disconnected, peer) == 1; }));

  // Datagrams that are not ENet at all make no connection and no event.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(server_->port());
  uint8_t junk[600];
  for (int i = 0; i < 2000; ++i) {
    for (size_t j = 0; j < sizeof junk; ++j) junk[j] = static_cast<uint8_t>(i * 31 + j * 7);
    ::sendto(fd, junk, 1 + i % sizeof junk, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  ::close(fd);
  size_t before = serverEvents_.size();
  Client& after = Connected();
  after.transport->Send(Numbered(5), Delivery::Reliable);
  ASSERT_TRUE(Until([&] { return ServerMessages(ConnectedPeer(1)).size() == 1; }));
  EXPECT_EQ(serverEvents_.size(), before + 2);  // the newcomer's connection and message only
}

std::vector<size_t> Alternating(size_t pairs, size_t a, size_t b) {
  std::vector<size_t> sizes;
  for (size_t i = 0; i < pairs; ++i) sizes.insert(sizes.end(), {a, b});
  return sizes;
}

// ENet ends its read round at an empty datagram (as if the socket were empty)
// and fails at one over its 4,096-byte buffer: the transport reads on past
// both, in the same Poll, within its budget of junk.
TEST_F(Link, JunkDatagramsDoNotEndTheReadOfWhatFollowsThem) {
  Client& c = Connected();
  PeerId peer = ConnectedPeer();
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(server_->port());
  std::vector<uint8_t> big(5000, 0x5A);
  struct Case {
    const char* what;
    std::vector<size_t> sizes;  // of the junk sent before each honest message
  };
  const Case cases[] = {
      {"one empty datagram", {0}},
      {"one datagram of 5,000 bytes", {5000}},
      {"a hundred of each", Alternating(100, 0, 5000)},
  };
  uint32_t n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (size_t size : k.sizes) ::sendto(fd, big.data(), size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    c.transport->Send(Numbered(++n), Delivery::Reliable);
    c.transport->Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // everything waits in the server's socket
    std::vector<ServerTransportEvent> polled;
    server_->Poll(polled);
    server_->Flush();
    ASSERT_EQ(polled.size(), 1u) << "the message behind the junk, in the same Poll";
    EXPECT_EQ(polled[0].peer, peer);
    EXPECT_EQ(NumberOf(polled[0].data), n);
  }
  // Beyond the budget the rest waits for later Polls, and nothing is lost.
  for (int i = 0; i < 10000; ++i) ::sendto(fd, big.data(), 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  c.transport->Send(Numbered(++n), Delivery::Reliable);
  ::close(fd);
  ASSERT_TRUE(Until([&] { return ServerMessages(peer).size() == 1; }));
  EXPECT_EQ(NumberOf(ServerMessages(peer)[0]), n);
}

}  // namespace
