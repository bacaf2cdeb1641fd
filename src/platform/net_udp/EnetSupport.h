// What the UDP transports share on top of ENet. Included by this facility's
// .cpp files only: ENet's headers stay out of everyone else's.
#pragma once

#include <enet/enet.h>
#include <enet/time.h>

#include <cstddef>
#include <string>

#include "platform/net_udp/UdpTransport.h"

namespace platform::net::udp {

inline constexpr enet_uint8 kReliableChannel = 0;
inline constexpr enet_uint8 kUnreliableChannel = 1;
inline constexpr size_t kChannelCount = 2;

// The data of a disconnection, telling the other end why.
inline constexpr enet_uint32 kTimedOut = 0;  // what ENet reports when nothing answered
inline constexpr enet_uint32 kGoodbye = 1;   // the client closed the connection
inline constexpr enet_uint32 kClosedByServer = 2;

// Initialises ENet once per process (it keeps no state worth undoing).
bool EnsureEnet();

// While one is open on a thread, the datagrams ENet sends on `socket` from
// that thread are queued instead of sent one system call each, and go out
// in batches of up to kDatagramsPerBatch with sendmmsg: when the batch is
// full, at Send and when it closes. (ENet sends every datagram through
// enet_socket_send, which this facility defines in its place: sends outside
// a batch are made exactly as ENet's own.) What cannot be sent is dropped
// as ENet drops a datagram the socket refuses: its reliable commands go
// again after their time-out.
class SendBatch {
 public:
  static constexpr size_t kDatagramsPerBatch = 256;
  explicit SendBatch(ENetSocket socket);
  ~SendBatch();
  SendBatch(const SendBatch&) = delete;
  SendBatch& operator=(const SendBatch&) = delete;
  void Send();
  // Datagrams and system calls since the batch opened (for the statistics).
  size_t datagrams() const { return datagrams_; }
  size_t calls() const { return calls_; }

  // Called in place of ENet's send for `socket`: the bytes are copied.
  int Queue(const ENetAddress* address, const ENetBuffer* buffers, size_t count);
  static SendBatch* Open(ENetSocket socket);

 private:
  ENetSocket socket_;
  SendBatch* outer_;
  size_t queued_ = 0;
  size_t datagrams_ = 0, calls_ = 0;
};

// Applies the bounds and buffers of `settings` to a new host.
void ConfigureHost(ENetHost* host, const UdpLinkSettings& settings);
void ConfigurePeer(ENetPeer* peer, const UdpLinkSettings& settings);
// Once the connection stands (both ends): the throttle as the settings say.
void OnConnected(ENetPeer* peer, const UdpLinkSettings& settings);

// Bytes queued towards the peer and not yet acknowledged (or, for unreliable
// messages, not yet sent).
size_t Backlog(const ENetPeer* peer);

std::string AddressText(const ENetAddress& address);

// What waits at the head of a host's socket once the datagrams ENet cannot
// use (empty ones, and ones larger than its 4,096-byte receive buffer) are
// discarded, at most `budget` of them (each discarded one is taken from it).
enum class SocketHead { Empty, Usable, OverBudget };
SocketHead DiscardUnusable(ENetHost* host, size_t& budget);

// Services `host` until nothing more has arrived, handing each event to
// `handle` (at most `maxEvents`). ENet reads up to 256 datagrams a round and
// reports nothing after a round of acknowledgements only, so rounds go on
// while they still find datagrams (at most kMaxQuietRounds without an event).
// A round also ends early on a datagram ENet cannot use: an empty one ends it
// as if the socket were empty, an oversized one makes it fail. So after a
// round that read nothing, the junk at the head of the socket is discarded
// here and reading goes on while a usable datagram waits. At most
// `junkBudget` junk datagrams are taken per call, so that a flood of them
// (of any size or rate) costs the caller a bounded share of its step.
// False on a socket error.
inline constexpr int kMaxQuietRounds = 64;
template <class F>
bool Drain(ENetHost* host, size_t maxEvents, size_t junkBudget, F&& handle) {
  ENetEvent event;
  int quiet = 0;
  for (size_t n = 0; n < maxEvents;) {
    enet_uint32 before = host->totalReceivedPackets;
    int got = enet_host_service(host, &event, 0);
    if (got > 0) {
      ++n;
      if (!handle(event)) return true;  // the handler wants no more
      continue;
    }
    if (got == 0 && host->totalReceivedPackets != before) {
      if (++quiet > kMaxQuietRounds) return true;
      continue;
    }
    switch (DiscardUnusable(host, junkBudget)) {
      case SocketHead::Empty:
        // A round that failed on junk has not handed out what it read before it.
        while (n < maxEvents && enet_host_check_events(host, &event) > 0) {
          ++n;
          if (!handle(event)) return true;
        }
        return got == 0;
      case SocketHead::OverBudget: return true;
      case SocketHead::Usable:
        // The round ended on junk ENet took itself: it counts against the budget too.
        if (junkBudget == 0) return true;
        --junkBudget;
        break;
    }
  }
  return true;
}

}  // namespace platform::net::udp
