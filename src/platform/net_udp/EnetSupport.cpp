#include "platform/net_udp/EnetSupport.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::net {

bool ParseHostPort(std::string_view address, std::string& host, uint16_t& port, std::string& error) {
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    error = fmt::format("\"{}\" is not host:port", address);
    return false;
  }
  std::string_view hostPart = address.substr(0, colon);
  std::string_view portPart = address.substr(colon + 1);
  if (hostPart.empty() || hostPart.find(':') != std::string_view::npos || hostPart.front() == '[') {
    error = fmt::format("\"{}\" has no host name or IPv4 address before the port", address);
    return false;
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(portPart.data(), portPart.data() + portPart.size(), value);
  if (portPart.empty() || ec != std::errc() || end != portPart.data() + portPart.size() || value < 1 ||
      value > 65535) {
    error = fmt::format("\"{}\" has no port from 1 to 65535", address);
    return false;
  }
  host = std::string(hostPart);
  port = static_cast<uint16_t>(value);
  return true;
}

namespace udp {

// --- batched sending ------------------------------------------------------------

namespace {

// Where a batch keeps its datagrams: one slot each, reused by every batch on
// the thread (so a server step allocates nothing once the slots exist).
struct Slot {
  sockaddr_in address{};
  iovec data{};
  uint8_t bytes[ENET_PROTOCOL_MAXIMUM_MTU];
};

struct ThreadBatches {
  SendBatch* open = nullptr;
  std::vector<std::unique_ptr<Slot>> slots;
  std::vector<mmsghdr> headers;
};

thread_local ThreadBatches tBatches;

// ENet's own send, as ENet makes it.
int SendNow(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers, size_t count) {
  msghdr header{};
  sockaddr_in to{};
  if (address) {
    to.sin_family = AF_INET;
    to.sin_port = ENET_HOST_TO_NET_16(address->port);
    to.sin_addr.s_addr = address->host;
    header.msg_name = &to;
    header.msg_namelen = sizeof to;
  }
  header.msg_iov = reinterpret_cast<iovec*>(const_cast<ENetBuffer*>(buffers));
  header.msg_iovlen = count;
  ssize_t sent = sendmsg(socket, &header, MSG_NOSIGNAL);
  if (sent == -1) return errno == EWOULDBLOCK ? 0 : -1;
  return static_cast<int>(sent);
}

}  // namespace

SendBatch::SendBatch(ENetSocket socket) : socket_(socket), outer_(tBatches.open) { tBatches.open = this; }

SendBatch::~SendBatch() {
  Send();
  tBatches.open = outer_;
}

SendBatch* SendBatch::Open(ENetSocket socket) {
  for (SendBatch* b = tBatches.open; b; b = b->outer_)
    if (b->socket_ == socket) return b;
  return nullptr;
}

int SendBatch::Queue(const ENetAddress* address, const ENetBuffer* buffers, size_t count) {
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) length += buffers[i].dataLength;
  // Only a batch for the innermost socket is filled (the slots are the thread's).
  if (!address || length > ENET_PROTOCOL_MAXIMUM_MTU || tBatches.open != this)
    return SendNow(socket_, address, buffers, count);
  if (queued_ == kDatagramsPerBatch) Send();
  auto& slots = tBatches.slots;
  if (slots.size() <= queued_) slots.push_back(std::make_unique<Slot>());
  Slot& slot = *slots[queued_++];
  slot.address = {};
  slot.address.sin_family = AF_INET;
  slot.address.sin_port = ENET_HOST_TO_NET_16(address->port);
  slot.address.sin_addr.s_addr = address->host;
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(slot.bytes + at, buffers[i].data, buffers[i].dataLength);
    at += buffers[i].dataLength;
  }
  slot.data = {slot.bytes, length};
  return static_cast<int>(length);
}

void SendBatch::Send() {
  if (queued_ == 0) return;
  auto& headers = tBatches.headers;
  headers.resize(queued_);
  for (size_t i = 0; i < queued_; ++i) {
    Slot& slot = *tBatches.slots[i];
    headers[i] = {};
    headers[i].msg_hdr.msg_name = &slot.address;
    headers[i].msg_hdr.msg_namelen = sizeof slot.address;
    headers[i].msg_hdr.msg_iov = &slot.data;
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  size_t sent = 0;
  while (sent < queued_) {
    int n = sendmmsg(socket_, headers.data() + sent, static_cast<unsigned>(queued_ - sent), MSG_NOSIGNAL);
    ++calls_;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) break;  // the socket's buffer is full: the rest is lost, as with ENet's send
      ++sent;  // this datagram was refused (as ENet's send would report): on with the next
      continue;
    }
    sent += static_cast<size_t>(n);
  }
  datagrams_ += queued_;
  queued_ = 0;
}

// --- batched receiving ------------------------------------------------------------

namespace {

thread_local ReceiveBatch* tOpenReceive = nullptr;

// ENet's own read, as ENet makes it.
int ReceiveNow(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t count) {
  msghdr header{};
  sockaddr_in from{};
  if (address) {
    header.msg_name = &from;
    header.msg_namelen = sizeof from;
  }
  header.msg_iov = reinterpret_cast<iovec*>(buffers);
  header.msg_iovlen = count;
  ssize_t received = recvmsg(socket, &header, MSG_NOSIGNAL);
  if (received == -1) return errno == EWOULDBLOCK ? 0 : -1;
  if (header.msg_flags & MSG_TRUNC) return -1;
  if (address) {
    address->host = from.sin_addr.s_addr;
    address->port = ENET_NET_TO_HOST_16(from.sin_port);
  }
  return static_cast<int>(received);
}

}  // namespace

struct ReceiveBatch::Storage {
  struct Slot {
    sockaddr_in address;
    iovec data;
    uint8_t bytes[ENET_PROTOCOL_MAXIMUM_MTU];
  };
  Slot slots[kDatagramsPerCall];
  mmsghdr headers[kDatagramsPerCall];
};

ReceiveBatch::ReceiveBatch(ENetHost* host, size_t peerSlots)
    : socket_(host->socket), host_(host), peerSlots_(peerSlots), storage_(std::make_unique<Storage>()) {}
ReceiveBatch::~ReceiveBatch() = default;

void ReceiveBatch::Rearm(size_t junkBudget) {
  budget_ = junkBudget;
  foundEmpty_ = overBudget_ = false;
}

ReceiveBatch::Open::Open(ReceiveBatch& batch) : batch_(batch), outer_(tOpenReceive) {
  batch_.outer_ = outer_;
  tOpenReceive = &batch_;
}

ReceiveBatch::Open::~Open() {
  tOpenReceive = outer_;
  batch_.outer_ = nullptr;
}

ReceiveBatch* ReceiveBatch::For(ENetSocket socket) {
  for (ReceiveBatch* b = tOpenReceive; b; b = b->outer_)
    if (b->socket_ == socket) return b;
  return nullptr;
}

// Reads what waits, up to a batch: the number read, or -1 on a socket error.
int ReceiveBatch::Fill() {
  Storage& s = *storage_;
  for (size_t i = 0; i < kDatagramsPerCall; ++i) {
    Storage::Slot& slot = s.slots[i];
    slot.data = {slot.bytes, sizeof slot.bytes};
    s.headers[i] = {};
    s.headers[i].msg_hdr.msg_name = &slot.address;
    s.headers[i].msg_hdr.msg_namelen = sizeof slot.address;
    s.headers[i].msg_hdr.msg_iov = &slot.data;
    s.headers[i].msg_hdr.msg_iovlen = 1;
  }
  for (;;) {
    int n = recvmmsg(socket_, s.headers, kDatagramsPerCall, MSG_DONTWAIT, nullptr);
    ++calls_;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno != EWOULDBLOCK && errno != EAGAIN) return -1;
      n = 0;
    }
    if (static_cast<size_t>(n) < kDatagramsPerCall) foundEmpty_ = true;
    next_ = 0;
    filled_ = static_cast<size_t>(n);
    return n;
  }
}

void ReceiveBatch::HoldPeerCount() {
  readThisRound_ = 0;
  if (ENET_TIME_DIFFERENCE(enet_time_get(), host_->bandwidthThrottleEpoch) >= ENET_HOST_BANDWIDTH_THROTTLE_INTERVAL)
    return;
  heldPeerCount_ = host_->peerCount;
  host_->peerCount = 0;
  holding_ = true;
}

int ReceiveBatch::EndRound() {
  if (sendOnlyAtFlush_ && !holding_) {
    heldPeerCount_ = host_->peerCount;
    host_->peerCount = 0;
    holding_ = true;
  }
  return 0;
}

void ReceiveBatch::ReleasePeerCount() {
  if (!holding_) return;
  host_->peerCount = heldPeerCount_;
  holding_ = false;
}

int ReceiveBatch::Receive(ENetAddress* address, ENetBuffer* buffers, size_t count) {
  ReleasePeerCount();  // ENet reads: the peers must be there for what it reads
  if (paused_) return EndRound();
  // ENet ends a round itself after 256 datagrams, then visits the slots.
  if (sendOnlyAtFlush_ && readThisRound_ == 255) return EndRound();
  Storage& s = *storage_;
  for (;;) {
    while (next_ < filled_) {
      const size_t i = next_++;
      const size_t length = s.headers[i].msg_len;
      if (length == 0 || (s.headers[i].msg_hdr.msg_flags & MSG_TRUNC)) {
        ++junk_;
        if (budget_ == 0) {
          overBudget_ = true;
          return EndRound();
        }
        --budget_;
        continue;
      }
      size_t at = 0;
      for (size_t b = 0; b < count && at < length; ++b) {
        const size_t part = std::min(buffers[b].dataLength, length - at);
        std::memcpy(buffers[b].data, s.slots[i].bytes + at, part);
        at += part;
      }
      if (at < length) return -1;  // as ENet's own read of a datagram larger than its buffers
      if (length >= 2 && host_->peerCount < peerSlots_) {
        // Addressed to no peer yet: a connection request (ENet ignores anything else sent so).
        const uint16_t peerId = static_cast<uint16_t>(s.slots[i].bytes[0] << 8 | s.slots[i].bytes[1]) &
                                ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
        if (peerId == ENET_PROTOCOL_MAXIMUM_PEER_ID) ++host_->peerCount;
      }
      if (address) {
        address->host = s.slots[i].address.sin_addr.s_addr;
        address->port = ENET_NET_TO_HOST_16(s.slots[i].address.sin_port);
      }
      ++readThisRound_;
      return static_cast<int>(length);
    }
    if (foundEmpty_ || overBudget_) return EndRound();
    if (Fill() < 0) return -1;
  }
}

// --- ENet's records --------------------------------------------------------------

namespace {

// In front of every record ENet allocates through this facility. A record
// without it was allocated before the callbacks were in place (ENet may be
// used first by someone who initialised it alone) and goes back to free().
struct alignas(16) RecordHeader {
  uint64_t mark;
  uint32_t sizeClass;
  uint32_t unused;
};
constexpr uint64_t kRecordMark = 0xE7E7'B10C'A110'C8EDull;
constexpr uint32_t kUnpooled = UINT32_MAX;
// Block sizes, header included: the commands and acknowledgements of ENet
// take 64 to 128 bytes, its packets 48 and their bytes what was received.
constexpr size_t kClassBytes[RecordPool::kClasses] = {64, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048};

uint32_t ClassOf(size_t bytes) {
  for (uint32_t c = 0; c < RecordPool::kClasses; ++c)
    if (bytes <= kClassBytes[c]) return c;
  return kUnpooled;
}

thread_local RecordPool* tPool = nullptr;

void* AllocateRecord(size_t size) {
  size_t bytes = size + sizeof(RecordHeader);
  uint32_t sizeClass = tPool ? ClassOf(bytes) : kUnpooled;
  if (sizeClass != kUnpooled) {
    if (void* kept = tPool->Take(sizeClass)) return static_cast<RecordHeader*>(kept) + 1;
    bytes = kClassBytes[sizeClass];
  }
  auto* header = static_cast<RecordHeader*>(std::malloc(bytes));
  if (!header) return nullptr;
  header->mark = kRecordMark;
  header->sizeClass = sizeClass;
  return header + 1;
}

void FreeRecord(void* record) {
  if (!record) return;
  auto* header = static_cast<RecordHeader*>(record) - 1;
  if (header->mark != kRecordMark) return std::free(record);
  if (header->sizeClass != kUnpooled && tPool && tPool->Keep(header, header->sizeClass)) return;
  header->mark = 0;
  std::free(header);
}

}  // namespace

RecordPool::RecordPool() = default;

RecordPool::~RecordPool() {
  for (auto& blocks : kept_)
    for (void* block : blocks) {
      static_cast<RecordHeader*>(block)->mark = 0;
      std::free(block);
    }
}

void* RecordPool::Take(size_t sizeClass) {
  auto& blocks = kept_[sizeClass];
  if (blocks.empty()) return nullptr;
  void* block = blocks.back();
  blocks.pop_back();
  keptBytes_ -= kClassBytes[sizeClass];
  return block;
}

bool RecordPool::Keep(void* block, size_t sizeClass) {
  if (keptBytes_ + kClassBytes[sizeClass] > kKeptBytes) return false;
  kept_[sizeClass].push_back(block);
  keptBytes_ += kClassBytes[sizeClass];
  return true;
}

RecordPool::Open::Open(RecordPool& pool) : outer_(tPool) { tPool = &pool; }
RecordPool::Open::~Open() { tPool = outer_; }

bool EnsureEnet() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    ENetCallbacks callbacks{};
    callbacks.malloc = AllocateRecord;
    callbacks.free = FreeRecord;
    ok = enet_initialize_with_callbacks(ENET_VERSION, &callbacks) == 0;
  });
  return ok;
}

void ConfigureHost(ENetHost* host, const UdpLinkSettings& settings) {
  host->maximumPacketSize = std::max<size_t>(settings.maxMessageBytes, 1024);
  host->maximumWaitingData = std::max<size_t>(settings.maxWaitingBytes, host->maximumPacketSize);
  if (settings.socketBufferBytes > 0) {
    enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, settings.socketBufferBytes);
    enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, settings.socketBufferBytes);
  }
}

void ConfigurePeer(ENetPeer* peer, const UdpLinkSettings& settings) {
  uint32_t minimum = std::max<uint32_t>(settings.timeoutMinimumMs, 100);
  uint32_t maximum = std::max(settings.timeoutMaximumMs, minimum);
  enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, minimum, maximum);
  enet_peer_ping_interval(peer, std::max<uint32_t>(settings.pingIntervalMs, 10));
}

void OnConnected(ENetPeer* peer, const UdpLinkSettings& settings) {
  if (settings.throttle) return;
  // Never lowered, the throttle stays at its limit, where nothing is dropped.
  // (Set locally, after the handshake, which carries the other end's values.)
  peer->packetThrottle = ENET_PEER_PACKET_THROTTLE_SCALE;
  peer->packetThrottleLimit = ENET_PEER_PACKET_THROTTLE_SCALE;
  peer->packetThrottleAcceleration = ENET_PEER_PACKET_THROTTLE_SCALE;
  peer->packetThrottleDeceleration = 0;
}

size_t Backlog(const ENetPeer* peer) {
  size_t bytes = peer->reliableDataInTransit;
  auto* list = const_cast<ENetList*>(&peer->outgoingCommands);
  for (ENetListIterator it = enet_list_begin(list); it != enet_list_end(list); it = enet_list_next(it)) {
    const auto* command = reinterpret_cast<const ENetOutgoingCommand*>(it);
    bytes += command->fragmentLength;
  }
  return bytes;
}

SocketHead DiscardUnusable(ENetHost* host, size_t& budget) {
  for (;;) {
    uint8_t probe = 0;
    // MSG_TRUNC makes a peek report the datagram's whole length.
    ssize_t size = recv(host->socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC);
    if (size < 0) {
      if (errno == EINTR) continue;
      return SocketHead::Empty;  // nothing waits (or an error, which ENet reports at its next read)
    }
    if (size > 0 && static_cast<size_t>(size) <= ENET_PROTOCOL_MAXIMUM_MTU) return SocketHead::Usable;
    if (budget == 0) return SocketHead::OverBudget;
    --budget;
    recv(host->socket, &probe, 1, MSG_DONTWAIT);
  }
}

std::string AddressText(const ENetAddress& address) {
  char text[64] = {};
  if (enet_address_get_host_ip(&address, text, sizeof text) != 0) return fmt::format("?:{}", address.port);
  return fmt::format("{}:{}", text, address.port);
}

}  // namespace udp
}  // namespace platform::net

// ENet sends every datagram through this function of its own; this facility
// defines it so that a server step's datagrams can go out in batches (see
// SendBatch). Outside a batch it is ENet's send.
extern "C" int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers,
                                         size_t bufferCount) {
  using platform::net::udp::SendBatch;
  if (SendBatch* batch = SendBatch::Open(socket)) return batch->Queue(address, buffers, bufferCount);
  return platform::net::udp::SendNow(socket, address, buffers, bufferCount);
}

// ENet reads every datagram through this function of its own; this facility
// defines it so that a server's reads can come in batches (see ReceiveBatch).
// Outside a batch it is ENet's read.
extern "C" int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t bufferCount) {
  using platform::net::udp::ReceiveBatch;
  if (ReceiveBatch* batch = ReceiveBatch::For(socket)) return batch->Receive(address, buffers, bufferCount);
  return platform::net::udp::ReceiveNow(socket, address, buffers, bufferCount);
}
