// bench_net_server: the networking server over UDP on loopback under the load
// of R rooms of 8 clients. Every client streams 20 views 10 times a second
// (one stream message of 20 entries, as the client engine sends them) and
// makes one remote call a second to the others in its room.
//
// The same clients then load a plain ENet relay that forwards every packet to
// the other 7 of the room, batched per 50 Hz tick like the server: the ratio
// is the server's CPU time over the relay's for the same traffic.
//
// Clients are raw protocol peers, many per ENet host, on a few threads of
// their own; the server runs on one thread, whose CPU time is measured. Run
// under `taskset -c A,B[,...]`, the server thread takes the first processor
// of the set alone and the clients share the others, so that neither waits
// for the other (the figures are the server's own on a busy machine too).
//
//   bench_net_server [--rooms R] [--seconds S] [--relay-seconds S] [--pairs N] [--in-turn] [--waiting-clients]
//   bench_net_server --hostile   (probes under hostile load: HostileProbes.cpp)
//
// Shorter runs with more rooms (or fewer) follow the main one until the server
// misses the delay target or fills its core (or meets them), for the most
// clients it sustained. On a shared machine the CPU a run gets varies from
// one run to the next: with four processors or more the server and the relay
// run side by side for the ratio (so that both see the same load), each alone
// on one of the first two processors, their clients on the others; --pairs N
// measures it N times (swapping the two processors from one to the next) and
// reports the median and the spread; --in-turn runs them one after the other.
#include <enet/enet.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Protocol.h"
#include "platform/net/Server.h"
#include "platform/net_udp/EnetSupport.h"  // the transport's way of draining a host, for the relay too
#include "platform/net_udp/UdpTransport.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

constexpr int kPlayersPerRoom = 8;
constexpr int kViewsPerClient = 20;
constexpr double kStreamInterval = 0.1;
constexpr double kCallInterval = 1.0;
constexpr double kTickSeconds = 0.02;
// Streams flow this long before a measurement begins. Every client enters
// its room at once and makes its 20 objects there: the server's socket then
// overflows for a moment, and ENet's resends of what was lost, each after a
// longer time-out, still hold up calls in the seconds after.
constexpr double kWarmupSeconds = 3;
constexpr uint8_t kRelayJoin = 0xFF;  // relay only: "I am in room n"
bool gWaitingClients = false;         // --waiting-clients

int64_t ThreadCpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Where the threads run: with two processors or more allowed, the server
// thread alone on the first, the client threads on the rest; otherwise
// wherever the system puts them.
struct Placement {
  cpu_set_t server{}, clients{};
  int clientCpus = 0;
  bool pinned = false;
  std::vector<int> allowed;  // the processors of the process, in order

  static Placement FromProcess() { return Split(0, 1); }
  // The `nth` allowed processor alone for the server thread, the clients on
  // those after the first `reserved` (pinned when some are left for them).
  static Placement Split(int nth, int reserved) {
    Placement p;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return p;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) p.allowed.push_back(cpu);
    if (static_cast<int>(p.allowed.size()) <= std::max(nth, reserved)) return p;
    CPU_ZERO(&p.server);
    CPU_ZERO(&p.clients);
    CPU_SET(p.allowed[static_cast<size_t>(nth)], &p.server);
    for (size_t i = static_cast<size_t>(reserved); i < p.allowed.size(); ++i) {
      CPU_SET(p.allowed[i], &p.clients);
      ++p.clientCpus;
    }
    p.pinned = true;
    return p;
  }
  void PinServer() const {
    if (pinned) pthread_setaffinity_np(pthread_self(), sizeof server, &server);
  }
  void PinClient() const {
    if (pinned) pthread_setaffinity_np(pthread_self(), sizeof clients, &clients);
  }
  int ClientThreads() const {
    int cpus = pinned ? clientCpus : static_cast<int>(std::thread::hardware_concurrency()) - 2;
    return std::clamp(cpus, 1, 8);
  }
};

// Values (microseconds, unless said otherwise) in buckets of `width`.
class Histogram {
 public:
  explicit Histogram(int64_t width = 20, size_t buckets = 50000) : width_(width), buckets_(buckets, 0) {}
  void Add(int64_t value) {
    size_t i = static_cast<size_t>(std::max<int64_t>(value, 0) / width_);
    ++buckets_[std::min(i, buckets_.size() - 1)];
    ++count_;
  }
  void Merge(const Histogram& o) {
    for (size_t i = 0; i < buckets_.size(); ++i) buckets_[i] += o.buckets_[i];
    count_ += o.count_;
  }
  uint64_t count() const { return count_; }
  double Percentile(double p) const {
    if (!count_) return 0;
    uint64_t rank = static_cast<uint64_t>(p * static_cast<double>(count_ - 1)), seen = 0;
    for (size_t i = 0; i < buckets_.size(); ++i) {
      seen += buckets_[i];
      if (seen > rank) return (static_cast<double>(i) + 0.5) * static_cast<double>(width_);
    }
    return static_cast<double>(buckets_.size() * width_);
  }
  double PercentileMs(double p) const { return Percentile(p) / 1000.0; }

 private:
  int64_t width_;
  std::vector<uint64_t> buckets_;
  uint64_t count_ = 0;
};

enum class Mode { Server, Relay };
enum class Phase : int { Setup, Warmup, Measure, Done };

struct Run {
  Mode mode = Mode::Server;
  Placement placement;
  int rooms = 0;
  uint16_t port = 0;
  Clock::time_point start = Clock::now();
  std::unique_ptr<std::atomic<bool>[]> roomReady;  // the room's first client is in it
  std::atomic<int> inRoom{0};
  std::atomic<int> phase{static_cast<int>(Phase::Setup)};
  std::atomic<int64_t> serverCpu{0};
  Histogram ticks;  // how long each server step took, during the measurement (server thread only)
  Histogram lateWakeups;  // how late the server thread woke for its next step

  int clients() const { return rooms * kPlayersPerRoom; }
  Phase Now() const { return static_cast<Phase>(phase.load(std::memory_order_acquire)); }
  int32_t Micros() const {
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
  }
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
};

// Every peer in this benchmark is set up as the UDP transport sets up its own
// (ENet's throttle off), so that all of them move every packet.
void NoThrottle(ENetPeer* peer) {
  peer->packetThrottle = peer->packetThrottleLimit = peer->packetThrottleAcceleration = ENET_PEER_PACKET_THROTTLE_SCALE;
  peer->packetThrottleDeceleration = 0;
}

// --- the simulated clients -------------------------------------------------------------

struct SimClient {
  int index = 0;
  int room = 0;
  ENetPeer* peer = nullptr;
  enum class State { Connecting, Greeting, Welcomed, Joining, InRoom } state = State::Connecting;
  int32_t actor = 0;
  double nextStream = 0;
  double nextCall = 0;
  int32_t calls = 0;
  uint32_t step = 0;
};

// The send time carried by the first value of a stream's first entry or of a
// call's arguments, in every form the clients receive (server events, or the
// clients' own messages from the relay).
bool SendTimeOf(const uint8_t* data, size_t size, int32_t& micros, bool& isStream) {
  net::ByteReader r({data, size});
  uint8_t op = 0, tag = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  std::string text;
  if (!r.U8(op)) return false;
  switch (static_cast<net::Op>(op)) {
    case net::Op::StreamEvent:
      if (!r.I32(i32) || !r.VarU32(u32)) return false;
      [[fallthrough]];
    case net::Op::Stream:
      isStream = true;
      return r.VarU32(u32) && r.I32(i32) && r.VarU32(u32) && r.U8(tag) &&
             tag == static_cast<uint8_t>(net::ValueTag::Int) && r.I32(micros);
    case net::Op::RpcEvent:
      isStream = false;
      return r.I32(i32) && r.VarU32(u32) && r.I32(i32) && r.String(text) && r.VarU32(u32) && r.U8(tag) &&
             tag == static_cast<uint8_t>(net::ValueTag::Int) && r.I32(micros);
    case net::Op::Rpc:
      isStream = false;
      return r.I32(i32) && r.String(text) && r.U8(tag) && r.I32(i32) && r.VarU32(u32) && r.U8(tag) &&
             tag == static_cast<uint8_t>(net::ValueTag::Int) && r.I32(micros);
    default: return false;
  }
}

// The next time after `now` on a client's own schedule: slots missed are
// skipped, the client's phase is kept (clients that all fell behind together
// must not end up sending together).
double NextSlot(double slot, double now, double interval) {
  return slot + interval * (std::floor((now - slot) / interval) + 1);
}

net::Bytes StreamMessage(const SimClient& c, int32_t now) {
  net::ByteWriter w;
  w.U8(static_cast<uint8_t>(net::Op::Stream));
  w.VarU32(kViewsPerClient);
  int32_t previous = 0;
  for (int v = 0; v < kViewsPerClient; ++v) {
    net::msg::WriteStreamViewId(w, c.actor * net::kViewIdsPerActor + 1 + v, previous);
    w.VarU32(v == 0 ? 3 : 2);
    if (v == 0) {
      w.U8(static_cast<uint8_t>(net::ValueTag::Int));
      w.I32(now);
    }
    float t = static_cast<float>(c.step) * 0.1f + static_cast<float>(v);
    w.U8(static_cast<uint8_t>(net::ValueTag::Vector3));
    w.Vector3({std::sin(t) * 10, 1.5f, std::cos(t) * 10});
    w.U8(static_cast<uint8_t>(net::ValueTag::Quaternion));
    w.Quaternion({0, std::sin(t * 0.5f), 0, std::cos(t * 0.5f)});
  }
  return w.Take();
}

class ClientThread {
 public:
  ClientThread(Run& run, std::vector<int> indices) : run_(run) {
    for (int i : indices) {
      SimClient c;
      c.index = i;
      c.room = i / kPlayersPerRoom;
      clients_.push_back(c);
    }
  }

  void Start() {
    thread_ = std::thread([this] {
      run_.placement.PinClient();
      Loop();
    });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  Histogram streams, calls;
  uint64_t bytesIn = 0, bytesOut = 0;  // UDP payload during the measurement
  uint64_t expectedStreams = 0;        // what the others sent during the measurement, as seen by this thread's clients
  int64_t cpuNanos = 0;                // the thread's CPU time during the measurement

 private:
  void Send(SimClient& c, const net::Bytes& bytes, bool reliable) {
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (enet_peer_send(c.peer, reliable ? 0 : 1, p) < 0) enet_packet_destroy(p);
  }

  template <class M>
  void SendMessage(SimClient& c, const M& m) {
    Send(c, net::Encode(m), true);
  }

  void EnterRoom(SimClient& c) {
    c.state = SimClient::State::InRoom;
    if (run_.mode == Mode::Server) {
      for (int v = 0; v < kViewsPerClient; ++v) {
        net::msg::Instantiate make;
        make.what.templateName = "Props/Crate";
        make.what.viewIds = {c.actor * net::kViewIdsPerActor + 1 + v};
        make.what.ownership = {static_cast<uint8_t>(net::OwnershipOption::Fixed)};
        SendMessage(c, make);
      }
    }
    if (c.index % kPlayersPerRoom == 0) run_.roomReady[c.room] = true;
    run_.inRoom.fetch_add(1);
  }

  void OnReceive(SimClient& c, const ENetPacket* packet) {
    const uint8_t* data = packet->data;
    size_t size = packet->dataLength;
    if (size == 0) return;
    if (run_.mode == Mode::Server && c.state != SimClient::State::InRoom) {
      std::string error;
      switch (static_cast<net::Op>(data[0])) {
        case net::Op::Welcome: c.state = SimClient::State::Welcomed; break;
        case net::Op::RoomJoined: {
          net::msg::RoomJoined joined;
          if (net::Decode({data, size}, joined, error)) {
            c.actor = joined.localActor;
            EnterRoom(c);
          }
          break;
        }
        case net::Op::Disconnect:
        case net::Op::RoomRefused: std::fprintf(stderr, "client %d refused or dropped\n", c.index); break;
        default: break;
      }
      return;
    }
    if (measuring_) {
      int32_t sent = 0;
      bool isStream = false;
      if (SendTimeOf(data, size, sent, isStream)) (isStream ? streams : calls).Add(run_.Micros() - sent);
    }
  }

  void Loop() {
    host_ = enet_host_create(nullptr, clients_.size(), 2, 0, 0);
    if (!host_) {
      std::fprintf(stderr, "no client host\n");
      return;
    }
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, 8 << 20);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, 8 << 20);
    ENetAddress server{};
    enet_address_set_host_ip(&server, "127.0.0.1");
    server.port = run_.port;
    std::mt19937 random(static_cast<unsigned>(clients_.front().index + 1));
    for (SimClient& c : clients_) {
      c.peer = enet_host_connect(host_, &server, 2, 0);
      c.peer->data = &c;
      // Spread the clients over the interval, as real ones would be.
      c.nextStream = std::uniform_real_distribution<double>(0, kStreamInterval)(random);
      c.nextCall = std::uniform_real_distribution<double>(0, kCallInterval)(random);
    }
    uint64_t inTotal = 0, outTotal = 0;
    while (run_.Now() != Phase::Done) {
      // A bounded batch of what arrived, then the clients' own sending: each
      // client keeps its schedule however much the others receive. Between
      // two batches the thread sleeps half a millisecond, not waiting on its
      // socket: on loopback the sender of a datagram wakes a thread waiting
      // for it, and the server's thread spent more than a third of its time
      // waking these (real clients, on other machines, cost it nothing).
      // --waiting-clients waits on the socket as before, for comparison.
      ENetEvent e;
      int got = 0;
      const enet_uint32 wait = gWaitingClients ? 1 : 0;
      for (int n = 0; n < 64 && enet_host_service(host_, &e, n == 0 ? wait : 0) > 0; ++n, ++got) {
        auto* c = static_cast<SimClient*>(e.peer->data);
        if (e.type == ENET_EVENT_TYPE_CONNECT) {
          NoThrottle(e.peer);
          OnConnect(*c);
        } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
          OnReceive(*c, e.packet);
          enet_packet_destroy(e.packet);
        } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
          std::fprintf(stderr, "client %d disconnected\n", c->index);
        }
      }
      Step();
      enet_host_flush(host_);
      if (got == 0 && !gWaitingClients) std::this_thread::sleep_for(std::chrono::microseconds(500));
      inTotal += host_->totalReceivedData;
      outTotal += host_->totalSentData;
      host_->totalReceivedData = host_->totalSentData = 0;
      bool measuring = run_.Now() == Phase::Measure;
      if (measuring && !measuring_) {
        measureIn_ = inTotal;
        measureOut_ = outTotal;
        measureCpu_ = ThreadCpuNanos();
      }
      if (measuring_ && !measuring) {
        bytesIn = inTotal - measureIn_;
        bytesOut = outTotal - measureOut_;
        cpuNanos = ThreadCpuNanos() - measureCpu_;
      }
      measuring_ = measuring;
    }
    if (measuring_) {
      bytesIn = inTotal - measureIn_;
      bytesOut = outTotal - measureOut_;
      cpuNanos = ThreadCpuNanos() - measureCpu_;
    }
    enet_host_destroy(host_);
  }

  void OnConnect(SimClient& c) {
    if (run_.mode == Mode::Relay) {
      net::ByteWriter w;
      w.U8(kRelayJoin);
      w.VarU32(static_cast<uint32_t>(c.room));
      Send(c, w.Take(), true);
      c.actor = c.index % kPlayersPerRoom + 1;
      EnterRoom(c);
      return;
    }
    net::msg::Hello hello;
    hello.appVersion = "bench";
    hello.nickname = fmt::format("c{}", c.index);
    hello.auth.type = net::AuthType::None;
    SendMessage(c, hello);
    c.state = SimClient::State::Greeting;
  }

  void Step() {
    double now = run_.Seconds();
    bool streaming = run_.Now() == Phase::Warmup || run_.Now() == Phase::Measure;
    for (SimClient& c : clients_) {
      if (c.state == SimClient::State::Welcomed) {
        bool leader = c.index % kPlayersPerRoom == 0;
        std::string name = fmt::format("R{}", c.room);
        if (leader) {
          net::RoomOptions options;
          options.maxPlayers = kPlayersPerRoom;
          SendMessage(c, net::msg::CreateRoom{name, options});
          c.state = SimClient::State::Joining;
        } else if (run_.roomReady[c.room]) {
          SendMessage(c, net::msg::JoinRoom{name});
          c.state = SimClient::State::Joining;
        }
      }
      if (!streaming || c.state != SimClient::State::InRoom) continue;
      if (now >= c.nextStream) {
        c.nextStream = NextSlot(c.nextStream, now, kStreamInterval);
        ++c.step;
        Send(c, StreamMessage(c, run_.Micros()), false);  // unreliable, as the client engine sends them
      }
      if (now >= c.nextCall) {
        c.nextCall = NextSlot(c.nextCall, now, kCallInterval);
        SendMessage(c, net::msg::Rpc{c.actor * net::kViewIdsPerActor + 1, "Tick", net::RpcTarget::Others, 0,
                                     core::VariantList{core::Variant(run_.Micros()), core::Variant(c.calls++)}});
      }
    }
  }

  Run& run_;
  std::vector<SimClient> clients_;
  ENetHost* host_ = nullptr;
  std::thread thread_;
  bool measuring_ = false;
  uint64_t measureIn_ = 0, measureOut_ = 0;
  int64_t measureCpu_ = 0;
};

// --- the two servers ---------------------------------------------------------------------

// Where the server's time goes: how long its transport polls and flushes,
// and how many events a poll hands over, during the measurement.
class TimedTransport : public net::ServerTransport {
 public:
  TimedTransport(net::UdpServerTransport& inner, const Run& run) : inner_(inner), run_(run) {}
  void Poll(std::vector<net::ServerTransportEvent>& out) override {
    auto t = Clock::now();
    inner_.Poll(out);
    if (run_.Now() != Phase::Measure) return;
    pollTimes.Add(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count());
    events.Add(static_cast<int64_t>(out.size()));
  }
  void Send(std::span<const net::PeerId> peers, std::span<const uint8_t> message, net::Delivery d) override {
    inner_.Send(peers, message, d);
  }
  void Disconnect(net::PeerId peer) override { inner_.Disconnect(peer); }
  void Recycle(std::vector<net::ServerTransportEvent>& events) override { inner_.Recycle(events); }
  std::string AddressOf(net::PeerId peer) const override { return inner_.AddressOf(peer); }
  size_t QueuedBytes(net::PeerId peer) const override { return inner_.QueuedBytes(peer); }
  void Flush() override {
    auto t = Clock::now();
    inner_.Flush();
    if (run_.Now() == Phase::Measure)
      flushTimes.Add(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count());
  }
  Histogram pollTimes, flushTimes;
  Histogram events{1};

 private:
  net::UdpServerTransport& inner_;
  const Run& run_;
};

// Steps `tick` at 50 Hz on this thread until the run is done, publishing the
// thread's CPU time after every step.
template <class F>
void TickLoop(Run& run, F&& tick) {
  auto next = Clock::now();
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kTickSeconds));
  while (run.Now() != Phase::Done) {
    auto began = Clock::now();
    tick();
    if (run.Now() == Phase::Measure)
      run.ticks.Add(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count());
    run.serverCpu.store(ThreadCpuNanos(), std::memory_order_release);
    next += interval;
    auto now = Clock::now();
    if (now > next) next = now;  // an overrun is not made up with extra steps
    std::this_thread::sleep_until(next);
    if (run.Now() == Phase::Measure)
      run.lateWakeups.Add(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - next).count());
  }
}

// The reference: forwards every packet, as received, to the rest of its room.
class PlainRelay {
 public:
  PlainRelay(int rooms, size_t peers) : members_(static_cast<size_t>(rooms)) {
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = 0;
    host_ = enet_host_create(&address, peers, 2, 0, 0);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, 8 << 20);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, 8 << 20);
    ENetAddress bound{};
    enet_socket_get_address(host_->socket, &bound);
    port_ = bound.port;
  }
  ~PlainRelay() { enet_host_destroy(host_); }
  uint16_t port() const { return port_; }

  // Like the server: everything that arrived first, then every forward, then
  // one flush, so that each peer gets one datagram per tick where it fits.
  void Tick(bool measuring) {
    arrived_.clear();
    net::udp::Drain(host_, SIZE_MAX, 4096, [&](ENetEvent& e) {
      if (e.type == ENET_EVENT_TYPE_CONNECT) NoThrottle(e.peer);
      if (e.type == ENET_EVENT_TYPE_RECEIVE) arrived_.push_back(e);
      return true;
    });
    if (measuring) events.Add(static_cast<int64_t>(arrived_.size()));
    for (const ENetEvent& got : arrived_) {
      ENetPacket* packet = got.packet;
      if (packet->dataLength > 0 && packet->data[0] == kRelayJoin) {
        net::ByteReader r({packet->data + 1, packet->dataLength - 1});
        uint32_t room = 0;
        if (r.VarU32(room) && room < members_.size()) {
          members_[room].push_back(got.peer);
          got.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(room) + 1);
        }
      } else if (got.peer->data) {
        auto room = reinterpret_cast<uintptr_t>(got.peer->data) - 1;
        for (ENetPeer* other : members_[room])
          if (other != got.peer) enet_peer_send(other, got.channelID, packet);
      }
      if (packet->referenceCount == 0) enet_packet_destroy(packet);
    }
    enet_host_flush(host_);
    datagramsIn += host_->totalReceivedPackets;
    datagramsOut += host_->totalSentPackets;
    host_->totalReceivedPackets = host_->totalSentPackets = 0;
  }
  uint64_t datagramsIn = 0, datagramsOut = 0;
  Histogram events{1};  // messages per step

 private:
  ENetHost* host_ = nullptr;
  uint16_t port_ = 0;
  std::vector<std::vector<ENetPeer*>> members_;
  std::vector<ENetEvent> arrived_;
};

struct Result {
  const char* name = "";
  int rooms = 0;
  int clients = 0;
  int inRoom = 0;
  double seconds = 0;
  double cpuSeconds = 0;
  Histogram streams, calls;
  double bytesInPerClient = 0, bytesOutPerClient = 0;  // per second, at the clients
  double delivered = 0;  // stream messages received per client per second
  double clientCpu = 0;   // the client threads' CPU time over the measurement, in processors
  Histogram steps, lateWakeups, pollTimes, flushTimes, events{1};
  uint64_t datagramsIn = 0, datagramsOut = 0;  // over the whole run
  uint64_t sendCalls = 0;  // system calls that sent the server's datagrams (0: one each, as ENet sends them)
  uint64_t receiveCalls = 0;  // system calls that read them (0: one each, as ENet reads them)

  double Utilisation() const { return seconds > 0 ? cpuSeconds / seconds : 0; }
  Histogram All() const {
    Histogram h = streams;
    h.Merge(calls);
    return h;
  }
  // Everyone in, every stream delivered (the traffic the clients meant to make went through).
  bool Delivered() const { return inRoom == clients && delivered > 0.97 * (kPlayersPerRoom - 1) / kStreamInterval; }
  // The load is carried: delivered, in time, with room to spare.
  bool Sustained() const { return Delivered() && All().PercentileMs(0.99) < 50 && Utilisation() < 0.9; }
};

// One server (or relay) on its thread and its clients on theirs, from
// Start to Stop; Collect gathers the figures of the measurement.
class Rig {
 public:
  Rig(Mode mode, int rooms, const Placement& placement) : log_("bench-server", true) {
    run_.mode = mode;
    run_.placement = placement;
    run_.rooms = rooms;
    run_.roomReady.reset(new std::atomic<bool>[static_cast<size_t>(rooms)]);
    for (int i = 0; i < rooms; ++i) run_.roomReady[i] = false;
    log_.SetLevel(core::LogLevel::Warning);
    // Both hosts get room for the clients and a few more, as the server program does.
    const size_t peerSlots = std::min<size_t>(ENET_PROTOCOL_MAXIMUM_PEER_ID, run_.clients() + 64);
    if (mode == Mode::Server) {
      net::UdpServerSettings udp;
      udp.maxPeers = peerSlots;
      udp.bindAddress = "127.0.0.1";
      udp.port = 0;
      udp.socketBufferBytes = 8 << 20;
      std::string error;
      transport_ = net::UdpServerTransport::Listen(udp, log_, error);
      if (!transport_) throw std::runtime_error(error);
      net::ServerSettings settings;
      settings.maxClients = 4000;
      settings.maxRooms = 1000;
      timed_ = std::make_unique<TimedTransport>(*transport_, run_);
      server_ = std::make_unique<net::NetServer>(*timed_, settings, log_);
      run_.port = transport_->port();
    } else {
      relay_ = std::make_unique<PlainRelay>(rooms, peerSlots);
      run_.port = relay_->port();
    }
  }
  ~Rig() { Stop(); }

  void Start() {
    serverThread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), run_.mode == Mode::Server ? "net-server" : "net-relay");
      run_.placement.PinServer();
      if (server_) TickLoop(run_, [&] { server_->Tick(run_.Seconds()); });
      else TickLoop(run_, [&] { relay_->Tick(run_.Now() == Phase::Measure); });
    });
    int threads = run_.placement.ClientThreads();
    for (int t = 0; t < threads; ++t) {
      std::vector<int> indices;
      for (int i = t; i < run_.clients(); i += threads) indices.push_back(i);
      if (!indices.empty()) clientThreads_.push_back(std::make_unique<ClientThread>(run_, indices));
    }
    for (auto& t : clientThreads_) t->Start();
  }
  bool AllInRoom() const { return run_.inRoom.load() >= run_.clients(); }
  void Warmup() {
    inRoom_ = run_.inRoom.load();
    run_.phase = static_cast<int>(Phase::Warmup);
  }
  void BeginMeasure() {
    run_.phase = static_cast<int>(Phase::Measure);
    cpuStart_ = run_.serverCpu.load();
    measureStart_ = Clock::now();
  }
  void EndMeasure() {
    cpuEnd_ = run_.serverCpu.load();
    measured_ = std::chrono::duration<double>(Clock::now() - measureStart_).count();
    run_.phase = static_cast<int>(Phase::Done);
  }
  void Stop() {
    run_.phase = static_cast<int>(Phase::Done);
    for (auto& t : clientThreads_) t->Join();
    if (serverThread_.joinable()) serverThread_.join();
  }

  Result Collect() {
    Stop();
    Result result;
    result.name = run_.mode == Mode::Server ? "server" : "relay";
    result.rooms = run_.rooms;
    result.clients = run_.clients();
    result.inRoom = inRoom_;
    result.seconds = measured_;
    result.cpuSeconds = static_cast<double>(cpuEnd_ - cpuStart_) / 1e9;
    result.steps = run_.ticks;
    result.lateWakeups = run_.lateWakeups;
    if (relay_) {
      result.datagramsIn = relay_->datagramsIn;
      result.datagramsOut = relay_->datagramsOut;
      result.events = relay_->events;
    }
    if (timed_) {
      result.pollTimes = timed_->pollTimes;
      result.flushTimes = timed_->flushTimes;
      result.events = timed_->events;
      const net::UdpServerStats stats = transport_->stats();
      result.datagramsIn = stats.datagramsIn;
      result.datagramsOut = stats.datagramsOut;
      result.sendCalls = stats.sendCalls;
      result.receiveCalls = stats.receiveCalls;
    }
    uint64_t in = 0, out = 0;
    for (auto& t : clientThreads_) {
      result.streams.Merge(t->streams);
      result.calls.Merge(t->calls);
      in += t->bytesIn;
      out += t->bytesOut;
    }
    double clientSeconds = std::max(1, result.inRoom) * result.seconds;
    result.bytesInPerClient = static_cast<double>(in) / clientSeconds;
    result.bytesOutPerClient = static_cast<double>(out) / clientSeconds;
    result.delivered = static_cast<double>(result.streams.count()) / clientSeconds;
    for (auto& t : clientThreads_) result.clientCpu += static_cast<double>(t->cpuNanos) / 1e9 / result.seconds;
    return result;
  }

 private:
  Run run_;
  core::Logger log_;
  std::unique_ptr<net::UdpServerTransport> transport_;
  std::unique_ptr<TimedTransport> timed_;
  std::unique_ptr<net::NetServer> server_;
  std::unique_ptr<PlainRelay> relay_;
  std::thread serverThread_;
  std::vector<std::unique_ptr<ClientThread>> clientThreads_;
  int inRoom_ = 0;
  int64_t cpuStart_ = 0, cpuEnd_ = 0;
  Clock::time_point measureStart_;
  double measured_ = 0;
};

// Runs the rigs together: all clients in (or 15 s), the warm-up, the measurement.
void MeasureTogether(std::span<Rig* const> rigs, double seconds, double warmup) {
  for (Rig* r : rigs) r->Start();
  auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline && !std::all_of(rigs.begin(), rigs.end(), [](Rig* r) { return r->AllInRoom(); }))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (Rig* r : rigs) r->Warmup();
  std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
  for (Rig* r : rigs) r->BeginMeasure();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  for (Rig* r : rigs) r->EndMeasure();
}

Result Measure(Mode mode, int rooms, double seconds, double warmup) {
  Rig rig(mode, rooms, Placement::FromProcess());
  Rig* rigs[] = {&rig};
  MeasureTogether(rigs, seconds, warmup);
  return rig.Collect();
}

// The server and the relay at the same time, each thread alone on its
// processor (the server on the first or, with `swap`, the second), all the
// clients on the others: on a shared machine both see the same load.
std::pair<Result, Result> MeasureSideBySide(int rooms, double seconds, double warmup, bool swap) {
  Rig server(Mode::Server, rooms, Placement::Split(swap ? 1 : 0, 2));
  Rig relay(Mode::Relay, rooms, Placement::Split(swap ? 0 : 1, 2));
  Rig* rigs[] = {&server, &relay};
  MeasureTogether(rigs, seconds, warmup);
  return {server.Collect(), relay.Collect()};
}

void Report(const Result& r) {
  Histogram all = r.All();
  std::printf("# %s, %d rooms: %d of %d clients in rooms; %.2f s CPU in %.1f s (%.0f%% of a core); %.1f streams "
              "received per client per second (70 sent to each); %s\n",
              r.name, r.rooms, r.inRoom, r.clients, r.cpuSeconds, r.seconds, 100 * r.Utilisation(), r.delivered,
              r.Sustained() ? "sustained" : "not sustained");
  std::printf("#   delay median %.2f ms, p99 %.2f ms (streams p99 %.2f, calls p99 %.2f); step median %.2f ms, p99 %.2f "
              "ms; wake-ups late p99 %.2f ms; %llu datagrams in, %llu out\n",
              all.PercentileMs(0.5), all.PercentileMs(0.99), r.streams.PercentileMs(0.99), r.calls.PercentileMs(0.99),
              r.steps.PercentileMs(0.5), r.steps.PercentileMs(0.99), r.lateWakeups.PercentileMs(0.99),
              static_cast<unsigned long long>(r.datagramsIn), static_cast<unsigned long long>(r.datagramsOut));
  if (r.sendCalls)
    std::printf("#   the datagrams out went in %llu system calls (%.1f each)\n",
                static_cast<unsigned long long>(r.sendCalls),
                static_cast<double>(r.datagramsOut) / static_cast<double>(r.sendCalls));
  if (r.receiveCalls)
    std::printf("#   the datagrams in were read in %llu system calls (%.1f each)\n",
                static_cast<unsigned long long>(r.receiveCalls),
                static_cast<double>(r.datagramsIn) / static_cast<double>(r.receiveCalls));
  if (r.lateWakeups.PercentileMs(0.99) > 5)
    std::printf("#   (the machine is busy: the server thread often waited for a processor, so its figures are not "
                "its own)\n");
  if (r.pollTimes.count())
    std::printf("#   transport poll median %.2f ms (p99 %.2f), flush median %.2f ms (p99 %.2f)\n",
                r.pollTimes.PercentileMs(0.5), r.pollTimes.PercentileMs(0.99), r.flushTimes.PercentileMs(0.5),
                r.flushTimes.PercentileMs(0.99));
  std::printf("#   messages received per step: median %.0f, p99 %.0f; the clients took %.0f%% of a processor\n",
              r.events.Percentile(0.5), r.events.Percentile(0.99), 100 * r.clientCpu);
  std::fflush(stdout);
}

}  // namespace

int RunHostileProbes();  // HostileProbes.cpp

int main(int argc, char** argv) {
  int rooms = 250;
  double seconds = 30, relaySeconds = 15, probeSeconds = 5;
  int probes = 4, pairs = 1;
  bool inTurn = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&] { return i + 1 < argc ? std::atof(argv[++i]) : 0.0; };
    if (a == "--rooms") rooms = std::clamp(static_cast<int>(value()), 1, 500);
    else if (a == "--seconds") seconds = std::max(1.0, value());
    else if (a == "--relay-seconds") relaySeconds = std::max(1.0, value());
    else if (a == "--probe-seconds") probeSeconds = std::max(1.0, value());
    else if (a == "--probes") probes = std::clamp(static_cast<int>(value()), 0, 10);
    else if (a == "--pairs") pairs = std::clamp(static_cast<int>(value()), 1, 20);
    else if (a == "--in-turn") inTurn = true;
    else if (a == "--waiting-clients") gWaitingClients = true;
    else if (a == "--hostile") return net::udp::EnsureEnet() ? RunHostileProbes() : 1;
    else {
      std::fprintf(stderr,
                   "usage: bench_net_server [--rooms R (250)] [--seconds S (30)] [--relay-seconds S (15)]\n"
                   "                        [--probes N (4)] [--probe-seconds S (5)] [--pairs N (1)] [--in-turn]\n"
                   "                        [--waiting-clients]\n"
                   "       bench_net_server --hostile   (junk datagrams, ungreeted connections, buffered calls)\n");
      return 2;
    }
  }
  if (!net::udp::EnsureEnet()) return 1;
  try {
    std::printf("# rooms of %d clients on 127.0.0.1; each client streams %d views %.0f times a second and makes one "
                "remote call a second; the server steps at 50 Hz on one thread\n",
                kPlayersPerRoom, kViewsPerClient, 1 / kStreamInterval);
    Placement placement = Placement::FromProcess();
    if (placement.pinned)
      std::printf("# the server thread alone on one processor, %d client threads on the other %d\n",
                  placement.ClientThreads(), placement.clientCpus);
    // With four processors or more the ratio is measured side by side, unless asked for in turn.
    const bool sideBySide = !inTurn && Placement::Split(1, 2).clientCpus >= 2;
    const auto began = Clock::now();
    Result main = Measure(Mode::Server, rooms, seconds, kWarmupSeconds);
    Report(main);
    // The most clients sustained: upwards from the main run while it holds,
    // downwards until it holds.
    // The most clients sustained: in steps of a quarter from the main run
    // (up while it holds, down until it holds), then halving the gap between
    // the most rooms that held and the fewest that did not.
    int best = main.Sustained() ? main.inRoom : 0;
    int held = main.Sustained() ? rooms : 0, failed = main.Sustained() ? 0 : rooms;
    // Probes only while the whole run stays within its budget (the relay run comes last).
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - began).count(); };
    const double budget = 100 - relaySeconds - 10;
    const int maxRooms = 4000 / kPlayersPerRoom;
    for (int n = 0; n < probes && elapsed() + probeSeconds + 8 < budget; ++n) {
      int r = 0;
      if (held && failed) r = (held + failed) / 2;
      else if (held) r = held * 5 / 4;
      else r = failed * 4 / 5;
      r = std::min(r, maxRooms);
      if (r < 1 || r == held || r == failed || (held && failed && failed - held <= 2)) break;
      Result probe = Measure(Mode::Server, r, probeSeconds, kWarmupSeconds);
      Report(probe);
      if (probe.Sustained()) {
        best = std::max(best, probe.inRoom);
        held = r;
      } else {
        failed = r;
      }
    }
    // The ratio of a pair compares the same traffic only when both delivered
    // every stream (a starved side does less work): the median is of those
    // pairs, or of all when none is.
    std::vector<double> ratios, comparable;
    auto ratioOf = [&](const Result& server, const Result& relay) {
      const double ratio = relay.Utilisation() > 0 ? server.Utilisation() / relay.Utilisation() : 0;
      if (server.Delivered() && relay.Delivered()) comparable.push_back(ratio);
      return ratio;
    };
    Result relay;
    if (sideBySide) {
      std::printf("# the ratio: the server and the relay side by side, each alone on a processor (the first two, "
                  "swapped from one pair to the next), all their clients on the others\n");
      for (int n = 0; n < pairs; ++n) {
        auto [server, reference] = MeasureSideBySide(rooms, relaySeconds, kWarmupSeconds, n % 2 == 1);
        Report(server);
        Report(reference);
        ratios.push_back(ratioOf(server, reference));
        std::printf("#   pair %d: ratio %.2f%s\n", n + 1, ratios.back(),
                    server.Delivered() && reference.Delivered() ? "" : " (not the same traffic: streams were lost)");
        if (n == 0) relay = reference;
      }
    } else {
      relay = Measure(Mode::Relay, rooms, relaySeconds, kWarmupSeconds);
      Report(relay);
      ratios.push_back(ratioOf(main, relay));
      for (int n = 1; n < pairs; ++n) {
        Result server = Measure(Mode::Server, rooms, relaySeconds, kWarmupSeconds);
        Report(server);
        Result again = Measure(Mode::Relay, rooms, relaySeconds, kWarmupSeconds);
        Report(again);
        ratios.push_back(ratioOf(server, again));
        std::printf("#   pair %d: ratio %.2f%s\n", n + 1, ratios.back(),
                    server.Delivered() && again.Delivered() ? "" : " (not the same traffic: streams were lost)");
      }
    }

    Histogram all = main.All();
    std::printf("figure: clients: %d clients\n", main.inRoom);
    std::printf("figure: clients_sustained_per_core: %d clients (p99 < 50 ms, every stream delivered, under 90%% of "
                "the core)\n",
                best);
    std::printf("figure: clients_per_core_at_full_use: %.0f clients (%d clients took %.1f%% of the core)\n",
                main.Utilisation() > 0 ? main.inRoom / main.Utilisation() : 0, main.inRoom, 100 * main.Utilisation());
    std::printf("figure: delay_median: %.2f ms\n", all.PercentileMs(0.5));
    std::printf("figure: delay_p99: %.2f ms\n", all.PercentileMs(0.99));
    std::printf("figure: bytes_per_client_down: %.0f B/s\n", main.bytesInPerClient);
    std::printf("figure: bytes_per_client_up: %.0f B/s\n", main.bytesOutPerClient);
    std::printf("figure: relay_cpu: %.1f %% of a core\n", 100 * relay.Utilisation());
    std::printf("figure: relay_delay_p99: %.2f ms\n", relay.All().PercentileMs(0.99));
    std::vector<double> sorted = comparable.empty() ? ratios : comparable;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.size() % 2 ? sorted[sorted.size() / 2]
                                            : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    const char* which = comparable.empty() && ratios.size() > 1 ? "; no pair delivered every stream on both sides" : "";
    if (sorted.size() > 1)
      std::printf("ratio: %.2f (target <= 1; the median of %zu pairs of %zu, %.2f to %.2f%s)\n", median, sorted.size(),
                  ratios.size(), sorted.front(), sorted.back(), which);
    else std::printf("ratio: %.2f (target <= 1%s)\n", median, comparable.empty() ? "; streams were lost" : "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_net_server: %s\n", e.what());
    return 1;
  }
  return 0;
}
