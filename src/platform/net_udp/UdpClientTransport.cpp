// The client's end of a UDP connection: one ENet host with one peer, serviced
// only from Poll and Flush on the owner's thread.
#include <fmt/format.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/net_udp/EnetSupport.h"

namespace platform::net {

namespace {

using Clock = std::chrono::steady_clock;
// Events past this cap stay in ENet's queue for the next Poll, so one call's work is bounded.
constexpr size_t kMaxEventsPerPoll = 100000;
constexpr size_t kMaxJunkPerPoll = 256;  // see udp::Drain

// A host-name lookup on its own thread, so that Connect never waits for it.
// The transport may be gone before the answer comes; the thread then only
// drops its result.
struct Lookup {
  // Guards the three fields below, which the lookup thread writes once and CheckLookup reads on
  // the owner's thread.
  std::mutex mutex;
  bool done = false;
  bool ok = false;
  ENetAddress address{};
};

// Connect moves Idle to Connecting, by way of Resolving when the address is a name; the server's
// answer, read in Poll, makes it Connected. Closed is final, so one object serves one connection.
class UdpClientTransport : public ClientTransport {
 public:
  UdpClientTransport(std::string address, UdpClientSettings settings)
      : address_(std::move(address)), settings_(settings) {}
  // May block for up to about closeLingerMs when still connected, because Close waits for
  // acknowledgements.
  ~UdpClientTransport() override { Close(); }

  void Connect() override {
    if (state_ != State::Idle) return;
    std::string host, error;
    uint16_t port = 0;
    if (!udp::EnsureEnet()) return Fail("the UDP layer could not be initialised");
    if (!ParseHostPort(address_, host, port, error)) return Fail("bad server address: " + error);
    // One deadline covers the lookup and the handshake together: with a limit of 5000 ms, a lookup
    // that takes 2000 leaves 3000 for the server to answer.
    deadline_ = Clock::now() + std::chrono::milliseconds(settings_.connectTimeoutMs);
    ENetAddress target{};
    target.port = port;
    // A numeric address needs no lookup and connects at once; anything else goes to the thread
    // below.
    if (enet_address_set_host_ip(&target, host.c_str()) == 0) {
      StartConnecting(target);
      return;
    }
    state_ = State::Resolving;
    lookup_ = std::make_shared<Lookup>();
    // The thread captures its own copies and a share of the Lookup, nothing of this object, which
    // is what allows detaching it.
    std::thread([lookup = lookup_, host, port] {
      ENetAddress found{};
      bool ok = enet_address_set_host(&found, host.c_str()) == 0;
      found.port = port;
      // Locked only after the slow lookup has returned, so CheckLookup never waits on the name
      // service.
      std::lock_guard lock(lookup->mutex);
      lookup->done = true;
      lookup->ok = ok;
      lookup->address = found;
    }).detach();
  }

  void Send(std::span<const uint8_t> message, Delivery delivery) override {
    // Before the connection stands and after it ends, messages are dropped silently and not
    // counted.
    if (state_ != State::Connected) return;
    bool reliable = delivery == Delivery::Reliable;
    if (message.size() > settings_.maxMessageBytes) {
      // Losing an unreliable message is allowed, so an oversized one is just skipped; a reliable
      // one cannot be skipped unnoticed, so it ends the connection. A message of exactly
      // maxMessageBytes still passes.
      if (reliable)
        Fail(fmt::format("a message of {} bytes is larger than the limit of {}", message.size(),
                         settings_.maxMessageBytes));
      return;
    }
    ENetPacket* packet = enet_packet_create(message.data(), message.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!packet) return Fail("out of memory for a message");
    if (enet_peer_send(peer_, reliable ? udp::kReliableChannel : udp::kUnreliableChannel, packet) < 0) {
      // ENet takes the packet over only when the send succeeds; after a failure it is still ours
      // to free.
      enet_packet_destroy(packet);
      if (reliable) Fail("a message could not be queued");
      return;
    }
    if (auto* stats = settings_.stats.get()) {
      ++stats->messagesOut;
      stats->bytesOut += message.size();
    }
  }

  void Poll(std::vector<ClientTransportEvent>& out) override {
    while (!pending_.empty()) {
      out.push_back(std::move(pending_.front()));
      pending_.pop_front();
    }
    // A successful lookup creates the host, which is then serviced in this same call. A failed one
    // leaves no host, and its event goes out at the next Poll.
    if (state_ == State::Resolving) CheckLookup();
    if (!host_) return;
    udp::Drain(host_, kMaxEventsPerPoll, kMaxJunkPerPoll, [&](ENetEvent& event) {
      switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
          state_ = State::Connected;
          udp::OnConnected(peer_, settings_);
          ClientTransportEvent connected;
          connected.kind = ClientTransportEvent::Kind::Connected;
          out.push_back(std::move(connected));
          return true;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
          ClientTransportEvent message;
          message.kind = ClientTransportEvent::Kind::Message;
          // The event hands over ownership of the packet, so its bytes are copied out before it is
          // destroyed.
          message.data.assign(event.packet->data, event.packet->data + event.packet->dataLength);
          enet_packet_destroy(event.packet);
          if (auto* stats = settings_.stats.get()) {
            ++stats->messagesIn;
            stats->bytesIn += message.data.size();
          }
          out.push_back(std::move(message));
          return true;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
          // Must run before state_ changes, since the old state tells a failed attempt from a lost
          // connection. Once connected, data 2 means the server closed it; any other value, such
          // as 0, reads as a time-out.
          std::string reason = state_ != State::Connected ? fmt::format("no connection to {}", address_)
                               : event.data == udp::kClosedByServer ? std::string("closed by the server")
                                                                    : fmt::format("the connection to {} timed out", address_);
          state_ = State::Closed;
          ClientTransportEvent gone;
          gone.kind = ClientTransportEvent::Kind::Disconnected;
          gone.reason = std::move(reason);
          out.push_back(std::move(gone));
          return false;  // nothing follows a departure
        }
        case ENET_EVENT_TYPE_NONE: return true;
      }
      return true;
    });
    CountDatagrams();
    // The host is destroyed here and not in the handler, which runs while Drain is still working
    // on it.
    if (state_ == State::Closed) {
      peer_ = nullptr;
      DestroyHost();
      return;
    }
    if (state_ == State::Connecting && Clock::now() >= deadline_) {
      Fail(fmt::format("no answer from {} within {} ms", address_, settings_.connectTimeoutMs));
      // Delivers the event Fail just queued in this call instead of the next. It recurses only
      // once, as Fail has left no host and the state Closed.
      Poll(out);
    }
  }

  void Flush() override {
    if (state_ != State::Connected) return;
    enet_host_flush(host_);
    CountDatagrams();
    // Measured after the flush, so it counts reliable bytes still unacknowledged as well as
    // anything ENet held back.
    if (size_t backlog = udp::Backlog(peer_); backlog > settings_.maxBacklogBytes)
      Fail(fmt::format("the connection cannot keep up: {} bytes wait to be sent", backlog));
  }

  void Close() override {
    // An owner that closes gets no further events, not even a Disconnected one. A second Close
    // finds nothing left to do.
    pending_.clear();
    lookup_.reset();
    if (peer_ && state_ == State::Connected) {
      // What was sent goes first; the goodbye follows once it is acknowledged
      // (or the linger time is up), since the server drops what a goodbye overtakes.
      enet_host_flush(host_);
      auto deadline = Clock::now() + std::chrono::milliseconds(settings_.closeLingerMs);
      ENetEvent event;
      while (udp::Backlog(peer_) > 0 && Clock::now() < deadline) {
        // Waits at most 1 ms for traffic, so the backlog and the deadline are checked again soon.
        // Messages arriving during the linger are discarded.
        int got = enet_host_service(host_, &event, 1);
        if (got < 0) continue;  // junk ENet could not read; the deadline still holds
        if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) {
          // The server left first: no goodbye is owed, and the loop must not ask for this peer's
          // backlog again.
          peer_ = nullptr;
          break;
        }
      }
      if (peer_) {
        // This only queues the goodbye; the flush sends it before the host is destroyed, and no
        // answer is awaited.
        enet_peer_disconnect(peer_, udp::kGoodbye);
        enet_host_flush(host_);
      }
    }
    peer_ = nullptr;
    DestroyHost();
    state_ = State::Closed;
  }

 private:
  // Between calls, Resolving holds only lookup_, Connecting and Connected hold both host_ and
  // peer_, and Idle and Closed hold none of them.
  enum class State { Idle, Resolving, Connecting, Connected, Closed };

  void StartConnecting(const ENetAddress& target) {
    // No address to bind, one peer, and 0 for both bandwidths, meaning unlimited.
    host_ = enet_host_create(nullptr, 1, udp::kChannelCount, 0, 0);
    if (!host_) return Fail("no UDP socket could be opened");
    udp::ConfigureHost(host_, settings_);
    peer_ = enet_host_connect(host_, &target, udp::kChannelCount, 0);
    if (!peer_) return Fail(fmt::format("cannot connect to {}", address_));
    udp::ConfigurePeer(peer_, settings_);
    state_ = State::Connecting;
  }

  void CheckLookup() {
    // The result is copied out so that the lock is released before lookup_.reset(), which may
    // destroy the mutex.
    bool done = false, ok = false;
    ENetAddress address{};
    {
      std::lock_guard lock(lookup_->mutex);
      done = lookup_->done;
      ok = lookup_->ok;
      address = lookup_->address;
    }
    // An answer already there is used even past the deadline; Poll then applies the same deadline
    // to the connection attempt.
    if (Clock::now() >= deadline_ && !done) return Fail(fmt::format("looking up {} took too long", address_));
    if (!done) return;
    lookup_.reset();
    if (!ok) return Fail(fmt::format("unknown host in {}", address_));
    StartConnecting(address);
  }

  // Ends the connection from this side; the owner learns it at the next Poll.
  void Fail(std::string reason) {
    // Unlike Close, this does not linger: the goodbye goes out at once and queued messages are
    // lost.
    if (peer_ && state_ == State::Connected) {
      enet_peer_disconnect_now(peer_, udp::kGoodbye);
    }
    peer_ = nullptr;
    DestroyHost();
    lookup_.reset();
    state_ = State::Closed;
    ClientTransportEvent gone;
    gone.kind = ClientTransportEvent::Kind::Disconnected;
    gone.reason = std::move(reason);
    pending_.push_back(std::move(gone));
  }

  // Moves the host's datagram totals into the statistics (ENet leaves
  // resetting them, before they overflow, to its user).
  void CountDatagrams() {
    UdpClientStats* stats = settings_.stats.get();
    if (!stats || !host_) return;
    // Adding and then zeroing counts each datagram once however often this runs: totals of 5 and
    // then 3 give 8.
    stats->datagramsIn += host_->totalReceivedPackets;
    stats->datagramsOut += host_->totalSentPackets;
    stats->datagramBytesIn += host_->totalReceivedData;
    stats->datagramBytesOut += host_->totalSentData;
    host_->totalReceivedPackets = host_->totalSentPackets = 0;
    host_->totalReceivedData = host_->totalSentData = 0;
  }

  void DestroyHost() {
    // The totals live in the host, so they are collected before it goes; this also catches the
    // traffic of Close's linger and goodbye.
    CountDatagrams();
    if (host_) enet_host_destroy(host_);
    host_ = nullptr;
  }

  std::string address_;
  UdpClientSettings settings_;
  State state_ = State::Idle;
  ENetHost* host_ = nullptr;
  // Owned by host_ and freed with it, so it is cleared before each DestroyHost.
  ENetPeer* peer_ = nullptr;
  std::shared_ptr<Lookup> lookup_;
  Clock::time_point deadline_;
  // Filled only by Fail, emptied by Poll or dropped by Close.
  std::deque<ClientTransportEvent> pending_;
};

}  // namespace

std::unique_ptr<ClientTransport> CreateUdpClientTransport(std::string address, UdpClientSettings settings) {
  return std::make_unique<UdpClientTransport>(std::move(address), settings);
}

std::function<std::unique_ptr<ClientTransport>()> UdpTransportFactory(std::string address,
                                                                      UdpClientSettings settings) {
  // Each call builds a new transport from copies, as a closed one cannot connect again.
  return [address = std::move(address), settings] { return CreateUdpClientTransport(address, settings); };
}

void UseUdpTransport(NetworkClient& client, UdpClientSettings settings) {
  // State streams may be lost on the way: unchanged ones are sent again now and then.
  if (client.settings().streamRefreshSeconds <= 0) client.settings().streamRefreshSeconds = 1.0;
  // The address is read from the client at each call, so a changed serverAddress applies to the
  // next transport, while settings are fixed now. The client must outlive the factory, which holds
  // a reference to it.
  client.UseTransportFactory(
      [&client, settings] { return CreateUdpClientTransport(client.settings().serverAddress, settings); });
}

}  // namespace platform::net
