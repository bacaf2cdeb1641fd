// bench_net_server --hostile: bounded probes of the UDP server on 127.0.0.1
// under hostile load, each printing what honest clients see beside the size of
// the attack.
//
// - junk: raw datagrams that are no ENet traffic (empty ones, and ones larger
//   than ENet's 4,096-byte receive buffer) at a given rate, or in one burst,
//   while an honest pair connects and one streams timed calls to the other;
// - pending: one address opens thousands of connections and never greets,
//   then an honest client from another address connects;
// - buffered: a greeted member buffers many large calls in a room, then an
//   honest client joins it and the honest members stay.
//
// Every probe stops by itself (a few seconds each). PROBE_LOG=1 shows the
// server's log on stderr.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Protocol.h"
#include "platform/net/Server.h"
#include "platform/net_udp/UdpTransport.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

// Seconds elapsed since t. The clock is steady, so a change of the system time can't distort a
// timeout or a rate that rests on this.
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
// Microseconds on the same steady clock. A sender puts this value in a "Timed" call and
// Honest::Handle subtracts it on arrival, which works because both clients live in this one
// process and share the clock.
int64_t Micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The server program's loop on a thread of its own: a step every 20 ms.
class ServerThread {
 public:
  // Both settings are taken by value, since the address and port are overwritten here whatever the
  // caller chose. If Listen fails, the constructor throws before the thread exists, so nothing is
  // left to join.
  explicit ServerThread(net::ServerSettings settings = {}, net::UdpServerSettings udp = {})
      : log_("probe-server", std::getenv("PROBE_LOG") != nullptr) {
    udp.bindAddress = "127.0.0.1";
    // Port 0 lets the system pick a free port. Clients must therefore ask port() or address() for
    // the real one.
    udp.port = 0;
    std::string error;
    transport_ = net::UdpServerTransport::Listen(udp, log_, error);
    if (!transport_) throw std::runtime_error(error);
    server_ = std::make_unique<net::NetServer>(*transport_, std::move(settings), log_);
    thread_ = std::thread([this] {
      const auto began = Clock::now();
      auto next = began;
      while (!stop_) {
        // The server's time is seconds since this thread began, not a wall-clock time.
        server_->Tick(Since(began));
        // The deadline advances by a fixed 20 ms rather than from the end of the step, so the rate
        // doesn't drift. After a step of 50 ms the next deadlines are already past, and steps
        // follow without sleeping until the loop has caught up.
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~ServerThread() {
    // The loop must end and be joined before any member is destroyed, because the thread uses
    // server_, which in turn uses transport_ and log_.
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return transport_->port(); }
  std::string address() const { return fmt::format("127.0.0.1:{}", port()); }

 private:
  // Declaration order matters from here on: the transport is given log_, and the server is given
  // both, so each must be built after, and destroyed before, what it refers to.
  core::Logger log_;
  std::unique_ptr<net::UdpServerTransport> transport_;
  std::unique_ptr<net::NetServer> server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// An honest client speaking the protocol over the real client transport.
class Honest {
 public:
  // This only starts the connection. Nothing further happens until Service is called repeatedly,
  // and the Hello goes out from there once the transport reports Connected.
  explicit Honest(const std::string& address, net::UdpClientSettings settings = {})
      : transport_(net::CreateUdpClientTransport(address, settings)) {
    transport_->Connect();
  }
  template <class M>
  void Send(const M& m) {
    transport_->Send(net::Encode(m), net::Delivery::Reliable);
  }
  void Service() {
    // The vector is reused between calls, and emptying it first keeps an event of the last pass
    // from being handled again.
    events_.clear();
    transport_->Poll(events_);
    for (auto& e : events_) {
      if (e.kind == net::ClientTransportEvent::Kind::Connected) {
        net::msg::Hello hello;
        hello.nickname = "honest";
        Send(hello);
      } else if (e.kind == net::ClientTransportEvent::Kind::Disconnected) {
        closed = true;
      } else {
        Handle(e.data);
      }
    }
    // Flushing comes last, so it follows both a Hello sent in this pass and whatever a probe
    // passed to Send since the previous pass.
    transport_->Flush();
  }
  bool welcomed = false, inRoom = false, closed = false;
  std::string closeReason;
  std::vector<int64_t> latencies;  // of timed calls, microseconds
  // Counts each RpcEvent whatever its method, so the large "Blob" calls are counted here while
  // only "Timed" calls add to latencies.
  size_t callsReceived = 0;
  Clock::time_point lastCallAt{};

 private:
  void Handle(const net::Bytes& m) {
    net::Op op;
    if (!net::PeekOp(m, op)) return;
    std::string error;
    if (op == net::Op::Welcome) welcomed = true;
    if (op == net::Op::RoomJoined) {
      inRoom = true;
      lastCallAt = Clock::now();  // the copy of the room follows
    }
    // Only the reason is kept here. The closed flag is set by the transport's Disconnected event
    // in Service, so a client can have a reason before it counts as closed.
    if (op == net::Op::Disconnect) {
      net::msg::Disconnect d;
      if (net::Decode(m, d, error)) closeReason = d.message;
    }
    if (op == net::Op::RpcEvent) {
      ++callsReceived;
      // Moves with every call received, which is how BufferedProbe notices that the copy of a room
      // has stopped arriving.
      lastCallAt = Clock::now();
      // A timed call carries its sending time as decimal text. One stamped 1500000 and handled at
      // 1503200 gives a latency of 3200 microseconds, including the wait for the next Service
      // pass.
      net::msg::RpcEvent e;
      if (net::Decode(m, e, error) && e.method == "Timed" && !e.args.empty())
        latencies.push_back(Micros() - std::stoll(e.args[0].Get<std::string>()));
    }
  }
  std::unique_ptr<net::ClientTransport> transport_;
  std::vector<net::ClientTransportEvent> events_;
};

// Services all the clients in turn on the calling thread, about once a millisecond, and tests the
// condition after each pass. Returns false on timeout. Every client that must make progress or
// stay connected during a wait has to be in the list, since nothing else services it.
template <class F>
bool ServiceUntil(std::vector<Honest*> clients, double seconds, F&& done) {
  const auto began = Clock::now();
  while (Since(began) < seconds) {
    for (Honest* c : clients) c->Service();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Takes microseconds and returns milliseconds, or 0 for no values. The vector is a copy because it
// gets sorted; p must lie between 0 and 1.
double Percentile(std::vector<int64_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // The index is rounded down: with 100 values and p = 0.99 it is 98.01, so the value at index 98,
  // the second largest, is returned.
  return static_cast<double>(v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))]) / 1000.0;
}

// --- junk datagrams ------------------------------------------------------------------

// Sends datagrams of `sizes` in turn at `perSecond` (all at once when
// `burst`), from a socket of its own, until stopped.
class JunkSender {
 public:
  // A rate of 0 or less means the burst alone is sent, and a burst of 0 with no rate sends
  // nothing. The list of sizes must not be empty, as it is the divisor when the next size is
  // picked.
  JunkSender(uint16_t port, std::vector<size_t> sizes, double perSecond, size_t burst) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    thread_ = std::thread([this, to, sizes, perSecond, burst] {
      // This buffer is the source of every datagram, so no entry of sizes may exceed 8192 bytes.
      std::vector<uint8_t> junk(8192, 0x5A);
      size_t i = 0;
      auto send = [&] {
        // The sizes alternate by index: {0, 5000} gives 0, 5000, 0, 5000 and so on. A size of 0
        // sends a real UDP datagram without payload.
        size_t size = sizes[i++ % sizes.size()];
        sendto(fd_, junk.data(), size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ++sent;
      };
      for (size_t n = 0; n < burst; ++n) send();
      if (perSecond <= 0) return;
      const auto began = Clock::now();
      // Paced by the total due so far, not by the sleep: at 20,000 per second a wake-up after 0.5
      // ms finds about 10 datagrams due and sends them together. The burst is subtracted so that
      // it doesn't count towards the rate.
      while (!stop_) {
        while (static_cast<double>(sent - burst) < Since(began) * perSecond) send();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }
  ~JunkSender() {
    stop_ = true;
    thread_.join();
    // The socket is closed only after the join, as the thread sends on it until then.
    close(fd_);
  }
  // Atomic because JunkProbe reads it for its report while the thread may still be sending.
  std::atomic<uint64_t> sent{0};

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Measures three things under the load: whether two clients get in, how long that takes, and how
// timed calls fare between them. Each stage needs the one before, so a failed admission leaves
// zeros in the later figures instead of stopping the run.
void JunkProbe(const char* what, std::vector<size_t> sizes, double perSecond, size_t burst) {
  ServerThread server;
  JunkSender junk(server.port(), sizes, perSecond, burst);
  // Gives the load a head start, so that the honest clients connect to a server already under it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto began = Clock::now();
  Honest a(server.address()), b(server.address());
  bool admitted = ServiceUntil({&a, &b}, 5, [&] { return a.welcomed && b.welcomed; });
  double connectSeconds = Since(began);
  int inRoom = 0;
  if (admitted) {
    a.Send(net::msg::CreateRoom{"R", {}});
    ServiceUntil({&a, &b}, 3, [&] { return a.inRoom; });
    // Sent only after the wait for a to be in the room, because b joins by name a room that a has
    // to create first.
    b.Send(net::msg::JoinRoom{"R"});
    ServiceUntil({&a, &b}, 3, [&] { return b.inRoom; });
    inRoom = a.inRoom + b.inRoom;
  }
  // Timed calls, one every 20 ms for 2 s.
  int sentCalls = 0;
  if (inRoom == 2) {
    const auto start = Clock::now();
    while (Since(start) < 2) {
      // Allows 50 calls per second of elapsed time: after 0.5 s up to 25 may have gone out. At
      // most one is sent per pass, so a slow pass is made up over the following ones.
      if (sentCalls < Since(start) * 50) {
        a.Send(net::msg::Rpc{1, "Timed", net::RpcTarget::Others, 0, {core::Variant(std::to_string(Micros()))}});
        ++sentCalls;
      }
      a.Service();
      b.Service();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Calls still under way get up to a second to arrive. What is missing after that shows in the
    // report as delivered against sent.
    ServiceUntil({&a, &b}, 1, [&] { return b.latencies.size() == static_cast<size_t>(sentCalls); });
  }
  std::printf("junk %-28s attack: %7llu datagrams (%s)  honest: %d/2 admitted in %.2f s, %zu/%d calls delivered, "
              "latency mean %.1f ms p99 %.1f ms\n",
              what, static_cast<unsigned long long>(junk.sent.load()),
              perSecond > 0 ? fmt::format("{:.0f}/s", perSecond).c_str() : "one burst", (a.welcomed + b.welcomed),
              admitted ? connectSeconds : 0.0, b.latencies.size(), sentCalls,
              b.latencies.empty() ? 0.0 : Percentile(b.latencies, 0.5), Percentile(b.latencies, 0.99));
  std::fflush(stdout);
}

// --- connections that never greet -----------------------------------------------------

void PendingProbe(size_t attackerConnections) {
  net::UdpServerSettings udp;
  udp.maxPeers = 4064;  // as sandbox-server sets it for 4,000 clients
  ServerThread server({}, udp);
  ENetAddress from{};
  enet_address_set_host_ip(&from, "127.0.0.2");
  ENetHost* attacker = enet_host_create(&from, attackerConnections, 2, 0, 0);
  if (!attacker) throw std::runtime_error("cannot open the attacker's host on 127.0.0.2");
  ENetAddress to{};
  enet_address_set_host_ip(&to, "127.0.0.1");
  to.port = server.port();
  // This only queues the connection requests; the packets leave once the thread below services the
  // host. With 4095 requests and 4064 peer slots, the server is asked for more than it can hold.
  for (size_t i = 0; i < attackerConnections; ++i) enet_host_connect(attacker, &to, 2, 0);
  std::atomic<bool> stop{false};
  std::atomic<size_t> held{0}, refused{0};
  std::thread attack([&] {
    ENetEvent e;
    while (!stop) {
      // Servicing the host keeps ENet's acknowledgements going, so the connections stay alive at
      // the ENet level while no Hello is ever sent on them.
      while (enet_host_service(attacker, &e, 1) > 0) {
        if (e.type == ENET_EVENT_TYPE_CONNECT) ++held;
        if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
          if (e.peer->data == nullptr) ++refused;
          e.peer->data = reinterpret_cast<void*>(1);
          if (held > 0 && e.data != 0) --held;
        }
        // ENet hands a received packet over to the caller, so each must be destroyed here or the
        // memory would pile up.
        if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto began = Clock::now();
  Honest honest(server.address());
  // Being closed also ends the wait, so a refusal is reported at once and not after 4 s; the last
  // test then separates it from an admission.
  bool admitted = ServiceUntil({&honest}, 4, [&] { return honest.welcomed || honest.closed; }) && honest.welcomed;
  double seconds = Since(began);
  size_t holding = 0;
  for (size_t i = 0; i < attacker->peerCount; ++i)
    if (attacker->peers[i].state == ENET_PEER_STATE_CONNECTED) ++holding;
  stop = true;
  // The thread must have left enet_host_service before the host is destroyed.
  attack.join();
  enet_host_destroy(attacker);
  std::printf("pending %5zu connects from one address  attack: %zu connections held open ungreeted  honest: %s in "
              "%.2f s%s\n",
              attackerConnections, holding, admitted ? "admitted" : "NOT admitted", seconds,
              honest.closeReason.empty() ? "" : fmt::format(" (\"{}\")", honest.closeReason).c_str());
  std::fflush(stdout);
}

// --- buffered calls --------------------------------------------------------------------

void BufferedProbe(size_t calls, size_t bytesEach) {
  ServerThread server;
  net::UdpClientSettings patient;
  // The sender's own backlog limit is raised to 2 GiB, because the loop below queues everything
  // without servicing: 2,000 calls of 60,000 bytes are 120 MB waiting at once.
  patient.maxBacklogBytes = size_t{1} << 31;
  Honest a(server.address()), b(server.address()), hostile(server.address(), patient);
  ServiceUntil({&a, &b, &hostile}, 5, [&] { return a.welcomed && b.welcomed && hostile.welcomed; });
  a.Send(net::msg::CreateRoom{"R", {}});
  ServiceUntil({&a, &b, &hostile}, 3, [&] { return a.inRoom; });
  b.Send(net::msg::JoinRoom{"R"});
  hostile.Send(net::msg::JoinRoom{"R"});
  ServiceUntil({&a, &b, &hostile}, 3, [&] { return b.inRoom && hostile.inRoom; });
  const core::FloatList blob(bytesEach / sizeof(float), 1.0f);  // texts are limited to 16 KB each
  for (size_t i = 0; i < calls; ++i)
    hostile.Send(net::msg::Rpc{1, "Blob", net::RpcTarget::OthersBuffered, 0, {core::Variant(blob)}});
  // The members take the live calls as they come.
  ServiceUntil({&a, &b, &hostile}, 20, [&] { return (a.callsReceived >= calls && b.callsReceived >= calls) || a.closed; });
  std::printf("# members received %zu and %zu of the %zu live calls\n", a.callsReceived, b.callsReceived, calls);
  const auto began = Clock::now();
  // Created only after the wait for the live calls, so that what it receives is the room's
  // buffered copy.
  Honest joiner(server.address());
  ServiceUntil({&a, &b, &hostile, &joiner}, 5, [&] { return joiner.welcomed || joiner.closed; });
  joiner.Send(net::msg::JoinRoom{"R"});
  // Until the joiner is closed, or its copy of the room stopped growing for a second.
  ServiceUntil({&a, &b, &hostile, &joiner}, 20,
               [&] { return joiner.closed || (joiner.inRoom && Since(joiner.lastCallAt) > 1); });
  // Measured to the last call received, which leaves the second of silence that ended the wait out
  // of the figure.
  double seconds = std::chrono::duration<double>(joiner.lastCallAt - began).count();
  // A last timed call shows the members are still served.
  a.Send(net::msg::Rpc{1, "Timed", net::RpcTarget::Others, 0, {core::Variant(std::to_string(Micros()))}});
  ServiceUntil({&a, &b, &hostile, &joiner}, 2, [&] { return !b.latencies.empty(); });
  int membersStaying = !a.closed + !b.closed;
  std::printf("buffered %5zu calls of %3zu KB  attack: %5.1f MB sent as buffered calls, sender %s  honest: members "
              "staying %d/2, joiner %s with %zu of the calls in %.2f s, member latency %.1f ms\n",
              calls, bytesEach / 1000, static_cast<double>(calls * bytesEach) / 1e6,
              hostile.closed ? "closed" : "stays", membersStaying,
              joiner.closed ? "CLOSED" : joiner.inRoom ? "in the room" : "not in the room", joiner.callsReceived,
              seconds, b.latencies.empty() ? -1.0 : static_cast<double>(b.latencies.back()) / 1000.0);
  std::fflush(stdout);
}

}  // namespace

// Each probe builds a server of its own, so no state carries over from one to the next. The first
// run sends no junk and gives the figures the others are compared with.
int RunHostileProbes() {
  std::printf("# hostile load on 127.0.0.1; the server steps at 50 Hz on a thread of its own\n");
  JunkProbe("none (baseline)", {0}, 0, 0);
  JunkProbe("empty, 100/s", {0}, 100, 0);
  JunkProbe("5,000 bytes, 100/s", {5000}, 100, 0);
  JunkProbe("empty and 5,000 B, 20,000/s", {0, 5000}, 20000, 0);
  JunkProbe("empty, burst of 50,000", {0}, 0, 50000);
  PendingProbe(4095);
  // The three sizes buffer 6 MB, 18 MB and 120 MB in the room.
  BufferedProbe(100, 60000);
  BufferedProbe(300, 60000);
  BufferedProbe(2000, 60000);
  return 0;
}
