// Contents: records | connection | lobby and room list | joining and leaving |
// room state | objects and ownership | calls and streams | sending | queries
#include "platform/net/Server.h"

#include <fmt/format.h>

#include <algorithm>

namespace platform::net {

// --- records ------------------------------------------------------------------------

struct NetServer::Peer {
  // First what relaying to the room reads of every player, together (each
  // player's record is touched once per message sent to its room).
  PeerId id = 0;
  bool greeted = false;
  bool dropped = false;
  // Its connection was lost while in a room; the place is kept until then.
  bool inactive = false;
  bool inLobby = false;
  int32_t actor = 0;
  Room* room = nullptr;
  // A joiner's copy of the room and what happened since, sent as the
  // connection takes it (see joinPacingBytes).
  std::deque<std::shared_ptr<const Bytes>> catchUp;
  // Counted events sent while in the room (IsCountedEvent), and those the
  // client has not said it received, by their number.
  uint32_t eventsSent = 0;
  std::deque<std::pair<uint32_t, std::shared_ptr<const Bytes>>> sentEvents;
  size_t sentEventBytes = 0;
  uint32_t sentLetGoBelow = 0;  // events numbered below this were let go by the bounds
  // Then what a message from it reads.
  double tokens = 0;
  double byteTokens = 0;
  double lastRefill = 0;
  // The views of its last stream that passed the controller check, and the
  // room's control epoch then: the same views under the same epoch pass again.
  std::vector<int32_t> streamViews;
  uint64_t streamEpoch = 0;
  // Counted requests handled on this connection (IsCountedRequest), and the
  // count last acknowledged to it.
  uint32_t requestsHandled = 0;
  uint32_t requestsAcknowledged = 0;
  size_t catchUpLiveBytes = 0;
  double connectedAt = 0;
  std::string nickname;
  // The player id its authentication values name (checked by the verifier
  // when there is one); empty when they name none.
  std::string playerId;
  core::VariantDict properties;  // the player's custom properties, kept between rooms
  std::string host;      // the address it connects from, without the port
  bool pending = false;  // counted among the connections that have not greeted
  double keptUntil = 0;
};

struct NetServer::RoomPlayer {
  int32_t actor = 0;
  Peer* peer = nullptr;
};

struct NetServer::Object {
  int32_t creator = 0;
  bool roomObject = false;
  std::vector<int32_t> viewIds;
};

struct NetServer::View {
  int32_t rootId = 0;
  int32_t owner = 0;
  OwnershipOption option = OwnershipOption::Fixed;
};

// An event a late joiner receives, in the order they happened.
struct NetServer::Cached {
  enum class Kind : uint8_t { Instantiation, Call };
  Kind kind = Kind::Call;
  int32_t actor = 0;   // who caused it
  int32_t viewId = 0;  // the object's first view, or the called view
  std::shared_ptr<const Bytes> bytes;  // the encoded event, shared with the joiners it waits for
};

struct NetServer::Room {
  std::string name;
  RoomOptions options;  // maxPlayers is the effective limit; properties are current
  std::vector<RoomPlayer> players;  // in join order
  int32_t nextActor = 1;
  int32_t master = 0;
  std::map<int32_t, Object> objects;        // by first view id
  std::unordered_map<int32_t, View> views;  // every view of a live object
  std::map<int32_t, int32_t> sceneOwners;   // scene views not owned by the room
  std::vector<Cached> cache;
  size_t bufferedCalls = 0;
  size_t bufferedBytes = 0;
  std::unordered_map<int32_t, size_t> bufferedBytesBy;  // by sender
  bool listed = false;  // its last room-list entry said it is listed
  // Changes whenever the controller of a view may have changed (an owner,
  // the master, a player leaving, an object removed); unique among all rooms.
  uint64_t controlEpoch = 0;
};

namespace {

// Cuts a text to at most `maxBytes` without splitting a UTF-8 sequence.
std::string TruncateUtf8(std::string text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

size_t EncodedSize(const core::VariantDict& dict) {
  ByteWriter w;
  w.Dict(dict);
  return w.size();
}

// Applies a property update (null removes) to a copy; false when the result
// would exceed `maxBytes`.
bool ApplyProperties(core::VariantDict& target, const core::VariantDict& changes, size_t maxBytes) {
  core::VariantDict next = target;
  for (const auto& [key, value] : changes) {
    if (value.IsNull()) next.Erase(key);
    else next.Set(key, value);
  }
  if (EncodedSize(next) > maxBytes) return false;
  target = std::move(next);
  return true;
}

bool InActorRange(int32_t viewId, int32_t actor) {
  return viewId / kViewIdsPerActor == actor && viewId % kViewIdsPerActor != 0;
}

std::string HostOf(const std::string& address) {
  size_t colon = address.rfind(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

}  // namespace

NetServer::NetServer(ServerTransport& transport, ServerSettings settings, core::Logger& log)
    : transport_(transport), settings_(std::move(settings)), log_(log) {}

NetServer::~NetServer() = default;

void NetServer::Tick(double now) {
  now_ = std::max(now_, now);
  transport_.Recycle(events_);
  transport_.Poll(events_);
  for (auto& event : events_) {
    switch (event.kind) {
      case ServerTransportEvent::Kind::Connected: OnConnected(event.peer); break;
      case ServerTransportEvent::Kind::Disconnected: OnDisconnected(event.peer); break;
      case ServerTransportEvent::Kind::Message: {
        auto it = peers_.find(event.peer);
        if (it == peers_.end()) break;
        OnMessage(*it->second, event.data);
        if (it->second->dropped) peers_.erase(it);
        break;
      }
    }
  }
  DropSilentPeers();
  ExpireKeptPlaces();
  AcknowledgeRequests();
  PaceCatchUps();
  SendRoomListChanges();
  SendStats();
  transport_.Flush();
}

void NetServer::DropSilentPeers() {
  if (pendingTotal_ == 0) return;  // every connection that has not greeted is counted there
  for (auto it = peers_.begin(); it != peers_.end();) {
    Peer& peer = *it->second;
    if (!peer.greeted && now_ - peer.connectedAt > settings_.greetingTimeoutSeconds) {
      Drop(peer, DisconnectCause::ProtocolError,
           fmt::format("no greeting within {} seconds", settings_.greetingTimeoutSeconds));
      it = peers_.erase(it);
    } else {
      ++it;
    }
  }
}

// --- connection ---------------------------------------------------------------------

void NetServer::OnConnected(PeerId id) {
  auto peer = std::make_unique<Peer>();
  peer->id = id;
  peer->tokens = settings_.messageBurst;
  peer->byteTokens = settings_.byteBurst;
  peer->lastRefill = now_;
  peer->connectedAt = now_;
  peer->host = HostOf(transport_.AddressOf(id));
  Peer& added = *peer;
  peers_[id] = std::move(peer);
  if (!AdmitPending(added)) peers_.erase(id);
}

// Counts a new connection among those that have not greeted, within the
// limits; false when it was refused (and closed).
bool NetServer::AdmitPending(Peer& peer) {
  auto waitingFrom = [&](const std::string& host) {
    auto it = pendingByHost_.find(host);
    return it == pendingByHost_.end() ? size_t{0} : it->second;
  };
  const size_t fromHost = waitingFrom(peer.host);
  if (!peer.host.empty() && fromHost >= settings_.maxPendingPerAddress) {
    Drop(peer, DisconnectCause::ServerFull,
         fmt::format("{} connections from {} have not greeted yet (the limit per address)", fromHost, peer.host));
    return false;
  }
  if (pendingTotal_ >= settings_.maxPendingTotal) {
    Peer* oldest = OldestPendingOfBusiestHost();
    if (!oldest || waitingFrom(oldest->host) <= fromHost + 1) {
      Drop(peer, DisconnectCause::ServerFull,
           fmt::format("{} connections have not greeted yet (the limit of the server)", pendingTotal_));
      return false;
    }
    Drop(*oldest, DisconnectCause::ServerFull,
         fmt::format("not greeted yet while {} holds {} of the {} waiting connections", oldest->host,
                     waitingFrom(oldest->host), pendingTotal_));
    peers_.erase(oldest->id);
  }
  peer.pending = true;
  ++pendingByHost_[peer.host];
  ++pendingTotal_;
  return true;
}

void NetServer::EndPending(Peer& peer) {
  if (!peer.pending) return;
  peer.pending = false;
  --pendingTotal_;
  if (auto it = pendingByHost_.find(peer.host); it != pendingByHost_.end() && --it->second == 0)
    pendingByHost_.erase(it);
}

NetServer::Peer* NetServer::ConnectionOfPlayer(const std::string& playerId) {
  auto it = byPlayerId_.find(playerId);
  if (it == byPlayerId_.end()) return nullptr;
  auto peer = peers_.find(it->second);
  return peer == peers_.end() || peer->second->dropped ? nullptr : peer->second.get();
}

void NetServer::ForgetPlayerId(const Peer& peer) {
  if (auto it = byPlayerId_.find(peer.playerId); it != byPlayerId_.end() && it->second == peer.id)
    byPlayerId_.erase(it);
}

NetServer::Peer* NetServer::OldestPendingOfBusiestHost() {
  auto busiest = std::max_element(pendingByHost_.begin(), pendingByHost_.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });
  if (busiest == pendingByHost_.end()) return nullptr;
  Peer* oldest = nullptr;
  for (auto& [id, p] : peers_)
    if (p->pending && p->host == busiest->first && (!oldest || p->id < oldest->id)) oldest = p.get();  // ids grow with time
  return oldest;
}

void NetServer::OnDisconnected(PeerId id) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  Peer& peer = *it->second;
  if (peer.greeted) log_.Info("{} disconnected", Who(peer));
  EndPending(peer);
  ForgetPlayerId(peer);
  catchingUp_.erase(id);
  if (KeepPlace(it)) return;
  LeaveRoom(peer, false);
  if (peer.greeted) statsChanged_ = true;
  peers_.erase(it);
}

// Tells the client why, closes its connection and forgets it (the caller
// erases the record once it is done with it).
void NetServer::Drop(Peer& peer, DisconnectCause cause, const std::string& why) {
  if (peer.dropped) return;
  if (cause == DisconnectCause::ProtocolError) log_.Warning("dropping {}: {}", Who(peer), why);
  else log_.Info("closing {}: {} ({})", Who(peer), DisconnectCauseName(cause), why);
  EndPending(peer);
  ForgetPlayerId(peer);
  // The reason goes now, not behind a cache the peer will never read.
  peer.catchUp.clear();
  catchingUp_.erase(peer.id);
  SendTo(peer.id, msg::Disconnect{cause, why});
  LeaveRoom(peer, false);
  if (peer.greeted) statsChanged_ = true;
  peer.dropped = true;
  peer.inLobby = false;
  transport_.Disconnect(peer.id);
}

// Why the message goes beyond the sender's rate of messages or bytes; empty when it does not.
std::string NetServer::TakeTokens(Peer& peer, size_t bytes) {
  const double elapsed = now_ - peer.lastRefill;
  peer.tokens = std::min(settings_.messageBurst, peer.tokens + elapsed * settings_.maxMessagesPerSecond);
  peer.byteTokens = std::min(settings_.byteBurst, peer.byteTokens + elapsed * settings_.maxBytesPerSecond);
  peer.lastRefill = now_;
  if (peer.tokens < 1) return fmt::format("more than {} messages per second", settings_.maxMessagesPerSecond);
  if (peer.byteTokens < static_cast<double>(bytes))
    return fmt::format("more than {} bytes per second", settings_.maxBytesPerSecond);
  peer.tokens -= 1;
  peer.byteTokens -= static_cast<double>(bytes);
  return {};
}

void NetServer::OnMessage(Peer& peer, std::span<const uint8_t> message) {
  if (peer.dropped) return;
  if (message.size() > settings_.maxMessageBytes) {
    Drop(peer, DisconnectCause::ProtocolError,
         fmt::format("message of {} bytes exceeds the limit of {}", message.size(), settings_.maxMessageBytes));
    return;
  }
  if (std::string over = TakeTokens(peer, message.size()); !over.empty()) {
    Drop(peer, DisconnectCause::ProtocolError, over);
    return;
  }
  Op op;
  if (!PeekOp(message, op)) {
    Drop(peer, DisconnectCause::ProtocolError,
         message.empty() ? std::string("empty message") : fmt::format("unknown message type {}", message[0]));
    return;
  }
  std::string error;
  if (!peer.greeted) {
    msg::Hello hello;
    if (op != Op::Hello) {
      Drop(peer, DisconnectCause::ProtocolError, fmt::format("{} before the greeting", OpName(op)));
    } else if (!Decode(message, hello, error, settings_.decodeLimits)) {
      Drop(peer, DisconnectCause::ProtocolError, "malformed greeting: " + error);
    } else {
      HandleHello(peer, hello);
    }
    return;
  }
  if (IsCountedRequest(op)) {
    ++peer.requestsHandled;
    if (peer.room) unacknowledged_.insert(peer.id);
  }
  if (!Dispatch(peer, op, message, error))
    Drop(peer, DisconnectCause::ProtocolError, fmt::format("malformed {}: {}", OpName(op), error));
}

void NetServer::HandleHello(Peer& peer, const msg::Hello& hello) {
  if (hello.protocol != kProtocolVersion) {
    Drop(peer, DisconnectCause::VersionMismatch,
         fmt::format("protocol version {} differs from the server's {}", hello.protocol, kProtocolVersion));
    return;
  }
  if (!settings_.appVersion.empty() && hello.appVersion != settings_.appVersion) {
    Drop(peer, DisconnectCause::VersionMismatch,
         fmt::format("application version \"{}\" differs from the server's \"{}\"", hello.appVersion,
                     settings_.appVersion));
    return;
  }
  if (settings_.verifier) {
    std::string reason;
    if (!settings_.verifier(hello.auth, reason)) {
      Drop(peer, DisconnectCause::AuthenticationFailed, reason.empty() ? "authentication refused" : reason);
      return;
    }
  }
  // A player who connects again (a restarted game, another device) takes the
  // place of its older connection, which may not have timed out yet: two
  // connections of one player would be two players with one identity.
  const std::string& playerId = hello.auth.Parameter("username");
  Peer* older = playerId.empty() ? nullptr : ConnectionOfPlayer(playerId);
  if (clientCount() - (older ? 1 : 0) >= settings_.maxClients) {
    Drop(peer, DisconnectCause::ServerFull, fmt::format("the server holds {} clients", settings_.maxClients));
    return;
  }
  if (older) {
    // The older connection is not told where the newer one comes from; the
    // log has it on the newer one's connection line.
    const std::string why = fmt::format("player {} connected again (client {})", playerId, peer.id);
    if (!KeepPlaceOfReplaced(*older, why)) {
      Drop(*older, DisconnectCause::Replaced, why);
      peers_.erase(older->id);
    }
  }
  EndPending(peer);
  peer.greeted = true;
  peer.nickname = TruncateUtf8(hello.nickname, settings_.maxNicknameBytes);
  peer.playerId = playerId;
  if (!playerId.empty()) byPlayerId_[playerId] = peer.id;
  DescribeToTransport(peer);
  statsChanged_ = true;
  log_.Info("{} connected (version \"{}\")", Who(peer), hello.appVersion);
  SendTo(peer.id, msg::Welcome{});
  SendTo(peer.id, msg::AppStats{static_cast<int32_t>(clientCount()), static_cast<int32_t>(rooms_.size())});
}

namespace {
template <class M, class F>
bool With(std::span<const uint8_t> message, std::string& error, const DecodeLimits& limits, F&& handle) {
  M decoded;
  if (!Decode(message, decoded, error, limits)) return false;
  handle(decoded);
  return true;
}
}  // namespace

bool NetServer::Dispatch(Peer& peer, Op op, std::span<const uint8_t> m, std::string& error) {
  const DecodeLimits& l = settings_.decodeLimits;
  switch (op) {
    case Op::Hello: error = "a second greeting"; return false;
    case Op::JoinLobby: return With<msg::JoinLobby>(m, error, l, [&](auto&) { HandleJoinLobby(peer); });
    case Op::LeaveLobby: return With<msg::LeaveLobby>(m, error, l, [&](auto&) { HandleLeaveLobby(peer); });
    case Op::CreateRoom: return With<msg::CreateRoom>(m, error, l, [&](auto& r) { HandleCreateRoom(peer, r); });
    case Op::JoinRoom: return With<msg::JoinRoom>(m, error, l, [&](auto& r) { HandleJoinRoom(peer, r.name); });
    case Op::LeaveRoom: return With<msg::LeaveRoom>(m, error, l, [&](auto&) { LeaveRoom(peer, true); });
    case Op::SetNickname: return With<msg::SetNickname>(m, error, l, [&](auto& r) { HandleSetNickname(peer, r); });
    case Op::SetRoomProperties:
      return With<msg::SetRoomProperties>(m, error, l, [&](auto& r) { HandleRoomProperties(peer, r); });
    case Op::SetRoomFlags: return With<msg::SetRoomFlags>(m, error, l, [&](auto& r) { HandleRoomFlags(peer, r); });
    case Op::SetPlayerProperties:
      return With<msg::SetPlayerProperties>(m, error, l, [&](auto& r) { HandlePlayerProperties(peer, r); });
    case Op::SetMaster:
      return With<msg::SetMaster>(m, error, l, [&](auto& r) { HandleSetMaster(peer, r.actorNumber); });
    case Op::CloseConnection:
      return With<msg::CloseConnection>(m, error, l, [&](auto& r) { HandleCloseConnection(peer, r.actorNumber); });
    case Op::Instantiate: return With<msg::Instantiate>(m, error, l, [&](auto& r) { HandleInstantiate(peer, r); });
    case Op::Destroy: return With<msg::Destroy>(m, error, l, [&](auto& r) { HandleDestroy(peer, r.viewId); });
    case Op::Rpc: {
      RelayedCall call;
      if (!ReadRelayedCall(m, call, error, l)) return false;
      HandleRpc(peer, call);
      return true;
    }
    case Op::Stream:
      if (!ReadRelayedStream(m, relayEntries_, error, l)) return false;
      HandleStream(peer, relayEntries_);
      return true;
    case Op::RequestOwnership:
      return With<msg::RequestOwnership>(m, error, l, [&](auto& r) { HandleRequestOwnership(peer, r); });
    case Op::TransferOwnership:
      return With<msg::TransferOwnership>(m, error, l, [&](auto& r) { HandleTransferOwnership(peer, r); });
    case Op::RejoinRoom: return With<msg::RejoinRoom>(m, error, l, [&](auto& r) { HandleRejoinRoom(peer, r); });
    case Op::EventsReceived:
      return With<msg::EventsReceived>(m, error, l, [&](auto& r) { HandleEventsReceived(peer, r.count); });
    default: error = "an event is not a request"; return false;
  }
}

// --- lobby and room list ------------------------------------------------------------

void NetServer::HandleJoinLobby(Peer& peer) {
  if (peer.room) {
    log_.Warning("{} asked for the lobby while in a room; ignored", Who(peer));
    return;
  }
  EndKeptPlace(peer.playerId, "went to the lobby");
  peer.inLobby = true;
  SendTo(peer.id, msg::LobbyJoined{});
  msg::RoomList list;
  for (const auto& [name, room] : rooms_)
    if (Listable(*room)) list.rooms.push_back(InfoOf(*room));
  SendTo(peer.id, list);
  SendTo(peer.id, msg::AppStats{static_cast<int32_t>(clientCount()), static_cast<int32_t>(rooms_.size())});
}

void NetServer::HandleLeaveLobby(Peer& peer) {
  if (!peer.inLobby) return;
  peer.inLobby = false;
  SendTo(peer.id, msg::LobbyLeft{});
}

bool NetServer::Listable(const Room& room) const {
  return room.options.isOpen && room.options.isVisible;
}

RoomInfo NetServer::InfoOf(const Room& room) const {
  RoomInfo info;
  info.name = room.name;
  info.playerCount = static_cast<int32_t>(room.players.size());
  info.maxPlayers = room.options.maxPlayers;
  info.isOpen = room.options.isOpen;
  info.isVisible = room.options.isVisible;
  for (const auto& key : room.options.propertiesListedInLobby)
    if (const auto* value = room.options.customProperties.Find(key)) info.customProperties.Set(key, *value);
  return info;
}

void NetServer::MarkListChanged(Room& room) { listChanges_[room.name] = RoomInfo{}; }

// One room-list message per tick to every client in the lobby, with only the
// rooms that changed: listed rooms, and rooms that were listed and no longer
// are (closed, hidden or gone), so that the lobby can take them away.
void NetServer::SendRoomListChanges() {
  if (listChanges_.empty()) return;
  msg::RoomList list;
  for (auto& [name, removed] : listChanges_) {
    auto it = rooms_.find(name);
    if (it == rooms_.end()) {
      if (removed.removedFromList) list.rooms.push_back(removed);
      continue;
    }
    Room& room = *it->second;
    bool listable = Listable(room);
    if (listable || room.listed) list.rooms.push_back(InfoOf(room));
    room.listed = listable;
  }
  listChanges_.clear();
  if (list.rooms.empty()) return;
  std::vector<PeerId> lobby;
  for (const auto& [id, peer] : peers_)
    if (peer->inLobby && !peer->dropped) lobby.push_back(id);
  if (lobby.empty()) return;
  Bytes bytes = Encode(list);
  transport_.Send(lobby, bytes, Delivery::Reliable);
}

void NetServer::SendStats() {
  if (!statsChanged_ || now_ - lastStatsAt_ < settings_.statsIntervalSeconds) return;
  statsChanged_ = false;
  lastStatsAt_ = now_;
  std::vector<PeerId> outside;
  for (const auto& [id, peer] : peers_)
    if (peer->greeted && !peer->dropped && !peer->room) outside.push_back(id);
  if (outside.empty()) return;
  Bytes bytes = Encode(msg::AppStats{static_cast<int32_t>(clientCount()), static_cast<int32_t>(rooms_.size())});
  transport_.Send(outside, bytes, Delivery::Reliable);
}

// --- joining and leaving --------------------------------------------------------------

void NetServer::Refuse(Peer& peer, bool create, RoomError error, std::string message) {
  log_.Info("{}: {} refused: {}", Who(peer), create ? "creating a room" : "joining a room", message);
  SendTo(peer.id, msg::RoomRefused{create, error, std::move(message)});
}

void NetServer::HandleCreateRoom(Peer& peer, msg::CreateRoom& request) {
  if (peer.room) return Refuse(peer, true, RoomError::InvalidRequest, "already in a room");
  EndKeptPlace(peer.playerId, "creates another room");
  std::string name = request.name;
  if (name.empty()) {
    for (uint32_t n = static_cast<uint32_t>(rooms_.size()) + 1;; ++n) {
      name = fmt::format("Room {}", n);
      if (!rooms_.count(name)) break;
    }
  }
  if (name.size() > settings_.maxRoomNameBytes)
    return Refuse(peer, true, RoomError::InvalidRequest,
                  fmt::format("a room name of {} bytes is longer than {}", name.size(), settings_.maxRoomNameBytes));
  if (rooms_.count(name)) return Refuse(peer, true, RoomError::NameTaken, fmt::format("room \"{}\" exists", name));
  if (rooms_.size() >= settings_.maxRooms)
    return Refuse(peer, true, RoomError::TooManyRooms, fmt::format("the server holds {} rooms", settings_.maxRooms));
  if (EncodedSize(request.options.customProperties) > settings_.maxPropertiesBytes)
    return Refuse(peer, true, RoomError::InvalidRequest, "the room's properties are too large");

  auto room = std::make_unique<Room>();
  room->name = name;
  ControlChanged(*room);
  room->options = std::move(request.options);
  int cap = std::clamp(settings_.maxPlayersPerRoom, 1, 255);
  if (room->options.maxPlayers == 0 || room->options.maxPlayers > cap)
    room->options.maxPlayers = static_cast<uint8_t>(cap);
  Room& ref = *room;
  rooms_[name] = std::move(room);
  statsChanged_ = true;
  log_.Info("{} created room \"{}\" for {} players", Who(peer), name, ref.options.maxPlayers);
  EnterRoom(peer, ref, true);
}

void NetServer::HandleJoinRoom(Peer& peer, const std::string& name) {
  if (peer.room) return Refuse(peer, false, RoomError::InvalidRequest, "already in a room");
  EndKeptPlace(peer.playerId, "joins another room");
  auto it = rooms_.find(name);
  if (it == rooms_.end()) return Refuse(peer, false, RoomError::UnknownRoom, fmt::format("no room \"{}\"", name));
  Room& room = *it->second;
  if (!room.options.isOpen) return Refuse(peer, false, RoomError::RoomClosed, fmt::format("room \"{}\" is closed", name));
  if (room.players.size() >= room.options.maxPlayers || room.nextActor > kMaxActorNumber)
    return Refuse(peer, false, RoomError::RoomFull, fmt::format("room \"{}\" is full", name));
  EnterRoom(peer, room, false);
}

void NetServer::EnterRoom(Peer& peer, Room& room, bool created) {
  int32_t actor = room.nextActor++;
  room.players.push_back({actor, &peer});
  if (room.players.size() == 1) room.master = actor;
  peer.room = &room;
  peer.actor = actor;
  peer.inLobby = false;
  log_.Info("{} joined room \"{}\"", Who(peer), room.name);

  msg::RoomJoined joined;
  joined.created = created;
  joined.name = room.name;
  joined.localActor = actor;
  joined.masterActor = room.master;
  joined.options = room.options;
  for (const auto& p : room.players)
    joined.players.push_back({p.actor, p.peer->nickname, p.peer->properties});
  SendTo(peer.id, joined);
  StartCountingEvents(peer);

  // The late joiner's copy of the room: every live object, the buffered calls
  // in the order they happened, then who owns what now.
  // It goes at the pace the connection takes it; what happens in the room
  // meanwhile is queued behind it, so the joiner sees everything in order.
  auto queue = [&](Bytes bytes) { peer.catchUp.push_back(std::make_shared<const Bytes>(std::move(bytes))); };
  for (const Cached& c : room.cache) peer.catchUp.push_back(c.bytes);
  for (const auto& [id, view] : room.views) {
    const Object& object = room.objects.at(view.rootId);
    int32_t initial = object.roomObject ? kRoomActor : object.creator;
    if (view.owner != initial) queue(Encode(msg::OwnershipChanged{id, view.owner, initial}));
  }
  for (const auto& [id, owner] : room.sceneOwners) queue(Encode(msg::OwnershipChanged{id, owner, kRoomActor}));
  // Players away now, after their objects, as the others were told.
  for (const auto& p : room.players)
    if (p.peer->inactive) queue(Encode(msg::PlayerActivity{p.actor, true, room.master}));
  if (!peer.catchUp.empty()) {
    catchingUp_.insert(peer.id);
    SendCatchUp(peer);
  }

  SendToRoom(room, msg::PlayerJoined{{actor, peer.nickname, peer.properties}}, actor);
  MarkListChanged(room);
}

void NetServer::LeaveRoom(Peer& peer, bool notifyLeaver) {
  Room* room = peer.room;
  if (!room) return;
  int32_t actor = peer.actor;
  std::erase_if(room->players, [&](const RoomPlayer& p) { return p.actor == actor; });
  ControlChanged(*room);
  peer.room = nullptr;
  peer.actor = 0;
  peer.catchUp.clear();  // the rest of that room's copy is of no use any more
  peer.catchUpLiveBytes = 0;
  StartCountingEvents(peer);  // nothing is kept outside a room
  catchingUp_.erase(peer.id);
  if (notifyLeaver) SendTo(peer.id, msg::RoomLeft{});
  log_.Info("{} left room \"{}\"", Who(peer), room->name);

  if (room->players.empty()) {
    RoomInfo gone = InfoOf(*room);
    gone.playerCount = 0;
    gone.removedFromList = true;
    if (room->listed) listChanges_[room->name] = gone;
    else listChanges_.erase(room->name);
    log_.Info("room \"{}\" closed", room->name);
    rooms_.erase(room->name);
    statsChanged_ = true;
    return;
  }
  if (room->master == actor) room->master = FirstActiveActor(*room);
  if (room->options.cleanupCacheOnLeave) CleanUpAfter(*room, actor);
  // Whatever the leaver owned returns to its creator when the creator is still
  // here, otherwise to the room (controlled by the master). Clients apply the
  // same rule when they learn of the departure.
  for (auto& [id, view] : room->views) {
    if (view.owner != actor) continue;
    const Object& object = room->objects.at(view.rootId);
    view.owner = !object.roomObject && FindPlayer(*room, object.creator) ? object.creator : kRoomActor;
  }
  std::erase_if(room->sceneOwners, [&](const auto& entry) { return entry.second == actor; });
  SendToRoom(*room, msg::PlayerLeft{actor, room->master});
  MarkListChanged(*room);
}

// The master role goes to the first player still connected (the lowest
// actor number); to the first player at all when every one is away.
int32_t NetServer::FirstActiveActor(const Room& room) const {
  int32_t first = 0;
  int32_t firstActive = 0;
  for (const RoomPlayer& p : room.players) {
    if (first == 0 || p.actor < first) first = p.actor;
    if (!p.peer->inactive && (firstActive == 0 || p.actor < firstActive)) firstActive = p.actor;
  }
  return firstActive != 0 ? firstActive : first;
}

// A connection of a room's player ended without a goodbye: its place (and
// the record, taken out of the connections) is kept for the grace period.
// False when no place is kept and the player leaves as usual.
bool NetServer::KeepPlace(std::unordered_map<PeerId, std::unique_ptr<Peer>>::iterator it) {
  Peer& peer = *it->second;
  Room* room = peer.room;
  if (!room || peer.playerId.empty() || settings_.rejoinGraceSeconds <= 0 || kept_.count(peer.playerId)) return false;
  peer.inactive = true;
  peer.keptUntil = now_ + settings_.rejoinGraceSeconds;
  peer.inLobby = false;
  peer.streamViews.clear();
  log_.Info("{} is away; its place is kept for {} seconds", Who(peer), settings_.rejoinGraceSeconds);
  std::string playerId = peer.playerId;
  kept_[playerId] = std::move(it->second);
  peers_.erase(it);
  statsChanged_ = true;
  // The room does not wait for it: a master that is away hands the role on at once.
  if (room->master == peer.actor) room->master = FirstActiveActor(*room);
  ControlChanged(*room);
  SendToRoom(*room, msg::PlayerActivity{peer.actor, true, room->master}, peer.actor);
  return true;
}

// Most often a player connects again while in a room because its client
// noticed the lost link before the server timed the old connection out: the
// place is kept for the newer connection to ask back, as after a time-out.
// False when no place is kept (not in a room, keeping places off).
bool NetServer::KeepPlaceOfReplaced(Peer& older, const std::string& why) {
  const PeerId id = older.id;
  if (!older.room || settings_.rejoinGraceSeconds <= 0 || kept_.count(older.playerId)) return false;
  log_.Info("closing {}: {} ({})", Who(older), DisconnectCauseName(DisconnectCause::Replaced), why);
  // Not among the events kept for the return.
  transport_.Send({&id, 1}, Encode(msg::Disconnect{DisconnectCause::Replaced, why}), Delivery::Reliable);
  EndPending(older);
  ForgetPlayerId(older);
  catchingUp_.erase(id);
  if (!KeepPlace(peers_.find(id))) return false;
  transport_.Disconnect(id);
  return true;
}

void NetServer::HandleRejoinRoom(Peer& peer, const msg::RejoinRoom& request) {
  if (peer.room) return Refuse(peer, false, RoomError::InvalidRequest, "already in a room");
  // The player id is the one the verifier tied to this connection's token: a
  // place is only ever given back to the player who held it.
  auto it = peer.playerId.empty() ? kept_.end() : kept_.find(peer.playerId);
  if (it == kept_.end() || it->second->room->name != request.name || it->second->actor != request.actorNumber) {
    log_.Warning("{}: rejoining room \"{}\" as actor {} refused: no place kept for it", Who(peer), request.name,
                 request.actorNumber);
    return Refuse(peer, false, RoomError::InvalidRequest,
                  fmt::format("no place kept in room \"{}\" for actor {}", request.name, request.actorNumber));
  }
  std::unique_ptr<Peer> away = std::move(it->second);
  kept_.erase(it);
  Room& room = *away->room;
  RoomPlayer* place = FindPlayer(room, away->actor);
  place->peer = &peer;
  peer.room = &room;
  peer.actor = away->actor;
  peer.inLobby = false;
  if (peer.properties.empty()) peer.properties = std::move(away->properties);
  log_.Info("{} is back in room \"{}\"", Who(peer), room.name);
  SendTo(peer.id, msg::RoomRejoined{away->requestsHandled});
  StartCountingEvents(peer);
  // What the lost connection took along, before what was kept since.
  if (away->sentLetGoBelow > request.eventsReceived)
    log_.Warning("{}: {} event(s) sent before its connection was lost were beyond the {} kept and are lost",
                 Who(peer), away->sentLetGoBelow - request.eventsReceived, settings_.maxUnacknowledgedEvents);
  for (const auto& [sequence, bytes] : away->sentEvents) {
    if (sequence < request.eventsReceived) continue;
    transport_.Send({&peer.id, 1}, *bytes, Delivery::Reliable);
    KeepSent(peer, bytes);
  }
  // What it missed, in order, at the pace the connection takes it.
  peer.catchUp = std::move(away->catchUp);
  peer.catchUpLiveBytes = 0;
  if (!peer.catchUp.empty()) {
    catchingUp_.insert(peer.id);
    SendCatchUp(peer);
  }
  SendTo(peer.id, msg::MasterChanged{room.master});  // behind what it missed
  ControlChanged(room);
  SendToRoom(room, msg::PlayerActivity{peer.actor, false, room.master}, peer.actor);
  statsChanged_ = true;
}

// The player leaves the room it was away from, as it would have on losing
// its connection (nothing is sent to it).
void NetServer::EndKeptPlace(const std::string& playerId, const std::string& why) {
  if (playerId.empty()) return;
  auto it = kept_.find(playerId);
  if (it == kept_.end()) return;
  std::unique_ptr<Peer> away = std::move(it->second);
  kept_.erase(it);
  log_.Info("{}: place no longer kept ({})", Who(*away), why);
  LeaveRoom(*away, false);
}

// No message for a client that sent nothing, so an idle room costs nothing.
void NetServer::AcknowledgeRequests() {
  if (unacknowledged_.empty() || now_ < nextAcknowledgement_) return;
  nextAcknowledgement_ = now_ + settings_.requestAckSeconds;
  for (PeerId id : unacknowledged_) {
    auto it = peers_.find(id);
    if (it == peers_.end() || it->second->dropped || !it->second->room) continue;
    Peer& peer = *it->second;
    if (peer.requestsHandled == peer.requestsAcknowledged) continue;
    peer.requestsAcknowledged = peer.requestsHandled;
    SendTo(id, msg::RequestsHandled{peer.requestsHandled});
  }
  unacknowledged_.clear();
}

void NetServer::ExpireKeptPlaces() {
  if (kept_.empty()) return;
  std::vector<std::pair<std::string, std::string>> ended;
  for (const auto& [playerId, away] : kept_) {
    if (now_ >= away->keptUntil) ended.emplace_back(playerId, "did not come back in time");
    else if (away->catchUpLiveBytes > settings_.maxCatchUpBytes)
      ended.emplace_back(playerId, fmt::format("more than {} bytes of the room wait for it", settings_.maxCatchUpBytes));
  }
  for (const auto& [playerId, why] : ended) EndKeptPlace(playerId, why);
}

void NetServer::CleanUpAfter(Room& room, int32_t actor) {
  std::vector<int32_t> doomed;
  for (const auto& [id, object] : room.objects)
    if (object.creator == actor && !object.roomObject) doomed.push_back(id);
  for (int32_t id : doomed) RemoveObject(room, id);
  std::erase_if(room.cache, [&](const Cached& c) {
    bool drop = c.kind == Cached::Kind::Call && c.actor == actor;
    if (drop) Unbuffer(room, c);
    return drop;
  });
}

void NetServer::Unbuffer(Room& room, const Cached& call) {
  --room.bufferedCalls;
  room.bufferedBytes -= call.bytes->size();
  auto it = room.bufferedBytesBy.find(call.actor);
  if (it != room.bufferedBytesBy.end() && (it->second -= call.bytes->size()) == 0) room.bufferedBytesBy.erase(it);
}

// --- room state -----------------------------------------------------------------------

void NetServer::HandleSetNickname(Peer& peer, msg::SetNickname& request) {
  peer.nickname = TruncateUtf8(std::move(request.nickname), settings_.maxNicknameBytes);
  DescribeToTransport(peer);
  if (peer.room) SendToRoom(*peer.room, msg::NicknameChanged{peer.actor, peer.nickname}, peer.actor);
}

void NetServer::HandleRoomProperties(Peer& peer, msg::SetRoomProperties& request) {
  Room* room = peer.room;
  if (!room) return;
  if (!ApplyProperties(room->options.customProperties, request.changes, settings_.maxPropertiesBytes)) {
    log_.Warning("{}: room properties update refused: more than {} bytes", Who(peer), settings_.maxPropertiesBytes);
    return;
  }
  SendToRoom(*room, msg::RoomPropertiesChanged{peer.actor, request.changes});
  for (const auto& [key, value] : request.changes) {
    const auto& listed = room->options.propertiesListedInLobby;
    if (std::find(listed.begin(), listed.end(), key) != listed.end()) {
      MarkListChanged(*room);
      break;
    }
  }
}

void NetServer::HandleRoomFlags(Peer& peer, const msg::SetRoomFlags& request) {
  Room* room = peer.room;
  if (!room) return;
  if (request.changeOpen) room->options.isOpen = request.isOpen;
  if (request.changeVisible) room->options.isVisible = request.isVisible;
  SendToRoom(*room, msg::RoomFlagsChanged{room->options.isOpen, room->options.isVisible});
  MarkListChanged(*room);
}

void NetServer::HandlePlayerProperties(Peer& peer, msg::SetPlayerProperties& request) {
  if (!ApplyProperties(peer.properties, request.changes, settings_.maxPropertiesBytes)) {
    log_.Warning("{}: player properties update refused: more than {} bytes", Who(peer), settings_.maxPropertiesBytes);
    return;
  }
  if (peer.room) SendToRoom(*peer.room, msg::PlayerPropertiesChanged{peer.actor, request.changes});
}

void NetServer::HandleSetMaster(Peer& peer, int32_t actor) {
  Room* room = peer.room;
  if (!room) return;
  const RoomPlayer* next = FindPlayer(*room, actor);
  if (room->master != peer.actor || !next || next->peer->inactive) {
    log_.Warning("{}: master client change to actor {} refused", Who(peer), actor);
    return;
  }
  room->master = actor;
  ControlChanged(*room);
  SendToRoom(*room, msg::MasterChanged{actor});
}

void NetServer::HandleCloseConnection(Peer& peer, int32_t actor) {
  Room* room = peer.room;
  if (!room) return;
  RoomPlayer* target = FindPlayer(*room, actor);
  if (room->master != peer.actor || !target || actor == peer.actor) {
    log_.Warning("{}: closing the connection of actor {} refused", Who(peer), actor);
    return;
  }
  Peer& victim = *target->peer;
  if (victim.inactive) return EndKeptPlace(victim.playerId, fmt::format("closed by {}", Who(peer)));
  Drop(victim, DisconnectCause::ClosedByMaster, fmt::format("by {}", Who(peer)));
  peers_.erase(victim.id);
}

// --- objects and ownership ---------------------------------------------------------------

int32_t NetServer::OwnerOf(const Room& room, int32_t viewId) const {
  if (auto it = room.views.find(viewId); it != room.views.end()) return it->second.owner;
  if (viewId > 0 && viewId < kViewIdsPerActor) {
    auto it = room.sceneOwners.find(viewId);
    return it == room.sceneOwners.end() ? kRoomActor : it->second;
  }
  return -1;
}

int32_t NetServer::ControllerOf(const Room& room, int32_t viewId) const {
  int32_t owner = OwnerOf(room, viewId);
  if (owner < 0) return -1;
  return owner != kRoomActor && FindPlayer(room, owner) ? owner : room.master;
}

void NetServer::ControlChanged(Room& room) { room.controlEpoch = ++controlEpochs_; }

void NetServer::SetOwner(Room& room, int32_t viewId, int32_t owner) {
  ControlChanged(room);
  if (auto it = room.views.find(viewId); it != room.views.end()) {
    it->second.owner = owner;
  } else if (owner == kRoomActor) {
    room.sceneOwners.erase(viewId);
  } else {
    room.sceneOwners[viewId] = owner;
  }
}

void NetServer::HandleInstantiate(Peer& peer, msg::Instantiate& request) {
  Room* room = peer.room;
  if (!room) return;
  msg::Instantiation& what = request.what;
  auto refuse = [&](const std::string& why) {
    log_.Warning("{}: instantiation of \"{}\" refused: {}", Who(peer), what.templateName, why);
  };
  if (what.roomObject && room->master != peer.actor) return refuse("only the master client makes room objects");
  if (what.templateName.empty()) return refuse("no template name");
  if (room->objects.size() >= settings_.maxObjectsPerRoom)
    return refuse(fmt::format("the room holds {} objects", settings_.maxObjectsPerRoom));
  std::set<int32_t> ids;
  for (int32_t id : what.viewIds) {
    if (!InActorRange(id, peer.actor)) return refuse(fmt::format("view id {} is not the sender's", id));
    if (room->views.count(id) || !ids.insert(id).second) return refuse(fmt::format("view id {} is in use", id));
  }
  const int32_t rootId = what.viewIds[0];
  int32_t owner = what.roomObject ? kRoomActor : peer.actor;
  for (size_t i = 0; i < what.viewIds.size(); ++i)
    room->views[what.viewIds[i]] = {rootId, owner, static_cast<OwnershipOption>(what.ownership[i])};
  room->objects[rootId] = Object{peer.actor, what.roomObject, what.viewIds};
  auto bytes = std::make_shared<const Bytes>(Encode(msg::Instantiated{peer.actor, std::move(what)}));
  SendBytesToRoom(*room, *bytes, peer.actor);
  room->cache.push_back({Cached::Kind::Instantiation, peer.actor, rootId, std::move(bytes)});
}

void NetServer::HandleDestroy(Peer& peer, int32_t viewId) {
  Room* room = peer.room;
  if (!room) return;
  auto it = room->objects.find(viewId);
  if (it == room->objects.end()) {
    log_.Debug("{}: destruction of unknown object {} ignored", Who(peer), viewId);
    return;
  }
  bool allowed = ControllerOf(*room, viewId) == peer.actor || (it->second.roomObject && room->master == peer.actor);
  if (!allowed) {
    log_.Warning("{}: destruction of object {} refused: not its controller", Who(peer), viewId);
    return;
  }
  RemoveObject(*room, viewId);
  SendToRoom(*room, msg::Destroyed{peer.actor, viewId}, peer.actor);
}

void NetServer::RemoveObject(Room& room, int32_t rootViewId) {
  auto it = room.objects.find(rootViewId);
  if (it == room.objects.end()) return;
  ControlChanged(room);
  std::set<int32_t> ids(it->second.viewIds.begin(), it->second.viewIds.end());
  for (int32_t id : ids) room.views.erase(id);
  std::erase_if(room.cache, [&](const Cached& c) {
    if (c.kind == Cached::Kind::Instantiation) return c.viewId == rootViewId;
    bool drop = ids.count(c.viewId) > 0;
    if (drop) Unbuffer(room, c);
    return drop;
  });
  room.objects.erase(it);
}

void NetServer::HandleRequestOwnership(Peer& peer, const msg::RequestOwnership& request) {
  Room* room = peer.room;
  if (!room) return;
  OwnershipOption option;
  if (auto it = room->views.find(request.viewId); it != room->views.end()) {
    option = it->second.option;
  } else if (request.viewId > 0 && request.viewId < kViewIdsPerActor) {
    // A scene view's option is in the scenes, which the server never sees:
    // the requester's claim is not proof of "Takeover", so the controller,
    // whose copy knows the option, is asked instead.
    option = request.option == OwnershipOption::Fixed ? OwnershipOption::Fixed : OwnershipOption::Request;
  } else {
    log_.Warning("{}: ownership of view {} refused: no such view", Who(peer), request.viewId);
    return SendTo(peer.id, msg::OwnershipRefused{request.viewId});
  }

  int32_t owner = OwnerOf(*room, request.viewId);
  if (owner == peer.actor) return;
  switch (option) {
    case OwnershipOption::Fixed:
      log_.Info("{}: ownership of view {} refused: its ownership is fixed", Who(peer), request.viewId);
      SendTo(peer.id, msg::OwnershipRefused{request.viewId});
      return;
    case OwnershipOption::Takeover:
      SetOwner(*room, request.viewId, peer.actor);
      SendToRoom(*room, msg::OwnershipChanged{request.viewId, peer.actor, owner});
      return;
    case OwnershipOption::Request: {
      int32_t controller = ControllerOf(*room, request.viewId);
      if (const RoomPlayer* p = FindPlayer(*room, controller))
        SendBytesTo(*p->peer, Encode(msg::OwnershipRequested{request.viewId, peer.actor}));
      else SendTo(peer.id, msg::OwnershipRefused{request.viewId});
      return;
    }
  }
}

void NetServer::HandleTransferOwnership(Peer& peer, const msg::TransferOwnership& request) {
  Room* room = peer.room;
  if (!room) return;
  int32_t owner = OwnerOf(*room, request.viewId);
  int32_t controller = ControllerOf(*room, request.viewId);
  std::string why;
  if (owner < 0) why = "no such view";
  else if (controller != peer.actor) why = fmt::format("not its controller (actor {} is)", controller);
  else if (request.newOwner != kRoomActor && !FindPlayer(*room, request.newOwner)) why = "no such player in the room";
  if (!why.empty()) {
    log_.Warning("{}: transfer of view {} to actor {} refused: {}", Who(peer), request.viewId, request.newOwner, why);
    return;
  }
  if (owner == request.newOwner) return;
  SetOwner(*room, request.viewId, request.newOwner);
  SendToRoom(*room, msg::OwnershipChanged{request.viewId, request.newOwner, owner});
}

// --- calls and streams -------------------------------------------------------------------

// Calls and streams are relayed as they came: the server reads the header
// fields it acts on and copies the encoded values into the event.
void NetServer::HandleRpc(Peer& peer, const RelayedCall& request) {
  Room* room = peer.room;
  if (!room) return;
  if (request.method.empty()) {
    log_.Warning("{}: remote call without a name ignored", Who(peer));
    return;
  }
  // Any player may call any view of the room (damage goes to the victim's
  // owner, spawn requests to the master's session view); the sender the others
  // see is always the connection's own actor.
  if (OwnerOf(*room, request.viewId) < 0) {
    log_.Warning("{}: remote call \"{}\" refused: no view {} in the room", Who(peer), request.method, request.viewId);
    return;
  }
  Bytes& event = relayBytes_;
  WriteRpcEvent(event, peer.actor, NowMs(), request);
  if (request.targetActor > 0) {
    if (const RoomPlayer* p = FindPlayer(*room, request.targetActor); p && p->actor != peer.actor)
      SendBytesTo(*p->peer, event);
    return;
  }
  switch (request.target) {
    case RpcTarget::Master:
      if (room->master != peer.actor)
        if (const RoomPlayer* p = FindPlayer(*room, room->master)) SendBytesTo(*p->peer, event);
      return;
    case RpcTarget::All:
    case RpcTarget::Others: SendBytesToRoom(*room, event, peer.actor); return;
    case RpcTarget::AllBuffered:
    case RpcTarget::OthersBuffered: {
      auto bytes = std::make_shared<const Bytes>(event);
      SendBytesToRoom(*room, *bytes, peer.actor);
      size_t& senderBytes = room->bufferedBytesBy[peer.actor];
      std::string full;
      if (room->bufferedCalls >= settings_.maxBufferedCallsPerRoom)
        full = fmt::format("the room keeps {} calls", settings_.maxBufferedCallsPerRoom);
      else if (room->bufferedBytes + bytes->size() > settings_.maxBufferedBytesPerRoom)
        full = fmt::format("the room keeps {} bytes of calls", settings_.maxBufferedBytesPerRoom);
      else if (senderBytes + bytes->size() > settings_.maxBufferedBytesPerSender)
        full = fmt::format("the room keeps {} bytes of one player's calls", settings_.maxBufferedBytesPerSender);
      if (!full.empty()) {
        if (senderBytes == 0) room->bufferedBytesBy.erase(peer.actor);
        log_.Warning("{}: call \"{}\" delivered but not kept: {}", Who(peer), request.method, full);
        return;
      }
      senderBytes += bytes->size();
      room->bufferedBytes += bytes->size();
      ++room->bufferedCalls;
      room->cache.push_back({Cached::Kind::Call, peer.actor, request.viewId, std::move(bytes)});
      return;
    }
  }
}

void NetServer::HandleStream(Peer& peer, std::vector<RelayedEntry>& entries) {
  Room* room = peer.room;
  if (!room) return;
  // Only the controller of a view writes its stream; updates from a client
  // that just lost the view are dropped here. A client streams the same views
  // update after update: unless control changed in the room since, what
  // passed last time passes again without looking each view up.
  const bool checked = peer.streamEpoch == room->controlEpoch && peer.streamViews.size() == entries.size() &&
                       std::equal(entries.begin(), entries.end(), peer.streamViews.begin(),
                                  [](const RelayedEntry& e, int32_t id) { return e.viewId == id; });
  if (!checked) {
    const size_t sent = entries.size();
    std::erase_if(entries, [&](const RelayedEntry& e) {
      if (ControllerOf(*room, e.viewId) == peer.actor) return false;
      log_.Warning("{}: stream of view {} refused: not its controller", Who(peer), e.viewId);
      return true;
    });
    if (entries.size() == sent) {
      peer.streamViews.clear();
      for (const RelayedEntry& e : entries) peer.streamViews.push_back(e.viewId);
      peer.streamEpoch = room->controlEpoch;
    }
  }
  if (entries.empty()) return;
  WriteStreamEvent(relayBytes_, peer.actor, NowMs(), entries);
  // Streams may be lost (a later update supersedes them); everything else is reliable.
  SendBytesToRoom(*room, relayBytes_, peer.actor, Delivery::Unreliable);
}

// --- sending -----------------------------------------------------------------------------

template <class M>
void NetServer::SendTo(PeerId id, const M& message) {
  SendBytesTo(id, Encode(message));
}

void NetServer::SendBytesTo(PeerId id, const Bytes& bytes) {
  auto it = peers_.find(id);
  if (it != peers_.end() && !it->second->catchUp.empty()) {
    Peer& peer = *it->second;
    peer.catchUpLiveBytes += bytes.size();
    peer.catchUp.push_back(std::make_shared<const Bytes>(bytes));
    return;
  }
  transport_.Send({&id, 1}, bytes, Delivery::Reliable);
  if (it != peers_.end() && it->second->room) KeepSent(*it->second, std::make_shared<const Bytes>(bytes));
}

// A reliable event handed to the transport for a player in a room: numbered,
// and kept until its client says it received it.
void NetServer::KeepSent(Peer& peer, const std::shared_ptr<const Bytes>& bytes) {
  if (!peer.room) return;
  peer.sentEvents.emplace_back(peer.eventsSent++, bytes);
  peer.sentEventBytes += bytes->size();
  while (!peer.sentEvents.empty() && (peer.sentEvents.size() > settings_.maxUnacknowledgedEvents ||
                                      peer.sentEventBytes > settings_.maxUnacknowledgedEventBytes)) {
    peer.sentLetGoBelow = peer.sentEvents.front().first + 1;
    peer.sentEventBytes -= peer.sentEvents.front().second->size();
    peer.sentEvents.pop_front();
  }
}

// Right after the event that put the client in a room (or out of one): both
// ends count from here.
void NetServer::StartCountingEvents(Peer& peer) {
  peer.eventsSent = 0;
  peer.sentEvents.clear();
  peer.sentEventBytes = 0;
  peer.sentLetGoBelow = 0;
}

void NetServer::HandleEventsReceived(Peer& peer, uint32_t count) {
  while (!peer.sentEvents.empty() && peer.sentEvents.front().first < count) {
    peer.sentEventBytes -= peer.sentEvents.front().second->size();
    peer.sentEvents.pop_front();
  }
}

// To a player of a room: one away has it kept for its return.
void NetServer::SendBytesTo(Peer& peer, const Bytes& bytes) {
  if (!peer.inactive) return SendBytesTo(peer.id, bytes);
  peer.catchUpLiveBytes += bytes.size();
  peer.catchUp.push_back(std::make_shared<const Bytes>(bytes));
}

void NetServer::SendCatchUp(Peer& peer) {
  while (!peer.catchUp.empty() && transport_.QueuedBytes(peer.id) < settings_.joinPacingBytes) {
    transport_.Send({&peer.id, 1}, *peer.catchUp.front(), Delivery::Reliable);
    KeepSent(peer, peer.catchUp.front());
    peer.catchUp.pop_front();
  }
  if (peer.catchUp.empty()) {
    peer.catchUpLiveBytes = 0;
    catchingUp_.erase(peer.id);
  }
}

void NetServer::PaceCatchUps() {
  std::vector<PeerId> ids(catchingUp_.begin(), catchingUp_.end());
  for (PeerId id : ids) {
    auto it = peers_.find(id);
    if (it == peers_.end()) {
      catchingUp_.erase(id);
      continue;
    }
    Peer& peer = *it->second;
    if (peer.catchUpLiveBytes > settings_.maxCatchUpBytes) {
      Drop(peer, DisconnectCause::ConnectionLost,
           fmt::format("more than {} bytes of the room wait behind its copy of the room", settings_.maxCatchUpBytes));
      peers_.erase(it);
      continue;
    }
    SendCatchUp(peer);
  }
}

template <class M>
void NetServer::SendToRoom(const Room& room, const M& message, int32_t exceptActor) {
  SendBytesToRoom(room, Encode(message), exceptActor);
}

void NetServer::SendBytesToRoom(const Room& room, const Bytes& bytes, int32_t exceptActor, Delivery delivery) {
  std::vector<PeerId>& to = sendTo_;
  to.clear();
  std::shared_ptr<const Bytes> shared;  // one copy for every player that keeps it
  for (const auto& p : room.players) {
    if (p.actor == exceptActor || p.peer->dropped) continue;
    Peer& peer = *p.peer;
    if (peer.catchUp.empty() && !peer.inactive) {
      to.push_back(peer.id);
      if (delivery != Delivery::Reliable) continue;
      if (!shared) shared = std::make_shared<const Bytes>(bytes);
      KeepSent(peer, shared);
    } else if (delivery == Delivery::Reliable) {  // streams for it would be stale by the time it reads them
      if (!shared) shared = std::make_shared<const Bytes>(bytes);
      peer.catchUpLiveBytes += bytes.size();
      peer.catchUp.push_back(shared);
    }
  }
  if (!to.empty()) transport_.Send(to, bytes, delivery);
}

NetServer::RoomPlayer* NetServer::FindPlayer(Room& room, int32_t actor) {
  for (auto& p : room.players)
    if (p.actor == actor) return &p;
  return nullptr;
}

const NetServer::RoomPlayer* NetServer::FindPlayer(const Room& room, int32_t actor) const {
  for (const auto& p : room.players)
    if (p.actor == actor) return &p;
  return nullptr;
}

uint32_t NetServer::NowMs() const { return static_cast<uint32_t>(static_cast<uint64_t>(now_ * 1000.0)); }

// Every line about a client names it by connection, nickname and player id
// (the nickname is the player's choice; the player id is what the backend
// knows it by).
std::string NetServer::Who(const Peer& peer) const {
  if (!peer.greeted) return fmt::format("client {}", peer.id);
  std::string who = peer.playerId.empty() ? fmt::format("client {} \"{}\"", peer.id, peer.nickname)
                                          : fmt::format("client {} \"{}\" player {}", peer.id, peer.nickname, peer.playerId);
  if (peer.room) who += fmt::format(" (actor {} in \"{}\")", peer.actor, peer.room->name);
  return who;
}

void NetServer::DescribeToTransport(const Peer& peer) {
  transport_.Describe(peer.id, peer.playerId.empty() ? fmt::format("\"{}\"", peer.nickname)
                                                     : fmt::format("\"{}\" player {}", peer.nickname, peer.playerId));
}

// --- queries -------------------------------------------------------------------------------

size_t NetServer::clientCount() const {
  size_t n = 0;
  for (const auto& [id, peer] : peers_)
    if (peer->greeted && !peer->dropped) ++n;
  return n;
}

std::vector<std::string> NetServer::roomNames() const {
  std::vector<std::string> names;
  for (const auto& [name, room] : rooms_) names.push_back(name);
  return names;
}

std::vector<int32_t> NetServer::PlayersOf(const std::string& name) const {
  std::vector<int32_t> out;
  if (auto it = rooms_.find(name); it != rooms_.end())
    for (const auto& p : it->second->players) out.push_back(p.actor);
  return out;
}

int32_t NetServer::MasterOf(const std::string& name) const {
  auto it = rooms_.find(name);
  return it == rooms_.end() ? 0 : it->second->master;
}

size_t NetServer::ObjectCountOf(const std::string& name) const {
  auto it = rooms_.find(name);
  return it == rooms_.end() ? 0 : it->second->objects.size();
}

std::vector<int32_t> NetServer::InactivePlayersOf(const std::string& name) const {
  std::vector<int32_t> actors;
  auto it = rooms_.find(name);
  if (it == rooms_.end()) return actors;
  for (const RoomPlayer& p : it->second->players)
    if (p.peer->inactive) actors.push_back(p.actor);
  return actors;
}

size_t NetServer::BufferedCallCountOf(const std::string& name) const {
  auto it = rooms_.find(name);
  return it == rooms_.end() ? 0 : it->second->bufferedCalls;
}

}  // namespace platform::net
