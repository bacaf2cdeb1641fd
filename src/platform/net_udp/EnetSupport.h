// What the UDP transports share on top of ENet. Included by this facility's
// .cpp files only: ENet's headers stay out of everyone else's.
#pragma once

#include <enet/enet.h>
#include <enet/time.h>

#include <cstddef>
#include <memory>
#include <vector>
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

// Initialises ENet once per process (it keeps no state worth undoing), with
// this facility's allocation callbacks (see RecordPool).
bool EnsureEnet();

// ENet allocates a record for every command it queues, sends or receives, for
// every acknowledgement and every packet, and frees most of them within the
// step: thousands per server step, each a call to the system's allocator.
// While a pool is open on a thread, the records ENet frees there are kept in
// free lists by size (at most kKeptBytes of them) for the records it
// allocates there next, so that a steady step hardly calls the allocator.
// Elsewhere ENet's records come from the allocator as before (each record
// carries a small header saying where it came from, so any of them may be
// freed on any thread, pool or not).
class RecordPool {
 public:
  static constexpr size_t kKeptBytes = 16 << 20;
  RecordPool();
  ~RecordPool();
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;

  // While an Open is alive, this pool serves ENet on this thread.
  class Open {
   public:
    explicit Open(RecordPool& pool);
    ~Open();
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

   private:
    RecordPool* outer_;
  };

  static constexpr size_t kClasses = 10;
  void* Take(size_t sizeClass);
  bool Keep(void* block, size_t sizeClass);

 private:
  // The blocks kept, by size: a stack of their addresses (taking one reads
  // nothing of the block, which may be out of the cache).
  std::vector<void*> kept_[kClasses];
  size_t keptBytes_ = 0;
};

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

// Reads the datagrams of one socket in batches. While it is open on a thread,
// ENet's reads of `socket` from that thread (ENet reads one datagram a call,
// through enet_socket_receive, which this facility defines in its place) take
// the datagrams from recvmmsg, up to kDatagramsPerCall per system call.
// Datagrams ENet cannot use (empty ones, which end its read round as if the
// socket were empty, and ones over its 4,096-byte buffer, which make it fail)
// are discarded as they come, at most the budget given to Rearm. A read that
// came back short found the socket empty: until the next Rearm, ENet is told
// that nothing more waits without asking the system again (so a drain needs
// no last round to find the socket empty). Datagrams read and not yet handed
// to ENet stay for the next time the batch is open. Outside it, ENet's reads
// are made exactly as its own.
//
// The host's owner may keep its peer count below the slots ENet made (ENet
// visits the slots below the count at every round, and gives a newcomer the
// lowest free one below it): each connection request read raises the count
// by one, within the slots made, so that ENet has a slot for it whatever the
// owner's count was.
class ReceiveBatch {
 public:
  static constexpr size_t kDatagramsPerCall = 64;
  // For the socket of `host`; `peerSlots` are the slots ENet made for it.
  ReceiveBatch(ENetHost* host, size_t peerSlots);
  ~ReceiveBatch();
  ReceiveBatch(const ReceiveBatch&) = delete;
  ReceiveBatch& operator=(const ReceiveBatch&) = delete;

  // Reads from the socket again, with `junkBudget` datagrams to discard.
  void Rearm(size_t junkBudget);

  // ENet's service visits every peer slot before it reads (to send what
  // waits and check time-outs) and again after. In a drain nothing is queued
  // between two services, and the visit after each read does all the first
  // would: so around a service the host's peer count is held at 0 until
  // ENet begins to read (Receive puts it back), and put back after it in any
  // case. Not when ENet's once-a-second bandwidth throttle is due (it visits
  // the slots first).
  void HoldPeerCount();
  void ReleasePeerCount();
  // For an owner that sends only when it flushes (see FlushAndCheck): the
  // visit ENet makes after each read round walks no slot either, so what it
  // would answer (acknowledgements) waits for the owner's flush and goes
  // with the step's messages. A round then ends before ENet's own limit of
  // 256 datagrams (which would end it without a last read, and so visit).
  void SendOnlyAtFlush() { sendOnlyAtFlush_ = true; }
  // While paused, reads find nothing without asking the system.
  void Pause() { paused_ = true; }
  void Resume() { paused_ = false; }
  // Everything that waited was handed to ENet, or the junk budget is spent.
  bool Exhausted() const { return overBudget_ || (foundEmpty_ && next_ == filled_); }
  bool OverBudget() const { return overBudget_; }
  // System calls and datagrams discarded since the batch was made (for the statistics).
  size_t calls() const { return calls_; }
  size_t junk() const { return junk_; }

  // While an Open is alive, this batch reads for its socket on this thread.
  class Open {
   public:
    explicit Open(ReceiveBatch& batch);
    ~Open();
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

   private:
    ReceiveBatch& batch_;
    ReceiveBatch* outer_;
  };

  // Called in place of ENet's read of the socket: ENet's answers (the length,
  // 0 for nothing, -1 for an error).
  int Receive(ENetAddress* address, ENetBuffer* buffers, size_t count);
  static ReceiveBatch* For(ENetSocket socket);

 private:
  int Fill();
  struct Storage;
  ENetSocket socket_;
  ENetHost* host_;  // whose peer count follows the connection requests
  size_t peerSlots_ = 0;
  std::unique_ptr<Storage> storage_;
  ReceiveBatch* outer_ = nullptr;  // the batch open before this one on the thread
  size_t next_ = 0, filled_ = 0;   // the datagrams read and not yet handed to ENet
  size_t budget_ = 0;
  bool foundEmpty_ = false, overBudget_ = false;
  bool holding_ = false;
  size_t heldPeerCount_ = 0;
  bool sendOnlyAtFlush_ = false, paused_ = false;
  size_t readThisRound_ = 0;  // datagrams handed to ENet since its round began
  // A read round ends here: the visit after it walks no slot (for SendOnlyAtFlush).
  int EndRound();
  size_t calls_ = 0, junk_ = 0;
};

// Sends everything queued on `host` (acknowledgements included) and checks
// every peer for time-outs and reliable commands to send again, as a service
// does, without reading and without handing anything out: the flush of an
// owner whose reads (through `batch`, with SendOnlyAtFlush) send nothing.
// What ENet finds (a peer timed out) waits in its queue of events for the
// next drain, after what waited there before. False on a socket error.
inline bool FlushAndCheck(ENetHost* host, ReceiveBatch& batch) {
  ReceiveBatch::Open reading(batch);
  batch.Pause();
  const int result = enet_host_service(host, nullptr, 0);
  batch.ReleasePeerCount();
  batch.Resume();
  return result >= 0;
}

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
// With `batch` (open on this thread for the host's socket) the datagrams are
// read in batches, the junk never reaches ENet, the drain ends once the
// batch found the socket empty and ENet has read everything before it,
// without a last round, and each round visits ENet's peers once, not twice.
// False on a socket error.
inline constexpr int kMaxQuietRounds = 64;
template <class F>
bool Drain(ENetHost* host, size_t maxEvents, size_t junkBudget, F&& handle, ReceiveBatch* batch = nullptr) {
  ENetEvent event;
  int quiet = 0;
  auto handOut = [&](size_t& n) {
    while (n < maxEvents && enet_host_check_events(host, &event) > 0) {
      ++n;
      if (!handle(event)) return false;
    }
    return true;
  };
  if (batch) batch->Rearm(junkBudget);
  for (size_t n = 0; n < maxEvents;) {
    if (batch && batch->Exhausted()) {
      handOut(n);
      return true;
    }
    enet_uint32 before = host->totalReceivedPackets;
    if (batch) batch->HoldPeerCount();
    int got = enet_host_service(host, &event, 0);
    if (batch) batch->ReleasePeerCount();
    if (got > 0) {
      ++n;
      if (!handle(event)) return true;  // the handler wants no more
      continue;
    }
    if (got == 0 && host->totalReceivedPackets != before) {
      if (++quiet > kMaxQuietRounds) return true;
      continue;
    }
    if (batch) {  // nothing read: the batch found the socket empty, or the socket failed
      handOut(n);
      return got == 0;
    }
    switch (DiscardUnusable(host, junkBudget)) {
      case SocketHead::Empty:
        // A round that failed on junk has not handed out what it read before it.
        handOut(n);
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
