// Contents: callbacks | connection | dispatch | lobby | rooms | players |
// objects | calls | streams | ownership | offline mode | engine hooks
#include "platform/net/NetworkClient.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/net/ClientRoomState.h"
#include "platform/net/ClientOutbox.h"
#include "platform/net/ClientStreamWriter.h"
#include "platform/net/ClientViewRegistry.h"

namespace platform::net {

using detail::ApplyChanges;
using engine::GameObject;

namespace {
const char* const kOfflineRoomName = "Offline";
// A view may sit on a child of the networked object, so removal by view id goes through the root
// and takes the whole hierarchy.
GameObject& RootOf(NetworkView& view) { return view.transform().root().gameObject(); }
}  // namespace

// --- callbacks ------------------------------------------------------------------------

struct NetworkClient::Target {
  NetworkCallbacks* target = nullptr;
  // Lets Raise see that an engine object has been destroyed. A target that is not an engine object
  // has no such check and must be removed before it goes away.
  std::shared_ptr<engine::detail::Life> life;  // when the target is an engine object
  // Cleared on removal while the entry may stay in targets_ for a time. A snapshot held by Raise
  // shares the entry, so it sees the change at once.
  bool active = true;
};

// Registering the same target twice makes two entries: it is called twice per event and needs two
// removals.
void NetworkClient::AddCallbackTarget(NetworkCallbacks* target) {
  if (!target) return;
  auto entry = std::make_shared<Target>();
  entry->target = target;
  if (auto* object = dynamic_cast<engine::Object*>(target)) entry->life = object->life();
  // The index holds a plain pointer while targets_ owns the entry. A removal takes the entry out
  // of the index before marking makes it eligible for the sweep, so the index does not point at a
  // freed one.
  targetsByAddress_[target].push_back(entry.get());
  targets_.push_back(std::move(entry));
}

// The target's first registration goes. Every prop registers, so a room
// unloading removes thousands: each is found through the index and marked,
// and the list drops the marked ones once they are half of it (a removal
// then costs the same however many remain).
void NetworkClient::RemoveCallbackTarget(NetworkCallbacks* target) {
  auto it = targetsByAddress_.find(target);
  if (it == targetsByAddress_.end()) return;
  it->second.front()->active = false;
  it->second.erase(it->second.begin());
  if (it->second.empty()) targetsByAddress_.erase(it);
  // With 10 entries the first four removals return here (4 * 2 = 8 is below 10); the fifth reaches
  // 10, which is not below 10, and sweeps.
  if (++removedTargets_ * 2 < targets_.size()) return;
  std::erase_if(targets_, [](const std::shared_ptr<Target>& t) { return !t->active; });
  removedTargets_ = 0;
}

// Calls every target registered now; targets removed or destroyed meanwhile are skipped.
template <class F>
void NetworkClient::Raise(F&& call) {
  if (targets_.empty()) return;
  // Callbacks may add or remove targets, which can reorganise targets_ in the middle of the loop.
  // The copy keeps the iteration valid and the entries alive; a target added meanwhile is first
  // called by the next Raise.
  auto snapshot = targets_;
  for (const auto& t : snapshot) {
    if (!t->active || (t->life && !t->life->alive)) continue;
    call(*t->target);
  }
}

// --- connection -------------------------------------------------------------------------

NetworkClient::NetworkClient(engine::Engine& engine)
    : EngineService(engine),
      engine_(engine),
      rooms_(std::make_unique<detail::RoomState>()),
      views_(std::make_unique<detail::ViewRegistry>(engine, *rooms_)),
      streams_(std::make_unique<detail::StreamWriter>(engine, *rooms_, *views_)),
      outbox_(std::make_unique<detail::Outbox>()) {}

NetworkClient::~NetworkClient() {
  if (transport_) transport_->Close();
}

bool NetworkClient::IsConnected() const {
  if (offline_) return true;
  // A client that is trying to return to its room keeps the state InRoom, so it counts as
  // connected here although its transport may be gone.
  switch (state_) {
    case ClientState::ConnectedToMaster:
    case ClientState::JoiningRoom:
    case ClientState::InRoom:
    case ClientState::LeavingRoom: return true;
    default: return false;
  }
}

bool NetworkClient::ConnectToMaster() {
  if (offline_) EndOffline();
  if (state_ == ClientState::ConnectedToMaster) {
    // The answer takes the normal route through the inbox, so OnMasterServerConnected comes during
    // dispatch and not inside this call. OnWelcome finds the state already set and just raises the
    // callback.
    EnqueueLocal(msg::Welcome{});
    return true;
  }
  if (state_ != ClientState::Disconnected) {
    engine_.log().Warning("ConnectToMaster: the client is busy (state {})", static_cast<int>(state_));
    return false;
  }
  if (!factory_) {
    engine_.log().Error("ConnectToMaster: no transport configured");
    return false;
  }
  transport_ = factory_();
  if (!transport_) {
    engine_.log().Error("ConnectToMaster: the transport could not be created");
    return false;
  }
  if (settings_.appVersion.empty()) settings_.appVersion = engine_.application().version();
  // The causes of the previous connection must go: HandleTransportEvent prefers a pending cause
  // and keeps a message that is already there, so old ones would be reported for the new
  // connection.
  pendingCause_ = DisconnectCause::None;
  lastCauseMessage_.clear();
  outbox_->Reset();
  countingEvents_ = false;
  // A Disconnected event that arrives in this state is reported as ConnectFailed instead of
  // ConnectionLost.
  state_ = ClientState::Connecting;
  transport_->Connect();
  return true;
}

void NetworkClient::Disconnect() {
  // Offline mode goes on regardless of the state and is ended below.
  if (!offline_ && (state_ == ClientState::Disconnected || state_ == ClientState::Disconnecting)) return;
  // Read before the teardown, which forgets the room; the queued callback needs to know whether
  // OnRoomLeft is due.
  bool wasInRoom = InRoom();
  // A goodbye, so the server does not keep the place for a return.
  if (wasInRoom && !offline_ && !rejoin_.active) Send(msg::LeaveRoom{});
  rejoin_ = {};
  // Nothing more is handled from the old connection; the callbacks come next frame.
  ClearInbox();
  TearDownConnection();
  offline_ = false;
  lastCause_ = DisconnectCause::ClientDisconnect;
  engine_.log().Info("disconnected from the networking service");
  // Queued after the inbox was cleared, or it would be thrown away with the rest. It runs from
  // BeforeFrame's dispatch, which needs no transport.
  EnqueueCall([this, wasInRoom] {
    if (wasInRoom) Raise([](NetworkCallbacks& t) { t.OnRoomLeft(); });
    Raise([](NetworkCallbacks& t) { t.OnDisconnected(DisconnectCause::ClientDisconnect); });
  });
}

// Forgets the connection and the room (objects of the room are destroyed).
void NetworkClient::TearDownConnection() {
  // Raises no callbacks and clears no inbox. A caller that must report OnRoomLeft has to read
  // InRoom before calling, since the room is gone afterwards.
  if (transport_) {
    transport_->Close();
    transport_.reset();
  }
  if (InRoom()) LeaveRoomLocally();
  rooms_->ForgetLobby();
  state_ = ClientState::Disconnected;
  pendingCause_ = DisconnectCause::None;
}

// A flood while dispatch is paused (a long scene load) would grow the queue
// without end. Handling part of it is not an option (what waits must be
// handled in order) and neither is leaving reliable messages out, so the
// connection goes; the callbacks wait, like the rest, until dispatch resumes.
void NetworkClient::DropPausedFlood() {
  // Built first, because ClearInbox resets the two counts the text reports.
  std::string why = fmt::format("{} messages ({} bytes) arrived while dispatch was paused, more than the {} "
                                "messages or {} bytes the client holds",
                                inbox_.size(), inboxBytes_, settings_.maxPausedMessages, settings_.maxPausedBytes);
  engine_.log().Error("networking connection dropped: {}", why);
  bool wasInRoom = InRoom();
  ClearInbox();
  TearDownConnection();
  lastCause_ = DisconnectCause::ConnectionLost;
  lastCauseMessage_ = why;
  EnqueueCall([this, wasInRoom] {
    if (wasInRoom) Raise([](NetworkCallbacks& t) { t.OnRoomLeft(); });
    Raise([](NetworkCallbacks& t) { t.OnDisconnected(DisconnectCause::ConnectionLost); });
  });
}

void NetworkClient::FailConnection(DisconnectCause cause, const std::string& why) {
  engine_.log().Error("networking connection dropped: {}", why);
  lastCauseMessage_ = why;
  // What followed the offending message is dropped with the connection, so the dispatch loop finds
  // nothing more from it.
  ClearInbox();
  FinishDisconnect(cause);
}

void NetworkClient::FinishDisconnect(DisconnectCause cause) {
  // Captured before the teardown forgets the room. The state is Disconnected by the time the
  // callbacks run, so a target may call ConnectToMaster from OnDisconnected.
  bool wasInRoom = InRoom();
  TearDownConnection();
  lastCause_ = cause;
  engine_.log().Info("disconnected: {}{}{}", DisconnectCauseName(cause), lastCauseMessage_.empty() ? "" : ": ",
                     lastCauseMessage_);
  if (wasInRoom) Raise([](NetworkCallbacks& t) { t.OnRoomLeft(); });
  Raise([cause](NetworkCallbacks& t) { t.OnDisconnected(cause); });
}

template <class M>
void NetworkClient::Send(const M& message) {
  // Without a transport a message is dropped silently, except during a rejoin: then it goes on to
  // SendEncoded, whose outbox can keep it for the return.
  if (!transport_ && !rejoin_.active) return;
  SendEncoded(M::op, Encode(message));
}

// While reconnecting only the greeting and the way back in go out; the other
// requests wait for the return (the outbox keeps them, in order).
void NetworkClient::SendEncoded(Op op, const Bytes& bytes) {
  // Checked before the outbox sees the request, so an oversized one is neither counted nor sent
  // again after a rejoin.
  if (bytes.size() > settings_.maxMessageBytes) {
    engine_.log().Error("{} of {} bytes is larger than {} bytes; not sent", OpName(op), bytes.size(),
                        settings_.maxMessageBytes);
    return;
  }
  if (IsCountedRequest(op))
    outbox_->Counted(bytes, InRoom() || rejoin_.active, settings_.maxUnacknowledgedRequests,
                     settings_.maxUnacknowledgedBytes);
  // This comes after the outbox step on purpose. A counted request made while reconnecting is
  // recorded above and stops here, then goes out from OnRoomRejoined; a request that is not
  // counted is dropped at this point.
  if (rejoin_.active && op != Op::Hello && op != Op::RejoinRoom) return;
  if (transport_) transport_->Send(bytes, Delivery::Reliable);
}

size_t NetworkClient::UnacknowledgedRequests() const { return outbox_->size(); }

template <class M>
void NetworkClient::EnqueueLocal(const M& message) {
  // The message is encoded and queued as if the server had sent it, so offline mode runs the same
  // decoding, the same handlers and the same callback timing as a real connection.
  Incoming in;
  in.event.kind = ClientTransportEvent::Kind::Message;
  in.event.data = Encode(message);
  PushIncoming(std::move(in));
}

void NetworkClient::EnqueueCall(std::function<void()> call) {
  Incoming in;
  in.call = std::move(call);
  PushIncoming(std::move(in));
}

void NetworkClient::PushIncoming(Incoming in) {
  // inboxBytes_ is the sum of the data sizes in the queue; a queued call has no data and adds
  // nothing. Adding or taking entries elsewhere would break the limit for paused dispatch.
  inboxBytes_ += in.event.data.size();
  inbox_.push_back(std::move(in));
}

NetworkClient::Incoming NetworkClient::PopIncoming() {
  // The entry leaves the queue before it is handled, so a handler may clear the inbox or push to
  // it without touching the entry in use.
  Incoming in = std::move(inbox_.front());
  inbox_.pop_front();
  inboxBytes_ -= in.event.data.size();
  return in;
}

void NetworkClient::ClearInbox() {
  inbox_.clear();
  inboxBytes_ = 0;
}

// --- dispatch ----------------------------------------------------------------------------

void NetworkClient::BeforeFrame() {
  // Runs before polling, so the events of an attempt started here can be picked up in the same
  // frame.
  if (rejoin_.active) UpdateRejoin();
  if (transport_) {
    polled_.clear();
    transport_->Poll(polled_);
    for (auto& event : polled_) {
      CountReceived(event);
      PushIncoming({std::move(event), {}});
    }
    // The limits apply to a paused client; otherwise the loop below works the queue off in this
    // frame. Reaching a limit exactly is allowed, and one message or byte beyond it drops the
    // connection.
    if (dispatchPaused_ && (inbox_.size() > settings_.maxPausedMessages || inboxBytes_ > settings_.maxPausedBytes))
      DropPausedFlood();
  }
  // The pause flag is tested again for each entry, so a callback that pauses dispatch leaves the
  // remaining entries in order for a later frame.
  while (!dispatchPaused_ && !inbox_.empty()) {
    Incoming in = PopIncoming();
    if (in.call) in.call();
    else HandleTransportEvent(in.event);
  }
}

void NetworkClient::HandleTransportEvent(ClientTransportEvent& event) {
  switch (event.kind) {
    // Both a first connection and a rejoin attempt begin with this greeting; what follows differs
    // in OnWelcome.
    case ClientTransportEvent::Kind::Connected: {
      msg::Hello hello;
      hello.appVersion = settings_.appVersion;
      hello.nickname = rooms_->localRecord().nickname;
      if (auth_) hello.auth = *auth_;
      else hello.auth.type = AuthType::None;
      Send(hello);
      return;
    }
    case ClientTransportEvent::Kind::Message: HandleMessage(event.data); return;
    case ClientTransportEvent::Kind::Disconnected: {
      // The teardown has already been done and reported, so a late event must not raise the
      // callbacks a second time.
      if (state_ == ClientState::Disconnected) return;
      // A pending cause means the server announced the end itself, so no return to the room is
      // tried.
      if (pendingCause_ == DisconnectCause::None) {
        // Has to be tested before the room state, which stays InRoom during a rejoin. The other
        // way round, each failed attempt would start a new rejoin with a new deadline and the
        // client would not give up.
        if (rejoin_.active) return RetryRejoin(event.reason);
        if (state_ == ClientState::InRoom && StartRejoin(event.reason)) return;
      }
      rejoin_ = {};
      // The cause announced by the server wins; without one, the state tells a connection that was
      // not established from one that was lost.
      DisconnectCause cause = pendingCause_ != DisconnectCause::None ? pendingCause_
                              : state_ == ClientState::Connecting    ? DisconnectCause::ConnectFailed
                                                                     : DisconnectCause::ConnectionLost;
      if (lastCauseMessage_.empty()) lastCauseMessage_ = event.reason;
      FinishDisconnect(cause);
      return;
    }
  }
}

namespace {
// The handler runs after the complete message has decoded, so a malformed one changes nothing
// before the connection is dropped.
template <class M, class F>
bool With(std::span<const uint8_t> message, std::string& error, F&& handle) {
  M decoded;
  if (!Decode(message, decoded, error)) return false;
  handle(decoded);
  return true;
}
}  // namespace

void NetworkClient::HandleMessage(std::span<const uint8_t> m) {
  if (m.size() > settings_.maxMessageBytes) {
    FailConnection(DisconnectCause::ProtocolError,
                   fmt::format("a message of {} bytes from the server exceeds the limit", m.size()));
    return;
  }
  Op op;
  if (!PeekOp(m, op)) {
    FailConnection(DisconnectCause::ProtocolError, "an unknown message from the server");
    return;
  }
  std::string error;
  bool ok = true;
  switch (op) {
    case Op::Welcome: ok = With<msg::Welcome>(m, error, [&](auto&) { OnWelcome(); }); break;
    // Records the reason and nothing else. The teardown happens when the transport reports
    // Disconnected, and the cause stored here then rules out a rejoin.
    case Op::Disconnect:
      ok = With<msg::Disconnect>(m, error, [&](auto& d) {
        pendingCause_ = d.cause;
        lastCauseMessage_ = d.message;
      });
      break;
    case Op::LobbyJoined:
      ok = With<msg::LobbyJoined>(m, error, [&](auto&) {
        rooms_->ForgetLobby();
        rooms_->inLobby = true;
        Raise([](NetworkCallbacks& t) { t.OnLobbyJoined(); });
      });
      break;
    case Op::LobbyLeft:
      ok = With<msg::LobbyLeft>(m, error, [&](auto&) {
        rooms_->ForgetLobby();
        Raise([](NetworkCallbacks& t) { t.OnLobbyLeft(); });
      });
      break;
    case Op::RoomList: ok = With<msg::RoomList>(m, error, [&](auto& l) { OnRoomList(l); }); break;
    case Op::AppStats:
      ok = With<msg::AppStats>(m, error, [&](auto& s) {
        rooms_->countOfPlayers = s.players;
        rooms_->countOfRooms = s.rooms;
      });
      break;
    case Op::RoomJoined: ok = With<msg::RoomJoined>(m, error, [&](auto& j) { OnRoomJoined(j); }); break;
    case Op::RoomRefused: ok = With<msg::RoomRefused>(m, error, [&](auto& r) { OnRoomRefused(r); }); break;
    case Op::RoomLeft: ok = With<msg::RoomLeft>(m, error, [&](auto&) { OnRoomLeftEvent(); }); break;
    case Op::PlayerJoined: ok = With<msg::PlayerJoined>(m, error, [&](auto& p) { OnPlayerJoinedEvent(p); }); break;
    case Op::PlayerLeft: ok = With<msg::PlayerLeft>(m, error, [&](auto& p) { OnPlayerLeftEvent(p); }); break;
    case Op::MasterChanged: ok = With<msg::MasterChanged>(m, error, [&](auto& c) { OnMasterChanged(c.masterActor); }); break;
    case Op::RoomPropertiesChanged:
      ok = With<msg::RoomPropertiesChanged>(m, error, [&](auto& c) { OnRoomPropertiesEvent(c); });
      break;
    case Op::RoomFlagsChanged:
      ok = With<msg::RoomFlagsChanged>(m, error, [&](auto& f) {
        Room* room = rooms_->current();
        if (!room) return;
        room->isOpen = f.isOpen;
        room->isVisible = f.isVisible;
      });
      break;
    case Op::PlayerPropertiesChanged:
      ok = With<msg::PlayerPropertiesChanged>(m, error, [&](auto& c) { OnPlayerPropertiesEvent(c); });
      break;
    case Op::NicknameChanged:
      ok = With<msg::NicknameChanged>(m, error, [&](auto& c) {
        if (Player* p = rooms_->FindPlayerInRoom(c.actorNumber)) p->nickname = c.nickname;
      });
      break;
    case Op::Instantiated: ok = With<msg::Instantiated>(m, error, [&](auto& e) { OnInstantiated(e); }); break;
    case Op::Destroyed: ok = With<msg::Destroyed>(m, error, [&](auto& e) { OnDestroyed(e); }); break;
    case Op::RpcEvent: ok = With<msg::RpcEvent>(m, error, [&](auto& e) { OnRpcEvent(e); }); break;
    case Op::StreamEvent: ok = With<msg::StreamEvent>(m, error, [&](auto& e) { OnStreamEvent(e); }); break;
    case Op::OwnershipRequested:
      ok = With<msg::OwnershipRequested>(m, error, [&](auto& e) {
        // The view or the player may be gone by the time this is handled; the request then lapses
        // without a callback.
        NetworkView* view = FindView(e.viewId);
        const Player* requester = FindPlayer(e.requester);
        if (view && requester) Raise([&](NetworkCallbacks& t) { t.OnOwnershipRequested(*view, *requester); });
      });
      break;
    case Op::OwnershipChanged: ok = With<msg::OwnershipChanged>(m, error, [&](auto& e) { OnOwnershipChanged(e); }); break;
    case Op::RoomRejoined:
      ok = With<msg::RoomRejoined>(m, error, [&](auto& r) { OnRoomRejoined(r.requestsHandled); });
      break;
    case Op::RequestsHandled:
      ok = With<msg::RequestsHandled>(m, error, [&](auto& h) { outbox_->Handled(h.count); });
      break;
    case Op::PlayerActivity: ok = With<msg::PlayerActivity>(m, error, [&](auto& a) { OnPlayerActivity(a); }); break;
    case Op::OwnershipRefused:
      ok = With<msg::OwnershipRefused>(m, error, [&](auto& e) {
        if (NetworkView* view = FindView(e.viewId)) Raise([&](NetworkCallbacks& t) { t.OnOwnershipRefused(*view); });
      });
      break;
    // The same op codes serve both directions, so a client request gets past PeekOp and is turned
    // away here as a protocol error.
    default: error = "a request is not an event"; ok = false; break;
  }
  if (!ok) FailConnection(DisconnectCause::ProtocolError, fmt::format("malformed {} from the server: {}", OpName(op), error));
}

void NetworkClient::OnWelcome() {
  // The return is still under way, so the state stays InRoom and no callback is raised; the server
  // answers with RoomRejoined or RoomRefused. The number of events received goes along to show how
  // far this client got.
  if (rejoin_.active) {
    Send(msg::RejoinRoom{rejoin_.room, rejoin_.actor, rejoin_.eventsReceived});
    return;
  }
  // False for a Welcome queued locally, either by ConnectToMaster on a live connection or by
  // offline mode. Those just raise the callback.
  if (!offline_ && state_ == ClientState::Connecting) {
    state_ = ClientState::ConnectedToMaster;
    const Player& me = rooms_->localRecord();
    engine_.log().Info("connected to the master server as \"{}\"", me.nickname);
    // Properties set before connecting changed the local record alone, so the server is told of
    // them now.
    if (!me.customProperties.empty()) Send(msg::SetPlayerProperties{me.customProperties});
  }
  Raise([](NetworkCallbacks& t) { t.OnMasterServerConnected(); });
}

// --- lobby -------------------------------------------------------------------------------

bool NetworkClient::JoinLobby() {
  if (offline_ || state_ != ClientState::ConnectedToMaster) {
    engine_.log().Warning("JoinLobby: not on the master server");
    return false;
  }
  // Being in the lobby already counts as success: nothing is sent and OnLobbyJoined does not come
  // again.
  if (!rooms_->inLobby) Send(msg::JoinLobby{});
  return true;
}

bool NetworkClient::LeaveLobby() {
  if (!rooms_->inLobby) return false;
  Send(msg::LeaveLobby{});
  return true;
}

bool NetworkClient::InLobby() const { return rooms_->inLobby; }
const std::map<std::string, RoomInfo>& NetworkClient::ListedRooms() const { return rooms_->listedRooms; }
int32_t NetworkClient::CountOfPlayers() const { return rooms_->countOfPlayers; }
int32_t NetworkClient::CountOfRooms() const { return rooms_->countOfRooms; }

void NetworkClient::OnRoomList(msg::RoomList& list) {
  rooms_->ApplyRoomList(list.rooms);
  Raise([&](NetworkCallbacks& t) { t.OnRoomListChanged(list.rooms); });
}

// --- rooms -------------------------------------------------------------------------------

bool NetworkClient::CreateRoom(std::string name, RoomOptions options) {
  // Builds the answer a server would give and queues it, so OnRoomCreated and OnRoomJoined follow
  // during dispatch, as they do online.
  if (offline_) {
    msg::RoomJoined joined;
    joined.created = true;
    joined.name = name.empty() ? kOfflineRoomName : std::move(name);
    joined.localActor = kOfflineActor;
    joined.masterActor = kOfflineActor;
    joined.options = std::move(options);
    joined.players.push_back({kOfflineActor, rooms_->localRecord().nickname, LocalPlayer().customProperties});
    EnqueueLocal(joined);
    return true;
  }
  if (state_ != ClientState::ConnectedToMaster) {
    engine_.log().Warning("CreateRoom(\"{}\"): not on the master server", name);
    return false;
  }
  Send(msg::CreateRoom{std::move(name), std::move(options)});
  // Blocks another CreateRoom or JoinRoom until the answer comes: RoomJoined moves the state on to
  // InRoom, RoomRefused puts it back to ConnectedToMaster.
  state_ = ClientState::JoiningRoom;
  return true;
}

bool NetworkClient::JoinRoom(std::string name) {
  if (offline_ || state_ != ClientState::ConnectedToMaster) {
    engine_.log().Warning("JoinRoom(\"{}\"): not on the master server", name);
    return false;
  }
  Send(msg::JoinRoom{std::move(name)});
  state_ = ClientState::JoiningRoom;
  return true;
}

bool NetworkClient::LeaveRoom() {
  // Tested ahead of the state, because the offline room also has the state InRoom but no server to
  // ask.
  if (offline_) {
    EnqueueLocal(msg::RoomLeft{});
    return true;
  }
  if (rejoin_.active) {  // nothing to leave on the server: the return is given up
    GiveUpRejoin(DisconnectCause::ClientDisconnect, "left the room while reconnecting");
    return true;
  }
  if (state_ != ClientState::InRoom) return false;
  Send(msg::LeaveRoom{});
  // The room and its objects stay until RoomLeft arrives. Meanwhile InRoom() is still true, while
  // changes to properties are refused because they test the state.
  state_ = ClientState::LeavingRoom;
  return true;
}

void NetworkClient::OnRoomJoined(msg::RoomJoined& joined) {
  Room room;
  room.name = joined.name;
  room.maxPlayers = joined.options.maxPlayers;
  room.isOpen = joined.options.isOpen;
  room.isVisible = joined.options.isVisible;
  room.cleanupCacheOnLeave = joined.options.cleanupCacheOnLeave;
  room.customProperties = std::move(joined.options.customProperties);
  room.propertiesListedInLobby = std::move(joined.options.propertiesListedInLobby);
  room.masterActor = joined.masterActor;
  for (auto& record : joined.players) {
    Player p;
    p.actorNumber = record.actorNumber;
    p.nickname = std::move(record.nickname);
    p.customProperties = std::move(record.properties);
    // The message does not mark the receiver's own record; it is recognised by its actor number.
    p.isLocal = record.actorNumber == joined.localActor;
    room.players[p.actorNumber] = std::move(p);
  }
  EnterRoom(std::move(room), joined.localActor);
  engine_.log().Info("joined room \"{}\" as actor {}", CurrentRoom()->name, joined.localActor);
  if (joined.created) Raise([](NetworkCallbacks& t) { t.OnRoomCreated(); });
  Raise([](NetworkCallbacks& t) { t.OnRoomJoined(); });
}

void NetworkClient::EnterRoom(Room room, int32_t localActor) {
  // The room comes first, since the view registry and the stream writer were both built on this
  // room state.
  rooms_->Enter(std::move(room), localActor);
  state_ = ClientState::InRoom;
  views_->EnterRoom();
  streams_->ForceResend();
}

void NetworkClient::OnRoomRefused(const msg::RoomRefused& refused) {
  // During a rejoin the answer concerns the return, so it ends in OnRoomLeft and OnDisconnected
  // rather than in OnRoomJoinFailed.
  if (rejoin_.active) return GiveUpRejoin(DisconnectCause::ConnectionLost, "the room refused the return: " + refused.message);
  if (state_ == ClientState::JoiningRoom) state_ = ClientState::ConnectedToMaster;
  engine_.log().Info("{} refused: {}", refused.create ? "creating the room" : "joining the room", refused.message);
  if (refused.create) Raise([&](NetworkCallbacks& t) { t.OnRoomCreateFailed(refused.error, refused.message); });
  else Raise([&](NetworkCallbacks& t) { t.OnRoomJoinFailed(refused.error, refused.message); });
}

void NetworkClient::OnRoomLeftEvent() {
  // A second RoomLeft finds no room and raises nothing.
  if (!InRoom()) return;
  LeaveRoomLocally();
  // Offline mode has a room at all times: leaving one named "Test" puts the player straight into
  // the default room, and OnMasterServerConnected is not raised.
  if (offline_) StartOffline();
  else state_ = ClientState::ConnectedToMaster;
  Raise([](NetworkCallbacks& t) { t.OnRoomLeft(); });
  if (!offline_) Raise([](NetworkCallbacks& t) { t.OnMasterServerConnected(); });
}

// The room's objects go with it; scene views stay, owned by no one again.
void NetworkClient::LeaveRoomLocally() {
  // Requests kept for a rejoin belong to this room and must not be repeated in another. The room
  // record goes last, so it is still there while the view registry lets go of the room's objects.
  outbox_->Forget();
  views_->LeaveRoom();
  rooms_->Leave();
}

bool NetworkClient::InRoom() const { return rooms_->room().has_value(); }
const Room* NetworkClient::CurrentRoom() const {
  const auto& room = rooms_->room();
  return room ? &*room : nullptr;
}

bool NetworkClient::SetRoomProperties(const core::VariantDict& changes) {
  // The room record does not change here. It changes in OnRoomPropertiesEvent when the event
  // arrives, so reading a property right after this call still gives the old value.
  if (!InRoom()) return false;
  if (offline_) EnqueueLocal(msg::RoomPropertiesChanged{kOfflineActor, changes});
  else if (state_ == ClientState::InRoom) Send(msg::SetRoomProperties{changes});
  else return false;
  return true;
}

bool NetworkClient::SetRoomOpen(bool open) {
  const Room* room = CurrentRoom();
  if (!room) return false;
  // The event carries both flags, so the one that is not being changed is copied from the room;
  // SetRoomVisible does the same the other way round.
  if (offline_) EnqueueLocal(msg::RoomFlagsChanged{open, room->isVisible});
  else Send(msg::SetRoomFlags{true, open, false, true});
  return true;
}

bool NetworkClient::SetRoomVisible(bool visible) {
  const Room* room = CurrentRoom();
  if (!room) return false;
  if (offline_) EnqueueLocal(msg::RoomFlagsChanged{room->isOpen, visible});
  else Send(msg::SetRoomFlags{false, true, true, visible});
  return true;
}

void NetworkClient::OnRoomPropertiesEvent(msg::RoomPropertiesChanged& changed) {
  Room* room = rooms_->current();
  if (!room) return;
  ApplyChanges(room->customProperties, changed.changes);
  Raise([&](NetworkCallbacks& t) { t.OnRoomPropertiesChanged(changed.changes); });
}

// --- players -----------------------------------------------------------------------------

const Player& NetworkClient::LocalPlayer() const { return rooms_->LocalPlayer(); }

void NetworkClient::SetNickname(std::string nickname) {
  Player& me = rooms_->localRecord();
  me.nickname = nickname;
  // The local record and the player's entry in the room are separate copies, and both must carry
  // the new name.
  if (Player* record = rooms_->FindPlayerInRoom(me.actorNumber)) record->nickname = nickname;
  if (!offline_ && IsConnected()) Send(msg::SetNickname{std::move(nickname)});
}

bool NetworkClient::SetLocalPlayerProperties(const core::VariantDict& changes) {
  if (offline_) {
    EnqueueLocal(msg::PlayerPropertiesChanged{kOfflineActor, changes});
    return true;
  }
  if (InRoom()) {
    // In a room the change waits for the server's event, as for room properties. While the client
    // is leaving it is refused instead of being applied.
    if (state_ != ClientState::InRoom) return false;
    Send(msg::SetPlayerProperties{changes});
    return true;
  }
  // Outside a room the change is ours at once; the server keeps it for the next room.
  ApplyChanges(rooms_->localRecord().customProperties, changes);
  if (IsConnected()) Send(msg::SetPlayerProperties{changes});
  return true;
}

void NetworkClient::OnPlayerPropertiesEvent(msg::PlayerPropertiesChanged& changed) {
  Player* record = rooms_->FindPlayerInRoom(changed.actorNumber);
  if (!record) return;
  ApplyChanges(record->customProperties, changed.changes);
  // Copies the result back to the record that outlasts the room, so the properties are still there
  // after leaving.
  if (record->isLocal) rooms_->localRecord().customProperties = record->customProperties;
  const Player& player = *record;
  Raise([&](NetworkCallbacks& t) { t.OnPlayerPropertiesChanged(player, changed.changes); });
}

const Player* NetworkClient::FindPlayer(int32_t actorNumber) const { return rooms_->FindPlayer(actorNumber); }
std::vector<const Player*> NetworkClient::PlayerList() const { return rooms_->PlayerList(); }
bool NetworkClient::IsMasterClient() const { return rooms_->IsMasterClient(); }
const Player* NetworkClient::MasterClient() const { return rooms_->MasterClient(); }

bool NetworkClient::SetMasterClient(int32_t actorNumber) {
  // The master recorded in the room stays as it is until MasterChanged arrives.
  if (offline_ || !IsMasterClient() || !FindPlayer(actorNumber)) return false;
  Send(msg::SetMaster{actorNumber});
  return true;
}

bool NetworkClient::CloseConnection(int32_t actorNumber) {
  if (offline_ || !IsMasterClient() || actorNumber == LocalActor() || !FindPlayer(actorNumber)) return false;
  Send(msg::CloseConnection{actorNumber});
  return true;
}

void NetworkClient::OnPlayerJoinedEvent(msg::PlayerJoined& joined) {
  Room* room = rooms_->current();
  if (!room) return;
  Player p;
  p.actorNumber = joined.player.actorNumber;
  p.nickname = std::move(joined.player.nickname);
  p.customProperties = std::move(joined.player.properties);
  const Player& added = room->players[p.actorNumber] = std::move(p);
  // The newcomer needs the current state of every stream, changed or not.
  streams_->ForceResend();
  Raise([&](NetworkCallbacks& t) { t.OnPlayerJoined(added); });
}

void NetworkClient::OnPlayerLeftEvent(const msg::PlayerLeft& left) {
  Room* room = rooms_->current();
  if (!room) return;
  auto it = room->players.find(left.actorNumber);
  if (it == room->players.end()) return;
  // A copy, because the entry is erased next while the callbacks below still need the player.
  const Player leaver = it->second;
  room->players.erase(it);
  int32_t previousMaster = room->masterActor;
  // Recorded before any callback, so that IsMasterClient and IsMine answer for the room as it is
  // after the departure.
  room->masterActor = left.masterActor;

  std::vector<engine::Ref<NetworkView>> changed = views_->PlayerLeft(leaver.actorNumber, room->cleanupCacheOnLeave);

  if (previousMaster != room->masterActor)
    if (const Player* master = MasterClient()) {
      engine_.log().Info("the master client is now \"{}\" (actor {})", master->nickname, master->actorNumber);
      Raise([&](NetworkCallbacks& t) { t.OnMasterClientChanged(*master); });
    }
  for (auto& ref : changed) {
    NetworkView* view = ref.get();
    // A callback raised for an earlier view may have destroyed this one; the Ref then yields null.
    if (!view) continue;
    // The record of the last stream dates from before the change of control, so a view that is now
    // ours starts with an empty one.
    if (IsMine(*view)) view->lastSentStream.clear();
    Raise([&](NetworkCallbacks& t) { t.OnOwnershipTransferred(*view, leaver.actorNumber); });
  }
  Raise([&](NetworkCallbacks& t) { t.OnPlayerLeft(leaver); });
}

void NetworkClient::OnMasterChanged(int32_t master) {
  Room* room = rooms_->current();
  // OnPlayerActivity passes the master along with each change of activity, so an unchanged one
  // must not raise the callback again.
  if (!room || room->masterActor == master) return;
  room->masterActor = master;
  streams_->ForceResend();
  if (const Player* p = MasterClient()) Raise([&](NetworkCallbacks& t) { t.OnMasterClientChanged(*p); });
}

// --- coming back after a lost connection ----------------------------------------------------

// False when the room is to be left at once (no player id the server could
// keep a place for, or keeping places is off).
bool NetworkClient::StartRejoin(const std::string& why) {
  // Besides the setting and a username this needs the factory, because each attempt makes a new
  // transport.
  if (settings_.rejoinGraceSeconds <= 0 || !auth_ || auth_->Parameter("username").empty() || !factory_) return false;
  const double now = engine_.time().unscaledTime;
  rejoin_.active = true;
  rejoin_.room = CurrentRoom()->name;
  rejoin_.actor = LocalActor();
  // Fixed once for the whole rejoin. With a grace of 30 seconds and a first retry of 1, a loss at
  // time 100 gives a deadline of 130 and a first attempt at 101.
  rejoin_.deadline = now + settings_.rejoinGraceSeconds;
  rejoin_.delay = settings_.rejoinFirstRetrySeconds;
  rejoin_.nextAttempt = now + rejoin_.delay;
  rejoin_.attempts = 0;
  // Saved for the RejoinRoom message, since the live counter returns to zero when RoomRejoined is
  // received.
  rejoin_.eventsReceived = eventsReceived_;
  countingEvents_ = false;
  if (transport_) transport_->Close();
  transport_.reset();
  engine_.log().Warning("connection lost in room \"{}\" ({}); trying again for {} seconds", rejoin_.room, why,
                        settings_.rejoinGraceSeconds);
  Raise([](NetworkCallbacks& t) { t.OnReconnecting(); });
  return true;
}

// An attempt failed: the next one after twice the wait.
void NetworkClient::RetryRejoin(const std::string& why) {
  if (transport_) transport_->Close();
  transport_.reset();
  const double now = engine_.time().unscaledTime;
  // The wait doubles up to the limit: starting at 1 second with a limit of 8, the waits are 1, 2,
  // 4, 8 and 8 again. The deadline does not move.
  rejoin_.delay = std::min(rejoin_.delay * 2, settings_.rejoinMaxRetrySeconds);
  rejoin_.nextAttempt = now + rejoin_.delay;
  engine_.log().Info("reconnecting: attempt {} failed ({}); next in {} seconds", rejoin_.attempts, why, rejoin_.delay);
}

void NetworkClient::UpdateRejoin() {
  const double now = engine_.time().unscaledTime;
  // Tested before the transport, so an attempt that is still open when the time runs out is given
  // up as well.
  if (now >= rejoin_.deadline)
    return GiveUpRejoin(DisconnectCause::ConnectionLost,
                        fmt::format("not back in the room within {} seconds", settings_.rejoinGraceSeconds));
  // A transport means an attempt is under way; the next one waits until RetryRejoin has dropped it
  // and the wait is over.
  if (transport_ || now < rejoin_.nextAttempt) return;
  transport_ = factory_();
  if (!transport_) return GiveUpRejoin(DisconnectCause::ConnectFailed, "the transport could not be created");
  ++rejoin_.attempts;
  pendingCause_ = DisconnectCause::None;
  transport_->Connect();
}

void NetworkClient::GiveUpRejoin(DisconnectCause cause, const std::string& why) {
  // Reset before the teardown raises its callbacks, so a target that connects again from there
  // does not find the old rejoin active.
  rejoin_ = {};
  ClearInbox();
  lastCauseMessage_ = why;
  engine_.log().Warning("reconnecting given up: {}", why);
  FinishDisconnect(cause);
}

void NetworkClient::OnRoomRejoined(uint32_t requestsHandled) {
  // An answer nobody is waiting for is ignored, so requests are not sent twice.
  if (!rejoin_.active) return;
  size_t lost = 0;
  // The server's count separates the requests it handled before the loss from those that still
  // have to be repeated; lost receives the number no longer kept.
  std::vector<Bytes> unhandled = outbox_->Unhandled(requestsHandled, lost);
  engine_.log().Info("back in room \"{}\" as actor {} after {} attempt(s); {} request(s) sent again",
                     rejoin_.room, rejoin_.actor, rejoin_.attempts, unhandled.size());
  if (lost > 0)
    engine_.log().Warning("{} request(s) sent before the connection was lost were beyond the {} kept and are lost",
                          lost, settings_.maxUnacknowledgedRequests);
  // Must come before the loop, because SendEncoded holds requests back for as long as a rejoin is
  // active.
  rejoin_ = {};
  // The first byte of an encoded message is its op. Going through SendEncoded records each request
  // in the outbox again, so a second loss does not drop it.
  for (const Bytes& request : unhandled) SendEncoded(static_cast<Op>(request[0]), request);
  streams_->ForceResend();
  Raise([](NetworkCallbacks& t) { t.OnReconnected(); });
}

void NetworkClient::OnPlayerActivity(const msg::PlayerActivity& activity) {
  Room* room = rooms_->current();
  if (!room) return;
  auto it = room->players.find(activity.actorNumber);
  // Raises a callback for a real change only; a repeated report of the same state is silent.
  if (it != room->players.end() && it->second.isInactive != activity.inactive) {
    it->second.isInactive = activity.inactive;
    const Player& player = it->second;
    engine_.log().Info("\"{}\" (actor {}) {}", player.nickname, player.actorNumber,
                       activity.inactive ? "lost its connection" : "is back");
    if (activity.inactive) Raise([&](NetworkCallbacks& t) { t.OnPlayerInactive(player); });
    else Raise([&](NetworkCallbacks& t) { t.OnPlayerReturned(player); });
  }
  OnMasterChanged(activity.masterActor);
}

// --- objects ------------------------------------------------------------------------------

GameObject* NetworkClient::Instantiate(std::string_view templateName, core::Vector3 position,
                                       core::Quaternion rotation, uint8_t group,
                                       std::optional<core::VariantList> data) {
  if (!InRoom()) {
    engine_.log().Error("Instantiate(\"{}\"): not in a room", templateName);
    return nullptr;
  }
  // Room objects use the same message with the flag after the group set to true. Missing data
  // becomes a null Variant, which differs from an empty list.
  msg::Instantiation what{std::string(templateName), position, rotation, group, false, {}, {},
                          data ? core::Variant(std::move(*data)) : core::Variant()};
  return InstantiateLocally(templateName, what, LocalActor(), true);
}

GameObject* NetworkClient::InstantiateRoomObject(std::string_view templateName, core::Vector3 position,
                                                 core::Quaternion rotation, uint8_t group,
                                                 std::optional<core::VariantList> data) {
  if (!IsMasterClient()) {
    engine_.log().Warning("InstantiateRoomObject(\"{}\"): only the master client makes room objects", templateName);
    return nullptr;
  }
  msg::Instantiation what{std::string(templateName), position, rotation, group, true, {}, {},
                          data ? core::Variant(std::move(*data)) : core::Variant()};
  return InstantiateLocally(templateName, what, LocalActor(), true);
}

GameObject* NetworkClient::InstantiateLocally(std::string_view templateName, const msg::Instantiation& given,
                                              int32_t creator, bool allocate) {
  // Objects made here and those announced by the server share this path and differ in creator and
  // allocate. The message sent is the one the registry hands to the callback, not the one passed
  // in.
  return views_->Instantiate(templateName, given, creator, allocate, [this](const msg::Instantiation& what) {
    if (!offline_) Send(msg::Instantiate{what});
  });
}

bool NetworkClient::Destroy(GameObject& object) {
  NetworkView* view = object.GetComponentInChildren<NetworkView>(true);
  if (!view || !view->net.instantiated) {
    engine_.log().Error("Destroy(\"{}\"): not a network-instantiated object", object.name());
    return false;
  }
  if (InRoom() && !offline_) {
    // An object of the room may also be destroyed by the master client.
    bool allowed = IsMine(*view) || (view->IsRoomObject() && IsMasterClient());
    if (!allowed) {
      engine_.log().Warning("Destroy(\"{}\"): only its controller can destroy it", object.name());
      return false;
    }
    Send(msg::Destroy{view->ViewID()});
  }
  // The local object goes at once, without waiting for an answer from the server.
  engine_.Destroy(&object);
  return true;
}

void NetworkClient::OnInstantiated(msg::Instantiated& event) {
  if (!InRoom()) return;
  InstantiateLocally(event.what.templateName, event.what, event.creator, false);
}

void NetworkClient::OnDestroyed(const msg::Destroyed& event) {
  // A view that is already gone, such as one destroyed here first, is ignored.
  if (NetworkView* view = FindView(event.viewId)) engine_.Destroy(&RootOf(*view));
}

NetworkView* NetworkClient::FindView(int32_t viewId) const { return views_->Find(viewId); }
bool NetworkClient::RegisterView(NetworkView& view) { return views_->Register(view); }
void NetworkClient::UnregisterView(NetworkView& view) { views_->Unregister(view); }
int32_t NetworkClient::ControllerOf(const NetworkView& view) const { return views_->ControllerOf(view); }
bool NetworkClient::IsMine(const NetworkView& view) const { return views_->IsMine(view); }

// --- calls ---------------------------------------------------------------------------------

MessageInfo NetworkClient::InfoFrom(int32_t actor, double serverTime, NetworkView* view) const {
  return MessageInfo{actor, FindPlayer(actor), serverTime, view};
}

void NetworkClient::SendRpc(NetworkView& view, std::string_view name, RpcTarget target,
                            std::optional<int32_t> toActor, core::VariantList args) {
  if (!InRoom()) {
    engine_.log().Warning("remote call \"{}\" outside a room; dropped", name);
    return;
  }
  // A given actor overrides the target: actor 2 calling actor 2 runs locally and sends nothing.
  // Otherwise the target decides, and for Master exactly one side applies. The buffered targets
  // choose the same sides as the plain ones; the difference travels to the server in the message.
  bool local = false, remote = false;
  if (toActor) {
    local = *toActor == LocalActor();
    remote = !local;
  } else {
    switch (target) {
      case RpcTarget::All:
      case RpcTarget::AllBuffered: local = remote = true; break;
      case RpcTarget::Others:
      case RpcTarget::OthersBuffered: remote = true; break;
      case RpcTarget::Master:
        local = IsMasterClient();
        remote = !local;
        break;
    }
  }
  // Nobody else is in the offline room, so a call to Others does nothing there.
  if (offline_) remote = false;
  if (remote) {
    // The receivers find the object by its view id, so without one the call cannot be sent; the
    // local part below still runs.
    if (view.ViewID() == 0) {
      engine_.log().Warning("remote call \"{}\" from \"{}\", which has no view id; not sent", name,
                            view.gameObject().name());
    } else {
      // Sent before the local handler runs, so calls made by that handler go out after this one.
      // The arguments are copied because the handler still needs them.
      Send(msg::Rpc{view.ViewID(), std::string(name), target, toActor.value_or(0), args});
    }
  }
  if (local && !view.InvokeRpc(name, args, InfoFrom(LocalActor(), ServerTime(), &view)))
    engine_.log().Warning("no handler for remote call \"{}\" on \"{}\"", name, view.gameObject().name());
}

void NetworkClient::OnRpcEvent(msg::RpcEvent& event) {
  // The clock is set from the event even when its view turns out to be unknown.
  serverTimeBase_ = event.serverTimeMs / 1000.0;
  serverTimeLocal_ = engine_.time().unscaledTime;
  NetworkView* view = FindView(event.viewId);
  if (!view) {
    engine_.log().Warning("remote call \"{}\" for unknown view {}; dropped", event.method, event.viewId);
    return;
  }
  if (!view->InvokeRpc(event.method, event.args, InfoFrom(event.sender, serverTimeBase_, view)))
    engine_.log().Warning("no handler for remote call \"{}\" on view {} (\"{}\")", event.method, event.viewId,
                          view->gameObject().name());
}

// --- streams -------------------------------------------------------------------------------

void NetworkClient::OnStreamEvent(msg::StreamEvent& event) {
  serverTimeBase_ = event.serverTimeMs / 1000.0;
  serverTimeLocal_ = engine_.time().unscaledTime;
  streams_->Read(event, serverTimeBase_);
}

double NetworkClient::ServerTime() const {
  double now = engine_.time().unscaledTime;
  // A local stamp of 0 means no event has set the clock yet; the engine's own time stands in until
  // then.
  if (offline_ || serverTimeLocal_ == 0) return now;
  // An event stamped 50000 ms and handled at local time 12.0 gives 50.5 when asked at 12.5.
  return serverTimeBase_ + (now - serverTimeLocal_);
}

// --- ownership ------------------------------------------------------------------------------

void NetworkClient::RequestOwnership(NetworkView& view) {
  if (!InRoom() || view.net.owner == LocalActor()) return;
  if (offline_) {
    int32_t previous = view.net.owner;
    view.net.owner = kOfflineActor;
    Raise([&](NetworkCallbacks& t) { t.OnOwnershipTransferred(view, previous); });
    return;
  }
  Send(msg::RequestOwnership{view.ViewID(), view.ownership});
}

void NetworkClient::TransferOwnership(NetworkView& view, int32_t actorNumber) {
  if (!InRoom() || offline_) return;
  // The owner changes in OnOwnershipChanged when the server's event arrives, so the view is still
  // ours right after this call.
  if (!IsMine(view)) {
    engine_.log().Warning("TransferOwnership of \"{}\": only its controller can give it away", view.gameObject().name());
    return;
  }
  Send(msg::TransferOwnership{view.ViewID(), actorNumber});
}

void NetworkClient::OnOwnershipChanged(const msg::OwnershipChanged& event) {
  if (!InRoom()) return;
  NetworkView* view = views_->OwnershipChanged(event.viewId, event.owner);
  if (!view) return;
  if (IsMine(*view)) view->lastSentStream.clear();
  Raise([&](NetworkCallbacks& t) { t.OnOwnershipTransferred(*view, event.previousOwner); });
}

// --- offline mode ---------------------------------------------------------------------------

void NetworkClient::SetOfflineMode(bool offline) {
  if (offline == offline_) return;
  if (offline) {
    // Disconnect queues its callbacks and the Welcome below is queued behind them, so targets hear
    // of the disconnection before OnMasterServerConnected.
    if (state_ != ClientState::Disconnected) Disconnect();
    StartOffline();
    EnqueueLocal(msg::Welcome{});
    engine_.log().Info("networking in offline mode");
  } else {
    EndOffline();
  }
}

// The offline room: the local player alone, as its master client.
void NetworkClient::StartOffline() {
  offline_ = true;
  Room room;
  room.name = kOfflineRoomName;
  room.maxPlayers = 1;
  room.masterActor = kOfflineActor;
  // Enters directly, without a RoomJoined message, so OnRoomJoined is not raised for this default
  // room.
  EnterRoom(std::move(room), kOfflineActor);
}

void NetworkClient::EndOffline() {
  if (!offline_) return;
  // Ends silently: neither OnRoomLeft nor OnDisconnected is raised.
  if (InRoom()) LeaveRoomLocally();
  offline_ = false;
  state_ = ClientState::Disconnected;
  engine_.log().Info("networking offline mode ended");
}

// --- engine hooks ----------------------------------------------------------------------------

// Counted as received, before the dispatch (which may be paused): the server
// counts what it sends, whether or not this client has handled it yet.
void NetworkClient::CountReceived(const ClientTransportEvent& event) {
  if (event.kind == ClientTransportEvent::Kind::Disconnected) countingEvents_ = false;
  Op op;
  if (event.kind != ClientTransportEvent::Kind::Message || !PeekOp(event.data, op)) return;
  // Counting starts after this message, so it is not counted itself: RoomJoined followed by three
  // counted events gives 3.
  if (op == Op::RoomJoined || op == Op::RoomRejoined) {
    countingEvents_ = true;
    eventsReceived_ = eventsAcknowledged_ = 0;
  } else if (op == Op::RoomLeft) {
    countingEvents_ = false;
  } else if (countingEvents_ && IsCountedEvent(op)) {
    ++eventsReceived_;
  }
}

// Nothing goes out while nothing arrives, so an idle room costs nothing.
void NetworkClient::AcknowledgeEvents() {
  if (!countingEvents_ || rejoin_.active || !transport_ || eventsReceived_ == eventsAcknowledged_) return;
  const double now = engine_.time().unscaledTime;
  // Events that arrive during the wait are covered by one later message, which carries the total
  // since joining: after 40 events it says 40.
  if (now < nextEventAck_) return;
  nextEventAck_ = now + settings_.eventAckSeconds;
  eventsAcknowledged_ = eventsReceived_;
  Send(msg::EventsReceived{eventsReceived_});
}

void NetworkClient::AfterFrame() {
  AcknowledgeEvents();
  // While reconnecting the writer gets no transport, so no stream data goes out before the place
  // in the room is confirmed.
  streams_->Write(settings_, rejoin_.active ? nullptr : transport_.get(), offline_, ServerTime());
  // Comes last, so the acknowledgement and the streams of this frame leave with it. It also serves
  // a rejoin attempt, whose greeting has to go out.
  if (transport_) transport_->Flush();
}

void NetworkClient::OnComponentDestroyed(engine::Component& component) {
  // One component can be both a view and a callback target, so both casts are tried. Removing a
  // target that has already unregistered does nothing.
  if (auto* view = dynamic_cast<NetworkView*>(&component)) UnregisterView(*view);
  if (auto* target = dynamic_cast<NetworkCallbacks*>(&component)) RemoveCallbackTarget(target);
}

}  // namespace platform::net
