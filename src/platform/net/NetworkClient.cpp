// Contents: callbacks | connection | dispatch | lobby | rooms | players |
// objects | calls | streams | ownership | offline mode | engine hooks
#include "platform/net/NetworkClient.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace platform::net {

using engine::GameObject;

namespace {

// Messages to send in one stream update, at most (several updates go out when more).
constexpr size_t kStreamChunkBytes = 16384;
const char* const kOfflineRoomName = "Offline";

void ApplyChanges(core::VariantDict& target, const core::VariantDict& changes) {
  for (const auto& [key, value] : changes) {
    if (value.IsNull()) target.Erase(key);
    else target.Set(key, value);
  }
}

GameObject& RootOf(NetworkView& view) { return view.transform().root().gameObject(); }

}  // namespace

// --- callbacks ------------------------------------------------------------------------

struct NetworkClient::Target {
  NetworkCallbacks* target = nullptr;
  std::shared_ptr<engine::detail::Life> life;  // when the target is an engine object
  bool active = true;
};

void NetworkClient::AddCallbackTarget(NetworkCallbacks* target) {
  if (!target) return;
  auto entry = std::make_shared<Target>();
  entry->target = target;
  if (auto* object = dynamic_cast<engine::Object*>(target)) entry->life = object->life();
  targets_.push_back(std::move(entry));
}

void NetworkClient::RemoveCallbackTarget(NetworkCallbacks* target) {
  for (auto it = targets_.begin(); it != targets_.end(); ++it)
    if ((*it)->target == target) {
      (*it)->active = false;
      targets_.erase(it);
      return;
    }
}

// Calls every target registered now; targets removed or destroyed meanwhile are skipped.
template <class F>
void NetworkClient::Raise(F&& call) {
  if (targets_.empty()) return;
  auto snapshot = targets_;
  for (const auto& t : snapshot) {
    if (!t->active || (t->life && !t->life->alive)) continue;
    call(*t->target);
  }
}

// --- connection -------------------------------------------------------------------------

NetworkClient::NetworkClient(engine::Engine& engine) : EngineService(engine), engine_(engine) {
  localPlayer_.isLocal = true;
  localPlayer_.actorNumber = kOfflineActor;
}

NetworkClient::~NetworkClient() {
  if (transport_) transport_->Close();
}

bool NetworkClient::IsConnected() const {
  if (offline_) return true;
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
  pendingCause_ = DisconnectCause::None;
  lastCauseMessage_.clear();
  state_ = ClientState::Connecting;
  transport_->Connect();
  return true;
}

void NetworkClient::Disconnect() {
  if (!offline_ && (state_ == ClientState::Disconnected || state_ == ClientState::Disconnecting)) return;
  bool wasInRoom = room_.has_value();
  // Nothing more is handled from the old connection; the callbacks come next frame.
  inbox_.clear();
  TearDownConnection();
  offline_ = false;
  lastCause_ = DisconnectCause::ClientDisconnect;
  engine_.log().Info("disconnected from the networking service");
  EnqueueCall([this, wasInRoom] {
    if (wasInRoom) Raise([](NetworkCallbacks& t) { t.OnRoomLeft(); });
    Raise([](NetworkCallbacks& t) { t.OnDisconnected(DisconnectCause::ClientDisconnect); });
  });
}

// Forgets the connection and the room (objects of the room are destroyed).
void NetworkClient::TearDownConnection() {
  if (transport_) {
    transport_->Close();
    transport_.reset();
  }
  if (room_) LeaveRoomLocally();
  inLobby_ = false;
  listedRooms_.clear();
  state_ = ClientState::Disconnected;
  pendingCause_ = DisconnectCause::None;
}

void NetworkClient::FailConnection(DisconnectCause cause, const std::string& why) {
  engine_.log().Error("networking connection dropped: {}", why);
  lastCauseMessage_ = why;
  inbox_.clear();
  FinishDisconnect(cause);
}

void NetworkClient::FinishDisconnect(DisconnectCause cause) {
  bool wasInRoom = room_.has_value();
  TearDownConnection();
  lastCause_ = cause;
  engine_.log().Info("disconnected: {}{}{}", DisconnectCauseName(cause), lastCauseMessage_.empty() ? "" : ": ",
                     lastCauseMessage_);
  if (wasInRoom) Raise([](NetworkCallbacks& t) { t.OnRoomLeft(); });
  Raise([cause](NetworkCallbacks& t) { t.OnDisconnected(cause); });
}

template <class M>
void NetworkClient::Send(const M& message) {
  if (!transport_) return;
  Bytes bytes = Encode(message);
  if (bytes.size() > settings_.maxMessageBytes) {
    engine_.log().Error("{} of {} bytes is larger than {} bytes; not sent", OpName(M::op), bytes.size(),
                        settings_.maxMessageBytes);
    return;
  }
  transport_->Send(bytes, Delivery::Reliable);
}

template <class M>
void NetworkClient::EnqueueLocal(const M& message) {
  Incoming in;
  in.event.kind = ClientTransportEvent::Kind::Message;
  in.event.data = Encode(message);
  inbox_.push_back(std::move(in));
}

void NetworkClient::EnqueueCall(std::function<void()> call) {
  Incoming in;
  in.call = std::move(call);
  inbox_.push_back(std::move(in));
}

// --- dispatch ----------------------------------------------------------------------------

void NetworkClient::BeforeFrame() {
  if (transport_) {
    polled_.clear();
    transport_->Poll(polled_);
    for (auto& event : polled_) inbox_.push_back({std::move(event), {}});
  }
  while (!dispatchPaused_ && !inbox_.empty()) {
    Incoming in = std::move(inbox_.front());
    inbox_.pop_front();
    if (in.call) in.call();
    else HandleTransportEvent(in.event);
  }
}

void NetworkClient::HandleTransportEvent(ClientTransportEvent& event) {
  switch (event.kind) {
    case ClientTransportEvent::Kind::Connected: {
      msg::Hello hello;
      hello.appVersion = settings_.appVersion;
      hello.nickname = localPlayer_.nickname;
      if (auth_) hello.auth = *auth_;
      else hello.auth.type = AuthType::None;
      Send(hello);
      return;
    }
    case ClientTransportEvent::Kind::Message: HandleMessage(event.data); return;
    case ClientTransportEvent::Kind::Disconnected: {
      if (state_ == ClientState::Disconnected) return;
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
    case Op::Disconnect:
      ok = With<msg::Disconnect>(m, error, [&](auto& d) {
        pendingCause_ = d.cause;
        lastCauseMessage_ = d.message;
      });
      break;
    case Op::LobbyJoined:
      ok = With<msg::LobbyJoined>(m, error, [&](auto&) {
        inLobby_ = true;
        listedRooms_.clear();
        Raise([](NetworkCallbacks& t) { t.OnLobbyJoined(); });
      });
      break;
    case Op::LobbyLeft:
      ok = With<msg::LobbyLeft>(m, error, [&](auto&) {
        inLobby_ = false;
        listedRooms_.clear();
        Raise([](NetworkCallbacks& t) { t.OnLobbyLeft(); });
      });
      break;
    case Op::RoomList: ok = With<msg::RoomList>(m, error, [&](auto& l) { OnRoomList(l); }); break;
    case Op::AppStats:
      ok = With<msg::AppStats>(m, error, [&](auto& s) {
        countOfPlayers_ = s.players;
        countOfRooms_ = s.rooms;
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
        if (!room_) return;
        room_->isOpen = f.isOpen;
        room_->isVisible = f.isVisible;
      });
      break;
    case Op::PlayerPropertiesChanged:
      ok = With<msg::PlayerPropertiesChanged>(m, error, [&](auto& c) { OnPlayerPropertiesEvent(c); });
      break;
    case Op::NicknameChanged:
      ok = With<msg::NicknameChanged>(m, error, [&](auto& c) {
        if (!room_) return;
        if (auto it = room_->players.find(c.actorNumber); it != room_->players.end()) it->second.nickname = c.nickname;
      });
      break;
    case Op::Instantiated: ok = With<msg::Instantiated>(m, error, [&](auto& e) { OnInstantiated(e); }); break;
    case Op::Destroyed: ok = With<msg::Destroyed>(m, error, [&](auto& e) { OnDestroyed(e); }); break;
    case Op::RpcEvent: ok = With<msg::RpcEvent>(m, error, [&](auto& e) { OnRpcEvent(e); }); break;
    case Op::StreamEvent: ok = With<msg::StreamEvent>(m, error, [&](auto& e) { OnStreamEvent(e); }); break;
    case Op::OwnershipRequested:
      ok = With<msg::OwnershipRequested>(m, error, [&](auto& e) {
        NetworkView* view = FindView(e.viewId);
        const Player* requester = FindPlayer(e.requester);
        if (view && requester) Raise([&](NetworkCallbacks& t) { t.OnOwnershipRequested(*view, *requester); });
      });
      break;
    case Op::OwnershipChanged: ok = With<msg::OwnershipChanged>(m, error, [&](auto& e) { OnOwnershipChanged(e); }); break;
    case Op::OwnershipRefused:
      ok = With<msg::OwnershipRefused>(m, error, [&](auto& e) {
        if (NetworkView* view = FindView(e.viewId)) Raise([&](NetworkCallbacks& t) { t.OnOwnershipRefused(*view); });
      });
      break;
    default: error = "a request is not an event"; ok = false; break;
  }
  if (!ok) FailConnection(DisconnectCause::ProtocolError, fmt::format("malformed {} from the server: {}", OpName(op), error));
}

void NetworkClient::OnWelcome() {
  if (!offline_ && state_ == ClientState::Connecting) {
    state_ = ClientState::ConnectedToMaster;
    engine_.log().Info("connected to the master server as \"{}\"", localPlayer_.nickname);
    if (!localPlayer_.customProperties.empty()) Send(msg::SetPlayerProperties{localPlayer_.customProperties});
  }
  Raise([](NetworkCallbacks& t) { t.OnMasterServerConnected(); });
}

// --- lobby -------------------------------------------------------------------------------

bool NetworkClient::JoinLobby() {
  if (offline_ || state_ != ClientState::ConnectedToMaster) {
    engine_.log().Warning("JoinLobby: not on the master server");
    return false;
  }
  if (!inLobby_) Send(msg::JoinLobby{});
  return true;
}

bool NetworkClient::LeaveLobby() {
  if (!inLobby_) return false;
  Send(msg::LeaveLobby{});
  return true;
}

void NetworkClient::OnRoomList(msg::RoomList& list) {
  for (const RoomInfo& info : list.rooms) {
    if (info.removedFromList || !info.isOpen || !info.isVisible) listedRooms_.erase(info.name);
    else listedRooms_[info.name] = info;
  }
  Raise([&](NetworkCallbacks& t) { t.OnRoomListChanged(list.rooms); });
}

// --- rooms -------------------------------------------------------------------------------

bool NetworkClient::CreateRoom(std::string name, RoomOptions options) {
  if (offline_) {
    msg::RoomJoined joined;
    joined.created = true;
    joined.name = name.empty() ? kOfflineRoomName : std::move(name);
    joined.localActor = kOfflineActor;
    joined.masterActor = kOfflineActor;
    joined.options = std::move(options);
    joined.players.push_back({kOfflineActor, localPlayer_.nickname, LocalPlayer().customProperties});
    EnqueueLocal(joined);
    return true;
  }
  if (state_ != ClientState::ConnectedToMaster) {
    engine_.log().Warning("CreateRoom(\"{}\"): not on the master server", name);
    return false;
  }
  Send(msg::CreateRoom{std::move(name), std::move(options)});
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
  if (offline_) {
    EnqueueLocal(msg::RoomLeft{});
    return true;
  }
  if (state_ != ClientState::InRoom) return false;
  Send(msg::LeaveRoom{});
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
    p.isLocal = record.actorNumber == joined.localActor;
    room.players[p.actorNumber] = std::move(p);
  }
  EnterRoom(std::move(room), joined.localActor);
  engine_.log().Info("joined room \"{}\" as actor {}", room_->name, joined.localActor);
  if (joined.created) Raise([](NetworkCallbacks& t) { t.OnRoomCreated(); });
  Raise([](NetworkCallbacks& t) { t.OnRoomJoined(); });
}

void NetworkClient::EnterRoom(Room room, int32_t localActor) {
  // Offline the local record is made here; online the server's is the truth.
  if (!room.players.count(localActor)) room.players[localActor] = localPlayer_;
  Player& record = room.players[localActor];
  record.actorNumber = localActor;
  record.isLocal = true;
  room_ = std::move(room);
  localPlayer_.actorNumber = localActor;
  state_ = ClientState::InRoom;
  inLobby_ = false;
  listedRooms_.clear();
  nextViewSerial_ = 1;
  sceneOwners_.clear();
  for (auto& [id, view] : views_)
    if (view->IsSceneView()) view->net.owner = kRoomActor;
  ForceResendStreams();
}

void NetworkClient::OnRoomRefused(const msg::RoomRefused& refused) {
  if (state_ == ClientState::JoiningRoom) state_ = ClientState::ConnectedToMaster;
  engine_.log().Info("{} refused: {}", refused.create ? "creating the room" : "joining the room", refused.message);
  if (refused.create) Raise([&](NetworkCallbacks& t) { t.OnRoomCreateFailed(refused.error, refused.message); });
  else Raise([&](NetworkCallbacks& t) { t.OnRoomJoinFailed(refused.error, refused.message); });
}

void NetworkClient::OnRoomLeftEvent() {
  if (!room_) return;
  LeaveRoomLocally();
  if (offline_) StartOffline();
  else state_ = ClientState::ConnectedToMaster;
  Raise([](NetworkCallbacks& t) { t.OnRoomLeft(); });
  if (!offline_) Raise([](NetworkCallbacks& t) { t.OnMasterServerConnected(); });
}

// The room's objects go with it; scene views stay, owned by no one again.
void NetworkClient::LeaveRoomLocally() {
  std::set<GameObject*> doomed;
  for (auto& [id, view] : views_) {
    if (view->net.instantiated) doomed.insert(&RootOf(*view));
    else view->net.owner = kRoomActor;
  }
  for (GameObject* go : doomed) engine_.Destroy(go);
  sceneOwners_.clear();
  Player me = LocalPlayer();
  me.actorNumber = kOfflineActor;
  localPlayer_ = std::move(me);
  room_.reset();
}

bool NetworkClient::SetRoomProperties(const core::VariantDict& changes) {
  if (!room_) return false;
  if (offline_) EnqueueLocal(msg::RoomPropertiesChanged{kOfflineActor, changes});
  else if (state_ == ClientState::InRoom) Send(msg::SetRoomProperties{changes});
  else return false;
  return true;
}

bool NetworkClient::SetRoomOpen(bool open) {
  if (!room_) return false;
  if (offline_) EnqueueLocal(msg::RoomFlagsChanged{open, room_->isVisible});
  else Send(msg::SetRoomFlags{true, open, false, true});
  return true;
}

bool NetworkClient::SetRoomVisible(bool visible) {
  if (!room_) return false;
  if (offline_) EnqueueLocal(msg::RoomFlagsChanged{room_->isOpen, visible});
  else Send(msg::SetRoomFlags{false, true, true, visible});
  return true;
}

void NetworkClient::OnRoomPropertiesEvent(msg::RoomPropertiesChanged& changed) {
  if (!room_) return;
  ApplyChanges(room_->customProperties, changed.changes);
  Raise([&](NetworkCallbacks& t) { t.OnRoomPropertiesChanged(changed.changes); });
}

// --- players -----------------------------------------------------------------------------

const Player& NetworkClient::LocalPlayer() const {
  if (room_)
    if (auto it = room_->players.find(localPlayer_.actorNumber); it != room_->players.end()) return it->second;
  return localPlayer_;
}

void NetworkClient::SetNickname(std::string nickname) {
  localPlayer_.nickname = nickname;
  if (room_)
    if (auto it = room_->players.find(localPlayer_.actorNumber); it != room_->players.end())
      it->second.nickname = nickname;
  if (!offline_ && IsConnected()) Send(msg::SetNickname{std::move(nickname)});
}

bool NetworkClient::SetLocalPlayerProperties(const core::VariantDict& changes) {
  if (offline_) {
    EnqueueLocal(msg::PlayerPropertiesChanged{kOfflineActor, changes});
    return true;
  }
  if (room_) {
    if (state_ != ClientState::InRoom) return false;
    Send(msg::SetPlayerProperties{changes});
    return true;
  }
  // Outside a room the change is ours at once; the server keeps it for the next room.
  ApplyChanges(localPlayer_.customProperties, changes);
  if (IsConnected()) Send(msg::SetPlayerProperties{changes});
  return true;
}

void NetworkClient::OnPlayerPropertiesEvent(msg::PlayerPropertiesChanged& changed) {
  if (!room_) return;
  auto it = room_->players.find(changed.actorNumber);
  if (it == room_->players.end()) return;
  ApplyChanges(it->second.customProperties, changed.changes);
  if (it->second.isLocal) localPlayer_.customProperties = it->second.customProperties;
  const Player& player = it->second;
  Raise([&](NetworkCallbacks& t) { t.OnPlayerPropertiesChanged(player, changed.changes); });
}

const Player* NetworkClient::FindPlayer(int32_t actorNumber) const {
  if (!room_) return actorNumber == localPlayer_.actorNumber ? &localPlayer_ : nullptr;
  auto it = room_->players.find(actorNumber);
  return it == room_->players.end() ? nullptr : &it->second;
}

std::vector<const Player*> NetworkClient::PlayerList() const {
  std::vector<const Player*> out;
  if (room_)
    for (const auto& [actor, p] : room_->players) out.push_back(&p);
  return out;
}

bool NetworkClient::IsMasterClient() const { return room_ && room_->masterActor == LocalActor(); }

const Player* NetworkClient::MasterClient() const { return room_ ? FindPlayer(room_->masterActor) : nullptr; }

bool NetworkClient::SetMasterClient(int32_t actorNumber) {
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
  if (!room_) return;
  Player p;
  p.actorNumber = joined.player.actorNumber;
  p.nickname = std::move(joined.player.nickname);
  p.customProperties = std::move(joined.player.properties);
  const Player& added = room_->players[p.actorNumber] = std::move(p);
  // The newcomer needs the current state of every stream, changed or not.
  ForceResendStreams();
  Raise([&](NetworkCallbacks& t) { t.OnPlayerJoined(added); });
}

void NetworkClient::OnPlayerLeftEvent(const msg::PlayerLeft& left) {
  if (!room_) return;
  auto it = room_->players.find(left.actorNumber);
  if (it == room_->players.end()) return;
  const Player leaver = it->second;
  room_->players.erase(it);
  int32_t previousMaster = room_->masterActor;
  room_->masterActor = left.masterActor;

  // The leaver's own objects go with it when the room cleans up.
  std::set<GameObject*> doomed;
  if (room_->cleanupCacheOnLeave)
    for (auto& [id, view] : views_)
      if (view->net.instantiated && !view->net.roomObject && view->net.creator == leaver.actorNumber)
        doomed.insert(&RootOf(*view));
  for (GameObject* go : doomed) engine_.Destroy(go);

  // What it owned returns to its creator, or to the room (the same rule as the server's).
  std::vector<engine::Ref<NetworkView>> changed;
  for (auto& [id, view] : views_) {
    if (view->net.owner != leaver.actorNumber || doomed.count(&RootOf(*view))) continue;
    bool backToCreator = view->net.instantiated && !view->net.roomObject && FindPlayer(view->net.creator);
    view->net.owner = backToCreator ? view->net.creator : kRoomActor;
    changed.emplace_back(view);
  }
  std::erase_if(sceneOwners_, [&](const auto& entry) { return entry.second == leaver.actorNumber; });

  if (previousMaster != room_->masterActor)
    if (const Player* master = MasterClient()) {
      engine_.log().Info("the master client is now \"{}\" (actor {})", master->nickname, master->actorNumber);
      Raise([&](NetworkCallbacks& t) { t.OnMasterClientChanged(*master); });
    }
  for (auto& ref : changed) {
    NetworkView* view = ref.get();
    if (!view) continue;
    if (IsMine(*view)) view->lastSentStream.clear();
    Raise([&](NetworkCallbacks& t) { t.OnOwnershipTransferred(*view, leaver.actorNumber); });
  }
  Raise([&](NetworkCallbacks& t) { t.OnPlayerLeft(leaver); });
}

void NetworkClient::OnMasterChanged(int32_t master) {
  if (!room_ || room_->masterActor == master) return;
  room_->masterActor = master;
  ForceResendStreams();
  if (const Player* p = MasterClient()) Raise([&](NetworkCallbacks& t) { t.OnMasterClientChanged(*p); });
}

// --- objects ------------------------------------------------------------------------------

GameObject* NetworkClient::Instantiate(std::string_view templateName, core::Vector3 position,
                                       core::Quaternion rotation, uint8_t group,
                                       std::optional<core::VariantList> data) {
  if (!room_) {
    engine_.log().Error("Instantiate(\"{}\"): not in a room", templateName);
    return nullptr;
  }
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

// Makes the local copy. The views of the template are given their identity
// before the copy is made, so every component of the copy sees its view id,
// owner and instantiation data from its first hook on.
GameObject* NetworkClient::InstantiateLocally(std::string_view templateName, const msg::Instantiation& given,
                                              int32_t creator, bool allocate) {
  GameObject* prototype = engine_.resources().LoadTemplate(templateName);
  if (!prototype) return nullptr;
  std::vector<NetworkView*> views = prototype->GetComponentsInChildren<NetworkView>(true);
  if (views.empty()) {
    engine_.log().Error("template \"{}\" has no network view; not instantiated", templateName);
    return nullptr;
  }
  msg::Instantiation what = given;
  if (allocate) {
    what.viewIds.clear();
    what.ownership.clear();
    for (NetworkView* v : views) {
      int32_t id = AllocateViewId();
      if (id == 0) {
        engine_.log().Error("Instantiate(\"{}\"): no free view id", templateName);
        return nullptr;
      }
      what.viewIds.push_back(id);
      what.ownership.push_back(static_cast<uint8_t>(v->ownership));
    }
    // Sent before the copy wakes, so calls its components make arrive after it.
    if (!offline_) Send(msg::Instantiate{what});
  } else if (what.viewIds.size() != views.size()) {
    engine_.log().Warning("template \"{}\" has {} network views, the instantiation {}", templateName, views.size(),
                          what.viewIds.size());
  }
  for (size_t i = 0; i < views.size(); ++i) {
    NetworkView::NetState& s = views[i]->net;
    s.viewId = i < what.viewIds.size() ? what.viewIds[i] : 0;
    s.owner = what.roomObject ? kRoomActor : creator;
    s.creator = creator;
    s.roomObject = what.roomObject;
    s.instantiated = true;
    if (const auto* list = what.data.TryGet<core::VariantList>()) s.data = *list;
    else s.data.reset();
    s.templateName = std::string(templateName);
  }
  GameObject* copy = engine_.Instantiate(*prototype, what.position, what.rotation);
  for (NetworkView* v : views) v->net = NetworkView::NetState{};
  return copy;
}

int32_t NetworkClient::AllocateViewId() {
  // Offline there is no one to collide with; actor 1's range serves.
  int32_t rangeActor = offline_ ? 1 : LocalActor();
  if (rangeActor <= 0 || rangeActor > kMaxActorNumber) return 0;
  for (int32_t tries = 1; tries < kViewIdsPerActor; ++tries) {
    int32_t id = rangeActor * kViewIdsPerActor + nextViewSerial_;
    nextViewSerial_ = nextViewSerial_ % (kViewIdsPerActor - 1) + 1;
    if (!views_.count(id)) return id;
  }
  return 0;
}

bool NetworkClient::Destroy(GameObject& object) {
  NetworkView* view = object.GetComponentInChildren<NetworkView>(true);
  if (!view || !view->net.instantiated) {
    engine_.log().Error("Destroy(\"{}\"): not a network-instantiated object", object.name());
    return false;
  }
  if (room_ && !offline_) {
    bool allowed = IsMine(*view) || (view->IsRoomObject() && IsMasterClient());
    if (!allowed) {
      engine_.log().Warning("Destroy(\"{}\"): only its controller can destroy it", object.name());
      return false;
    }
    Send(msg::Destroy{view->ViewID()});
  }
  engine_.Destroy(&object);
  return true;
}

void NetworkClient::OnInstantiated(msg::Instantiated& event) {
  if (!room_) return;
  InstantiateLocally(event.what.templateName, event.what, event.creator, false);
}

void NetworkClient::OnDestroyed(const msg::Destroyed& event) {
  if (NetworkView* view = FindView(event.viewId)) engine_.Destroy(&RootOf(*view));
}

NetworkView* NetworkClient::FindView(int32_t viewId) const {
  auto it = views_.find(viewId);
  return it == views_.end() ? nullptr : it->second;
}

bool NetworkClient::RegisterView(NetworkView& view) {
  int32_t id = view.ViewID();
  auto [it, added] = views_.emplace(id, &view);
  if (!added && it->second != &view) {
    engine_.log().Error("view id {} of \"{}\" is already used by \"{}\"; the second view is not networked", id,
                        view.gameObject().name(), it->second->gameObject().name());
    return false;
  }
  if (view.IsSceneView()) {
    auto owner = sceneOwners_.find(id);
    view.net.owner = owner == sceneOwners_.end() ? kRoomActor : owner->second;
  }
  return true;
}

void NetworkClient::UnregisterView(NetworkView& view) {
  auto it = views_.find(view.ViewID());
  if (it != views_.end() && it->second == &view) views_.erase(it);
}

int32_t NetworkClient::ControllerOf(const NetworkView& view) const {
  if (!room_) return LocalActor();
  int32_t owner = view.net.owner;
  if (owner != kRoomActor && room_->players.count(owner)) return owner;
  return room_->masterActor;
}

bool NetworkClient::IsMine(const NetworkView& view) const { return !room_ || ControllerOf(view) == LocalActor(); }

// --- calls ---------------------------------------------------------------------------------

MessageInfo NetworkClient::InfoFrom(int32_t actor, double serverTime, NetworkView* view) const {
  return MessageInfo{actor, FindPlayer(actor), serverTime, view};
}

void NetworkClient::SendRpc(NetworkView& view, std::string_view name, RpcTarget target,
                            std::optional<int32_t> toActor, core::VariantList args) {
  if (!room_) {
    engine_.log().Warning("remote call \"{}\" outside a room; dropped", name);
    return;
  }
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
  if (offline_) remote = false;
  if (remote) {
    if (view.ViewID() == 0) {
      engine_.log().Warning("remote call \"{}\" from \"{}\", which has no view id; not sent", name,
                            view.gameObject().name());
    } else {
      Send(msg::Rpc{view.ViewID(), std::string(name), target, toActor.value_or(0), args});
    }
  }
  if (local && !view.InvokeRpc(name, args, InfoFrom(LocalActor(), ServerTime(), &view)))
    engine_.log().Warning("no handler for remote call \"{}\" on \"{}\"", name, view.gameObject().name());
}

void NetworkClient::OnRpcEvent(msg::RpcEvent& event) {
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

void NetworkClient::ForceResendStreams() {
  for (auto& [id, view] : views_) view->lastSentStream.clear();
}

// Writes the stream of every view this client controls, at the serialization
// rate; a view whose values are the bytes it sent last time is skipped.
void NetworkClient::WriteStreams() {
  if (!room_) return;
  double now = engine_.time().unscaledTime;
  double interval = 1.0 / settings_.serializationRate;
  if (now + 1e-9 < streamClock_ + interval) return;
  double previousClock = streamClock_;
  streamClock_ = now - streamClock_ > 2 * interval ? now : streamClock_ + interval;
  double every = settings_.streamRefreshSeconds;
  bool refresh = every > 0 && std::floor(previousClock / every) != std::floor(streamClock_ / every);

  ByteWriter body;
  uint32_t count = 0;
  auto emit = [&] {
    if (!count || !transport_) return;
    ByteWriter message;
    message.U8(static_cast<uint8_t>(Op::Stream));
    message.VarU32(count);
    message.Raw(body.bytes());
    transport_->Send(message.bytes(), Delivery::Unreliable);
    body.bytes().clear();
    count = 0;
  };
  StateStream stream;
  ByteWriter values;  // reused: an unchanged stream costs its encoding, no allocation
  for (auto& [id, view] : views_) {
    if (view->observedComponents.empty() || !view->isActiveAndEnabled() || !IsMine(*view)) continue;
    stream.Reset();
    MessageInfo info = InfoFrom(LocalActor(), ServerTime(), view);
    for (const auto& ref : view->observedComponents)
      if (auto* observed = dynamic_cast<NetworkObserved*>(ref.get())) observed->OnSerializeNetwork(stream, info);
    if (offline_) continue;  // written for the components' sake; no one reads
    values.bytes().clear();
    values.List(stream.written());
    if (values.bytes() == view->lastSentStream && !refresh) continue;
    view->lastSentStream = values.bytes();
    body.I32(id);
    body.Raw(values.bytes());
    ++count;
    if (body.size() >= kStreamChunkBytes) emit();
  }
  emit();
}

void NetworkClient::OnStreamEvent(msg::StreamEvent& event) {
  serverTimeBase_ = event.serverTimeMs / 1000.0;
  serverTimeLocal_ = engine_.time().unscaledTime;
  for (auto& entry : event.entries) {
    NetworkView* view = FindView(entry.viewId);
    if (!view || IsMine(*view)) continue;
    StateStream stream(entry.values);
    MessageInfo info = InfoFrom(event.sender, serverTimeBase_, view);
    for (const auto& ref : view->observedComponents)
      if (auto* observed = dynamic_cast<NetworkObserved*>(ref.get())) observed->OnSerializeNetwork(stream, info);
    bool bad = stream.failures() > 0 || stream.HasMore();
    if (bad && !view->warnedStream) {
      view->warnedStream = true;
      engine_.log().Warning("stream of view {} (\"{}\") does not match its readers: {} values sent, {} read, {} failed",
                            entry.viewId, view->gameObject().name(), entry.values.size(), stream.position(),
                            stream.failures());
    }
  }
}

double NetworkClient::ServerTime() const {
  double now = engine_.time().unscaledTime;
  if (offline_ || serverTimeLocal_ == 0) return now;
  return serverTimeBase_ + (now - serverTimeLocal_);
}

// --- ownership ------------------------------------------------------------------------------

void NetworkClient::RequestOwnership(NetworkView& view) {
  if (!room_ || view.net.owner == LocalActor()) return;
  if (offline_) {
    int32_t previous = view.net.owner;
    view.net.owner = kOfflineActor;
    Raise([&](NetworkCallbacks& t) { t.OnOwnershipTransferred(view, previous); });
    return;
  }
  Send(msg::RequestOwnership{view.ViewID(), view.ownership});
}

void NetworkClient::TransferOwnership(NetworkView& view, int32_t actorNumber) {
  if (!room_ || offline_) return;
  if (!IsMine(view)) {
    engine_.log().Warning("TransferOwnership of \"{}\": only its controller can give it away", view.gameObject().name());
    return;
  }
  Send(msg::TransferOwnership{view.ViewID(), actorNumber});
}

void NetworkClient::OnOwnershipChanged(const msg::OwnershipChanged& event) {
  if (!room_) return;
  NetworkView* view = FindView(event.viewId);
  if (!view || view->IsSceneView()) {
    if (event.viewId > 0 && event.viewId < kViewIdsPerActor) {
      if (event.owner == kRoomActor) sceneOwners_.erase(event.viewId);
      else sceneOwners_[event.viewId] = event.owner;
    }
  }
  if (!view) return;
  view->net.owner = event.owner;
  if (IsMine(*view)) view->lastSentStream.clear();
  Raise([&](NetworkCallbacks& t) { t.OnOwnershipTransferred(*view, event.previousOwner); });
}

// --- offline mode ---------------------------------------------------------------------------

void NetworkClient::SetOfflineMode(bool offline) {
  if (offline == offline_) return;
  if (offline) {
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
  EnterRoom(std::move(room), kOfflineActor);
}

void NetworkClient::EndOffline() {
  if (!offline_) return;
  if (room_) LeaveRoomLocally();
  offline_ = false;
  state_ = ClientState::Disconnected;
  engine_.log().Info("networking offline mode ended");
}

// --- engine hooks ----------------------------------------------------------------------------

void NetworkClient::AfterFrame() {
  WriteStreams();
  if (transport_) transport_->Flush();
}

void NetworkClient::OnComponentDestroyed(engine::Component& component) {
  if (auto* view = dynamic_cast<NetworkView*>(&component)) UnregisterView(*view);
  if (auto* target = dynamic_cast<NetworkCallbacks*>(&component)) RemoveCallbackTarget(target);
}

}  // namespace platform::net
