// The server's end: one ENet host, a record per connection, serviced only from
// Poll, Flush and Linger on the owner's thread.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "platform/net_udp/EnetSupport.h"

namespace platform::net {

namespace {

struct Connection {
  PeerId id = 0;
  ENetPeer* peer = nullptr;
  std::string address;
  std::string who;  // ", nickname and player id" once the owner described it
  bool closing = false;  // closed by the owner: its messages are dropped, no event follows
  enet_uint32 closeDeadline = 0;
};

}  // namespace

struct UdpServerTransport::Impl {
  UdpServerSettings settings;
  core::Logger& log;
  ENetHost* host = nullptr;
  std::unique_ptr<udp::ReceiveBatch> receiver;  // Poll reads the socket through it
  udp::RecordPool records;  // ENet's records, while the transport works
  std::unordered_map<PeerId, std::unique_ptr<Connection>> connections;
  // A connection by the low bits of its id: ids are handed out in turn, so the
  // open connections rarely share a slot, and a send to a room finds each
  // peer without hashing (the map answers where a slot holds another). The
  // slot holds the ENet peer to send to as well (none once closing), so that
  // a send does not visit the connection's record.
  struct Slot {
    PeerId id = 0;
    Connection* connection = nullptr;
    ENetPeer* sendTo = nullptr;
  };
  static constexpr size_t kSlots = 8192;
  std::vector<Slot> slots = std::vector<Slot>(kSlots);
  PeerId nextId = 1;
  size_t closing = 0;  // connections closed by the owner and not yet gone
  enet_uint32 nextBacklogCheck = 0;
  std::vector<ServerTransportEvent> pending;  // departures the owner did not cause
  // Buffers of messages handed out before, for the next ones (see Recycle),
  // at most kSpareBytes of them in all.
  static constexpr size_t kSpareBytes = 8 << 20, kLargestSpare = 64 << 10;
  std::vector<Bytes> spare;
  size_t spareBytes = 0;
  // The bytes of the packets sent, kept for the next ones once ENet is done
  // with them (as many as fit in kSpareBytes), so that sending a step's
  // messages allocates no buffer for each.
  struct PacketBytes {
    Impl* owner = nullptr;
    Bytes bytes;
  };
  std::vector<std::unique_ptr<PacketBytes>> sparePackets;
  size_t sparePacketBytes = 0;

  ENetPacket* MakePacket(std::span<const uint8_t> message, enet_uint32 flags) {
    std::unique_ptr<PacketBytes> held;
    if (!sparePackets.empty()) {
      held = std::move(sparePackets.back());
      sparePackets.pop_back();
      sparePacketBytes -= held->bytes.capacity();
    } else {
      held = std::make_unique<PacketBytes>();
      held->owner = this;
    }
    held->bytes.assign(message.begin(), message.end());
    ENetPacket* packet = enet_packet_create(held->bytes.data(), held->bytes.size(), flags | ENET_PACKET_FLAG_NO_ALLOCATE);
    if (!packet) return nullptr;
    packet->userData = held.release();
    packet->freeCallback = [](ENetPacket* p) {
      std::unique_ptr<PacketBytes> back(static_cast<PacketBytes*>(p->userData));
      Impl& m = *back->owner;
      const size_t capacity = back->bytes.capacity();
      if (capacity > kLargestSpare || m.sparePacketBytes + capacity > kSpareBytes) return;
      m.sparePacketBytes += capacity;
      m.sparePackets.push_back(std::move(back));
    };
    return packet;
  }
  UdpServerStats stats;

  Impl(const UdpServerSettings& s, core::Logger& l) : settings(s), log(l) {}
  ~Impl() {
    receiver.reset();
    if (!host) return;
    host->peerCount = slotLimit;  // ENet resets and frees every slot it made
    enet_host_destroy(host);
  }

  static Connection* Of(ENetPeer* peer) { return static_cast<Connection*>(peer->data); }

  // ENet visits every slot of its host below its peer count at each read
  // round (twice) and each flush. A newcomer takes the lowest free slot, so
  // the slots in use gather at the bottom: after a step the count is kept at
  // the highest slot in use and kSpareSlots more (all free), within the slots
  // made; ENet reads it anew each time, and while reading, every connection
  // request raises it by one (see udp::ReceiveBatch), so a crowd arriving at
  // once finds its slots.
  static constexpr size_t kSpareSlots = 64;
  size_t slotLimit = 0;  // the slots ENet made
  void FitPeerCount() {
    size_t used = host->peerCount;
    while (used > 0 && host->peers[used - 1].state == ENET_PEER_STATE_DISCONNECTED) --used;
    host->peerCount = std::min(slotLimit, used + kSpareSlots);
  }

  Connection* Find(PeerId id) {
    if (const Slot& slot = slots[id % kSlots]; slot.connection && slot.id == id) return slot.connection;
    auto it = connections.find(id);
    return it == connections.end() ? nullptr : it->second.get();
  }

  // The ENet peer a message for `id` goes to: none for a connection closing or gone.
  ENetPeer* SendTarget(PeerId id) {
    if (const Slot& slot = slots[id % kSlots]; slot.connection && slot.id == id) return slot.sendTo;
    Connection* c = Find(id);
    return c && !c->closing ? c->peer : nullptr;
  }

  void Forget(Connection& c) {
    if (c.closing) --closing;
    c.peer->data = nullptr;
    if (slots[c.id % kSlots].connection == &c) slots[c.id % kSlots] = {};
    connections.erase(c.id);
  }

  // Closes a connection the owner still counts on, and tells the owner.
  void Abandon(Connection& c, const std::string& why) {
    log.Warning("connection {} ({}{}) closed: {}", c.id, c.address, c.who, why);
    enet_peer_disconnect_now(c.peer, udp::kClosedByServer);
    pending.push_back({ServerTransportEvent::Kind::Disconnected, c.id, {}});
    Forget(c);
  }

  void StartClosing(Connection& c) {
    if (c.closing) return;
    c.closing = true;
    ++closing;
    if (slots[c.id % kSlots].connection == &c) slots[c.id % kSlots].sendTo = nullptr;
    c.closeDeadline = enet_time_get() + settings.closeGraceMs;
    enet_peer_disconnect_later(c.peer, udp::kClosedByServer);
  }

  void CountDatagrams() {
    stats.datagramsIn += host->totalReceivedPackets;
    stats.datagramsOut += host->totalSentPackets;
    host->totalReceivedPackets = 0;
    host->totalSentPackets = 0;
    host->totalReceivedData = 0;
    host->totalSentData = 0;
  }

  void OnConnect(ENetPeer* peer, std::vector<ServerTransportEvent>& out) {
    auto c = std::make_unique<Connection>();
    c->id = nextId++;
    c->peer = peer;
    c->address = udp::AddressText(peer->address);
    peer->data = c.get();
    udp::ConfigurePeer(peer, settings);
    udp::OnConnected(peer, settings);
    log.Info("connection {} from {}", c->id, c->address);
    ++stats.connections;
    out.push_back({ServerTransportEvent::Kind::Connected, c->id, {}});
    slots[c->id % kSlots] = {c->id, c.get(), peer};
    connections[c->id] = std::move(c);
  }

  void OnDisconnect(ENetPeer* peer, enet_uint32 data, std::vector<ServerTransportEvent>& out) {
    Connection* c = Of(peer);
    if (!c) return;
    if (!c->closing) {
      log.Info("connection {} ({}{}) {}", c->id, c->address, c->who,
               data == udp::kGoodbye ? "closed by the client" : "timed out");
      out.push_back({ServerTransportEvent::Kind::Disconnected, c->id, {}});
    }
    Forget(*c);
  }

  void OnReceive(ENetPeer* peer, ENetPacket* packet, std::vector<ServerTransportEvent>* out) {
    Connection* c = Of(peer);
    if (!c || c->closing || !out) {
      ++stats.droppedMessages;
    } else {
      ++stats.messagesIn;
      stats.bytesIn += packet->dataLength;
      Bytes data;
      if (!spare.empty()) {
        data = std::move(spare.back());
        spare.pop_back();
        spareBytes -= data.capacity();
      }
      data.assign(packet->data, packet->data + packet->dataLength);
      out->push_back({ServerTransportEvent::Kind::Message, c->id, std::move(data)});
    }
    enet_packet_destroy(packet);
  }

  // Resets connections whose last messages did not go within the grace time.
  void ExpireClosing() {
    if (closing == 0) return;
    enet_uint32 now = enet_time_get();
    std::vector<Connection*> expired;
    for (auto& [id, c] : connections)
      if (c->closing && ENET_TIME_GREATER_EQUAL(now, c->closeDeadline)) expired.push_back(c.get());
    for (Connection* c : expired) {
      enet_peer_reset(c->peer);
      Forget(*c);
    }
  }
};

std::unique_ptr<UdpServerTransport> UdpServerTransport::Listen(const UdpServerSettings& settings, core::Logger& log,
                                                               std::string& error) {
  if (!udp::EnsureEnet()) {
    error = "the UDP layer could not be initialised";
    return nullptr;
  }
  ENetAddress address{};
  address.port = settings.port;
  if (settings.bindAddress.empty() || settings.bindAddress == "0.0.0.0" || settings.bindAddress == "*") {
    address.host = ENET_HOST_ANY;
  } else if (enet_address_set_host_ip(&address, settings.bindAddress.c_str()) != 0) {
    error = fmt::format("\"{}\" is not an IPv4 address to listen on", settings.bindAddress);
    return nullptr;
  }
  size_t peers = std::clamp<size_t>(settings.maxPeers, 1, ENET_PROTOCOL_MAXIMUM_PEER_ID);
  auto impl = std::make_unique<Impl>(settings, log);
  impl->host = enet_host_create(&address, peers, udp::kChannelCount, 0, 0);
  impl->slotLimit = peers;
  if (!impl->host) {
    error = fmt::format("cannot listen on UDP {}:{} (in use, or not an address of this machine)",
                        settings.bindAddress, settings.port);
    return nullptr;
  }
  udp::ConfigureHost(impl->host, settings);
  impl->FitPeerCount();
  impl->receiver = std::make_unique<udp::ReceiveBatch>(impl->host, peers);
  impl->receiver->SendOnlyAtFlush();
  impl->nextBacklogCheck = enet_time_get();
  if (settings.port == 0) {
    ENetAddress bound{};
    if (enet_socket_get_address(impl->host->socket, &bound) == 0) impl->host->address.port = bound.port;
  }
  return std::unique_ptr<UdpServerTransport>(new UdpServerTransport(std::move(impl)));
}

UdpServerTransport::UdpServerTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UdpServerTransport::~UdpServerTransport() = default;

void UdpServerTransport::Poll(std::vector<ServerTransportEvent>& out) {
  Impl& m = *impl_;
  udp::RecordPool::Open pooled(m.records);
  for (auto& event : m.pending) out.push_back(std::move(event));
  m.pending.clear();
  // The datagrams come in batches. What ENet answers to them
  // (acknowledgements) waits for the flush, to go with the step's messages
  // (a poll sends only at ENet's once-a-second throttle, in a batch).
  udp::SendBatch batch(m.host->socket);
  udp::ReceiveBatch::Open reading(*m.receiver);
  auto handle = [&](ENetEvent& event) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: m.OnConnect(event.peer, out); break;
      case ENET_EVENT_TYPE_DISCONNECT: m.OnDisconnect(event.peer, event.data, out); break;
      case ENET_EVENT_TYPE_RECEIVE: m.OnReceive(event.peer, event.packet, &out); break;
      case ENET_EVENT_TYPE_NONE: break;
    }
    return true;
  };
  udp::Drain(m.host, m.settings.maxEventsPerPoll, m.settings.maxJunkDatagramsPerPoll, handle, m.receiver.get());
  batch.Send();
  m.stats.sendCalls += batch.calls();
  m.FitPeerCount();
  m.CountDatagrams();
}

void UdpServerTransport::Send(std::span<const PeerId> peers, std::span<const uint8_t> message, Delivery delivery) {
  Impl& m = *impl_;
  udp::RecordPool::Open pooled(m.records);
  if (peers.empty()) return;
  bool reliable = delivery == Delivery::Reliable;
  ENetPacket* packet = m.MakePacket(message, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (!packet) return;
  for (PeerId id : peers) {
    ENetPeer* to = m.SendTarget(id);
    if (!to) continue;
    if (enet_peer_send(to, reliable ? udp::kReliableChannel : udp::kUnreliableChannel, packet) < 0) {
      // A reliable message that cannot go would leave a gap: the connection ends instead.
      if (reliable) m.Abandon(*Impl::Of(to), fmt::format("a message of {} bytes could not be queued", message.size()));
      continue;
    }
    ++m.stats.messagesOut;
    m.stats.bytesOut += message.size();
  }
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
}

void UdpServerTransport::Disconnect(PeerId peer) {
  udp::RecordPool::Open pooled(impl_->records);
  if (Connection* c = impl_->Find(peer)) impl_->StartClosing(*c);
}

void UdpServerTransport::Flush() {
  Impl& m = *impl_;
  udp::RecordPool::Open pooled(m.records);
  {
    // Every peer's datagrams of the step, acknowledgements of what the poll
    // read included, in a few system calls; ENet checks its time-outs and
    // sends again what was not acknowledged as it goes (a time-out reaches
    // the owner at the next poll).
    udp::SendBatch batch(m.host->socket);
    udp::FlushAndCheck(m.host, *m.receiver);
    batch.Send();
    m.stats.sendCalls += batch.calls();
  }
  // The backlogs are looked at ten times a second, not at every step: that
  // visits every connection.
  std::vector<Connection*> behind;
  const enet_uint32 now = enet_time_get();
  if (!ENET_TIME_LESS(now, m.nextBacklogCheck)) {
    m.nextBacklogCheck = now + 100;
    for (auto& [id, c] : m.connections)
      if (!c->closing && udp::Backlog(c->peer) > m.settings.maxBacklogBytes) behind.push_back(c.get());
  }
  for (Connection* c : behind) {
    ++m.stats.backlogClosures;
    m.Abandon(*c, fmt::format("more than {} bytes wait to be sent to it", m.settings.maxBacklogBytes));
  }
  m.ExpireClosing();
  m.FitPeerCount();
  m.CountDatagrams();
}

void UdpServerTransport::Recycle(std::vector<ServerTransportEvent>& events) {
  Impl& m = *impl_;
  for (ServerTransportEvent& e : events) {
    const size_t capacity = e.data.capacity();
    if (capacity == 0 || capacity > Impl::kLargestSpare || m.spareBytes + capacity > Impl::kSpareBytes) continue;
    m.spareBytes += capacity;
    m.spare.push_back(std::move(e.data));
  }
  events.clear();
}

uint16_t UdpServerTransport::port() const { return impl_->host->address.port; }

std::string UdpServerTransport::AddressOf(PeerId peer) const {
  Connection* c = impl_->Find(peer);
  return c ? c->address : std::string();
}

void UdpServerTransport::Describe(PeerId peer, std::string who) {
  if (Connection* c = impl_->Find(peer)) c->who = ", " + std::move(who);
}

size_t UdpServerTransport::QueuedBytes(PeerId peer) const {
  Connection* c = impl_->Find(peer);
  return c ? udp::Backlog(c->peer) : 0;
}

std::vector<PeerId> UdpServerTransport::Peers() const {
  std::vector<PeerId> ids;
  for (const auto& [id, c] : impl_->connections)
    if (!c->closing) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

UdpServerStats UdpServerTransport::stats() const {
  UdpServerStats s = impl_->stats;
  s.peers = impl_->connections.size();
  s.receiveCalls = impl_->receiver->calls();
  s.peerSlots = impl_->host->peerCount;
  s.junkDatagrams = impl_->receiver->junk();
  return s;
}

void UdpServerTransport::CloseAll(std::span<const uint8_t> farewell) {
  Impl& m = *impl_;
  udp::RecordPool::Open pooled(m.records);
  std::vector<PeerId> open = Peers();
  if (!farewell.empty()) Send(open, farewell, Delivery::Reliable);
  for (PeerId id : open) {
    Connection* c = m.Find(id);
    if (!c) continue;  // abandoned while sending, already reported
    m.StartClosing(*c);
    m.pending.push_back({ServerTransportEvent::Kind::Disconnected, id, {}});
  }
  enet_host_flush(m.host);
}

bool UdpServerTransport::Linger(double seconds) {
  Impl& m = *impl_;
  udp::RecordPool::Open pooled(m.records);
  enet_uint32 deadline = enet_time_get() + static_cast<enet_uint32>(std::max(0.0, seconds) * 1000);
  std::vector<ServerTransportEvent> ignored;
  while (!m.connections.empty() && ENET_TIME_LESS(enet_time_get(), deadline)) {
    ENetEvent event;
    int got = enet_host_service(m.host, &event, 10);
    if (got <= 0) {  // nothing, or junk ENet could not read: the deadline still holds
      m.ExpireClosing();
      continue;
    }
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:  // a newcomer while stopping: turned away at once
        enet_peer_disconnect_now(event.peer, udp::kClosedByServer);
        break;
      case ENET_EVENT_TYPE_DISCONNECT: m.OnDisconnect(event.peer, event.data, ignored); break;
      case ENET_EVENT_TYPE_RECEIVE: m.OnReceive(event.peer, event.packet, nullptr); break;
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
  m.ExpireClosing();
  return m.connections.empty();
}

}  // namespace platform::net
