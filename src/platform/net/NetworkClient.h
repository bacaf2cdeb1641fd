// NetworkClient: one engine's connection to the networking service (or its
// offline stand-in). Reach it with engine.Service<NetworkClient>().
//
//   auto& net = engine.Service<NetworkClient>();
//   net.UseTransportFactory(...);                 // in-process network, UDP, ...
//   net.settings().appVersion = "1.2.0";
//   net.SetAuthValues(auth);                      // custom: "username", "token"
//   net.SetNickname("Ann");
//   net.ConnectToMaster();                        // -> OnMasterServerConnected
//   net.JoinLobby();                              // -> OnLobbyJoined, OnRoomListChanged
//   net.CreateRoom("Room 1", options);            // -> OnRoomCreated, OnRoomJoined
//   net.JoinRoom("Room 1");                       // -> OnRoomJoined / OnRoomJoinFailed
//   net.Instantiate("NetPlayer", pos, rot);       // owned by this client
//   net.InstantiateRoomObject("Props/Crate", pos, rot, 0, data);   // master client only
//   view->Rpc("SpawnObject", RpcTarget::Master, name, pos, rot, false, data);
//   net.SetOfflineMode(true);                     // the same API with no server
//
// Incoming messages are handled in the engine's BeforeFrame (callbacks, remote
// calls, stream reads, instantiations) unless dispatch is paused; state
// streams are written and everything sent is flushed in AfterFrame.
//
// Behind this class, private to the facility: the room state
// (ClientRoomState.h), the view registry and instantiation
// (ClientViewRegistry.h) and the stream writer (ClientStreamWriter.h).
//
// Contents: settings | NetworkClient (connection, lobby, rooms, players,
// objects, offline and dispatch, callbacks, engine hooks)
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Variant.h"
#include "platform/engine/Engine.h"
#include "platform/net/Codec.h"
#include "platform/net/NetworkCallbacks.h"
#include "platform/net/NetworkView.h"
#include "platform/net/Protocol.h"
#include "platform/net/StateStream.h"
#include "platform/net/Transport.h"
#include "platform/net/Types.h"

namespace platform::net {

namespace detail {
class RoomState;
class ViewRegistry;
class StreamWriter;
class Outbox;
}  // namespace detail

struct ConnectionSettings {
  std::string appVersion;     // empty: the application's version string
  std::string serverAddress;  // for transports that need one ("host:port")
  std::string applicationId;  // the networking application id (a setting of the game)
  int serializationRate = 10;  // state streams written per second
  size_t maxMessageBytes = 65536;  // larger messages from the server are refused
  // State streams go unreliably, and a stream that did not change is not sent
  // again; with a transport that may lose them, a stream that stopped changing
  // is sent again at the next kStreamRefreshes refreshes, one per this many
  // seconds, so a lost last update is made good (0: never; the UDP transport
  // sets it). Then it is not sent until it changes: a room full of props at
  // rest costs nothing, rather than all of their streams every refresh.
  double streamRefreshSeconds = 0;
  static constexpr int kStreamRefreshes = 2;
  // With refreshes on, a stream at rest still goes once per this many seconds,
  // each view at its own moment of the period: a last update that was lost, or
  // overtaken on the way by an older one, is made good in the end, at a cost of
  // one entry per resting view per period (0: never).
  double streamRestingRefreshSeconds = 60;
  // While dispatch is paused (a scene loading) what arrives waits, in order,
  // up to these bounds; past either the connection is dropped (with a log
  // line and a lost connection for the callbacks), since leaving reliable
  // messages out would corrupt the room state.
  size_t maxPausedMessages = 100000;
  size_t maxPausedBytes = size_t(64) << 20;
  // A connection lost while in a room (no word from the server) is tried
  // again for this long, the room and its objects kept meanwhile; the server
  // keeps the player's place as long (its own setting), for a connection of
  // the same player id. Retries start after the first delay and double up to
  // the last. 0, or no player id ("username") in the authentication values:
  // the room is left at once.
  double rejoinGraceSeconds = 20;
  double rejoinFirstRetrySeconds = 0.5;
  double rejoinMaxRetrySeconds = 4;
  // Reliable requests sent in a room are kept until the server says it handled
  // them, so that those a lost connection took along are sent again on the
  // return; at most this many (the oldest go first, and are then lost if the
  // connection is).
  size_t maxUnacknowledgedRequests = 4096;
  size_t maxUnacknowledgedBytes = size_t(4) << 20;
  // The other way, the client tells the server how many events of the room it
  // received at most this often while some arrive (the server keeps the rest
  // to send again after a lost connection).
  double eventAckSeconds = 1;
};

enum class ClientState : uint8_t {
  Disconnected,
  Connecting,         // transport and greeting under way
  ConnectedToMaster,  // on the master server (maybe in the lobby)
  JoiningRoom,
  InRoom,
  LeavingRoom,
  Disconnecting,
};

// The current room as this client knows it.
struct Room {
  std::string name;
  int32_t maxPlayers = 0;
  bool isOpen = true;
  bool isVisible = true;
  bool cleanupCacheOnLeave = true;
  core::VariantDict customProperties;
  std::vector<std::string> propertiesListedInLobby;
  std::map<int32_t, Player> players;  // by actor number, the local player included
  int32_t masterActor = 0;

  int32_t playerCount() const { return static_cast<int32_t>(players.size()); }
};

class NetworkClient : public engine::EngineSystem, public engine::EngineService {
 public:
  explicit NetworkClient(engine::Engine& engine);
  ~NetworkClient() override;

  // --- connection ------------------------------------------------------------------
  using TransportFactory = std::function<std::unique_ptr<ClientTransport>()>;
  void UseTransportFactory(TransportFactory factory) { factory_ = std::move(factory); }
  ConnectionSettings& settings() { return settings_; }
  const ConnectionSettings& settings() const { return settings_; }
  // Sent with the next connection; nullopt sends none.
  void SetAuthValues(std::optional<AuthValues> auth) { auth_ = std::move(auth); }
  const AuthValues* authValues() const { return auth_ ? &*auth_ : nullptr; }

  // Leaves offline mode first. Already connected: reports the connection again.
  bool ConnectToMaster();
  // Leaves the room (OnRoomLeft) and disconnects (OnDisconnected); in offline
  // mode it ends offline mode the same way.
  void Disconnect();
  ClientState state() const { return state_; }
  bool IsConnected() const;  // connected and greeted, or offline
  DisconnectCause lastDisconnectCause() const { return lastCause_; }
  const std::string& lastDisconnectMessage() const { return lastCauseMessage_; }
  // The connection was lost in a room and is being tried again (the room stays;
  // what is sent meanwhile is dropped).
  bool Reconnecting() const { return rejoin_.active; }
  // Reliable requests sent in the room that the server has not acknowledged
  // yet (sent again after a lost connection if it never handled them).
  size_t UnacknowledgedRequests() const;

  // --- lobby ---------------------------------------------------------------------------
  bool JoinLobby();
  bool LeaveLobby();
  bool InLobby() const;
  // Rooms now listed in the lobby (open, visible), by name.
  const std::map<std::string, RoomInfo>& ListedRooms() const;
  int32_t CountOfPlayers() const;
  int32_t CountOfRooms() const;

  // --- rooms ---------------------------------------------------------------------------
  bool CreateRoom(std::string name, RoomOptions options = {});
  bool JoinRoom(std::string name);
  bool LeaveRoom();
  bool InRoom() const;
  const Room* CurrentRoom() const;
  // One update of the room's custom properties (null removes a key); visible
  // to every client once the server applied it.
  bool SetRoomProperties(const core::VariantDict& changes);
  bool SetRoomOpen(bool open);
  bool SetRoomVisible(bool visible);

  // --- players -------------------------------------------------------------------------
  const Player& LocalPlayer() const;
  int32_t LocalActor() const { return LocalPlayer().actorNumber; }
  void SetNickname(std::string nickname);
  const std::string& Nickname() const { return LocalPlayer().nickname; }
  // Updates the local player's custom properties (the only ones a client may set).
  bool SetLocalPlayerProperties(const core::VariantDict& changes);
  const Player* FindPlayer(int32_t actorNumber) const;
  // The room's players in actor order.
  std::vector<const Player*> PlayerList() const;
  bool IsMasterClient() const;
  const Player* MasterClient() const;
  // Master client only.
  bool SetMasterClient(int32_t actorNumber);
  bool CloseConnection(int32_t actorNumber);

  // --- objects -------------------------------------------------------------------------
  // Network-instantiates a template owned by this client; null (logged) when
  // not in a room or the template has no network view. `group` is kept for
  // the callers' sake; every client receives every group.
  engine::GameObject* Instantiate(std::string_view templateName, core::Vector3 position,
                                  core::Quaternion rotation, uint8_t group = 0,
                                  std::optional<core::VariantList> data = std::nullopt);
  // Owned by the room and controlled by the master client; master client only.
  engine::GameObject* InstantiateRoomObject(std::string_view templateName, core::Vector3 position,
                                            core::Quaternion rotation, uint8_t group = 0,
                                            std::optional<core::VariantList> data = std::nullopt);
  // Destroys a network-instantiated object on every client (its controller,
  // or the master client for room objects).
  bool Destroy(engine::GameObject& object);
  NetworkView* FindView(int32_t viewId) const;

  // --- offline mode, dispatch, rates -----------------------------------------------
  // Offline: no server; a local room with the local player (actor -1) as master.
  void SetOfflineMode(bool offline);
  bool OfflineMode() const { return offline_; }
  // While paused, nothing received is handled; it waits, in order.
  void SetDispatchPaused(bool paused) { dispatchPaused_ = paused; }
  bool dispatchPaused() const { return dispatchPaused_; }
  int serializationRate() const { return settings_.serializationRate; }
  void SetSerializationRate(int perSecond) { settings_.serializationRate = perSecond < 1 ? 1 : perSecond; }
  // Seconds on the server's clock (estimated; the local clock offline).
  double ServerTime() const;

  // --- callbacks -----------------------------------------------------------------------
  // A target that is an engine object stops receiving once destroyed.
  void AddCallbackTarget(NetworkCallbacks* target);
  void RemoveCallbackTarget(NetworkCallbacks* target);

  // --- engine hooks --------------------------------------------------------------------
  void BeforeFrame() override;
  void AfterFrame() override;
  void OnComponentDestroyed(engine::Component& component) override;

  // Messages waiting to be handled (while dispatch is paused, say).
  size_t pendingMessages() const { return inbox_.size(); }

 private:
  friend class NetworkView;
  struct Target;

  // --- for NetworkView -----------------------------------------------------------------
  // False (logged) when another live view holds the id.
  bool RegisterView(NetworkView& view);
  void UnregisterView(NetworkView& view);
  int32_t ControllerOf(const NetworkView& view) const;
  bool IsMine(const NetworkView& view) const;
  // `toActor` set: to that one player; otherwise to `target`.
  void SendRpc(NetworkView& view, std::string_view name, RpcTarget target, std::optional<int32_t> toActor,
               core::VariantList args);
  void RequestOwnership(NetworkView& view);
  void TransferOwnership(NetworkView& view, int32_t actorNumber);

  // connection and dispatch
  void StartOffline();
  void EndOffline();
  void HandleTransportEvent(ClientTransportEvent& event);
  void HandleMessage(std::span<const uint8_t> message);
  void FailConnection(DisconnectCause cause, const std::string& why);
  void FinishDisconnect(DisconnectCause cause);
  template <class M>
  void Send(const M& message);
  template <class M>
  void EnqueueLocal(const M& message);
  void EnqueueCall(std::function<void()> call);
  void TearDownConnection();
  void DropPausedFlood();
  bool StartRejoin(const std::string& why);
  void RetryRejoin(const std::string& why);
  void UpdateRejoin();
  void GiveUpRejoin(DisconnectCause cause, const std::string& why);
  void OnRoomRejoined(uint32_t requestsHandled);
  void SendEncoded(Op op, const Bytes& bytes);
  void OnPlayerActivity(const msg::PlayerActivity& activity);

  // handlers of server events
  void OnWelcome();
  void OnRoomList(msg::RoomList& list);
  void OnRoomJoined(msg::RoomJoined& joined);
  void OnRoomRefused(const msg::RoomRefused& refused);
  void OnRoomLeftEvent();
  void OnPlayerJoinedEvent(msg::PlayerJoined& joined);
  void OnPlayerLeftEvent(const msg::PlayerLeft& left);
  void OnMasterChanged(int32_t master);
  void OnRoomPropertiesEvent(msg::RoomPropertiesChanged& changed);
  void OnPlayerPropertiesEvent(msg::PlayerPropertiesChanged& changed);
  void OnInstantiated(msg::Instantiated& event);
  void OnDestroyed(const msg::Destroyed& event);
  void OnRpcEvent(msg::RpcEvent& event);
  void OnStreamEvent(msg::StreamEvent& event);
  void OnOwnershipChanged(const msg::OwnershipChanged& event);

  // rooms and objects
  void EnterRoom(Room room, int32_t localActor);
  void LeaveRoomLocally();
  engine::GameObject* InstantiateLocally(std::string_view templateName, const msg::Instantiation& what,
                                         int32_t creator, bool allocate);
  MessageInfo InfoFrom(int32_t actor, double serverTime, NetworkView* view) const;

  template <class F>
  void Raise(F&& call);

  engine::Engine& engine_;
  ConnectionSettings settings_;
  std::optional<AuthValues> auth_;
  TransportFactory factory_;
  std::unique_ptr<ClientTransport> transport_;
  ClientState state_ = ClientState::Disconnected;
  bool offline_ = false;
  bool dispatchPaused_ = false;
  DisconnectCause lastCause_ = DisconnectCause::None;
  std::string lastCauseMessage_;
  DisconnectCause pendingCause_ = DisconnectCause::None;  // told by the server before it closes
  struct Rejoin {
    bool active = false;
    std::string room;
    int32_t actor = 0;
    double deadline = 0;  // local unscaled time
    double delay = 0;
    double nextAttempt = 0;
    int attempts = 0;
    uint32_t eventsReceived = 0;  // counted events of the lost connection
  } rejoin_;
  // Counted events received in the room (IsCountedEvent), as the server counts
  // them, and the count last acknowledged.
  void CountReceived(const ClientTransportEvent& event);
  void AcknowledgeEvents();
  bool countingEvents_ = false;
  uint32_t eventsReceived_ = 0;
  uint32_t eventsAcknowledged_ = 0;
  double nextEventAck_ = 0;

  // What waits to be handled, in order: transport events and local work
  // (offline answers, the callbacks of a Disconnect call).
  struct Incoming {
    ClientTransportEvent event;
    std::function<void()> call;  // local work instead of an event
  };
  void PushIncoming(Incoming in);
  Incoming PopIncoming();
  void ClearInbox();
  std::deque<Incoming> inbox_;
  size_t inboxBytes_ = 0;  // of the messages in inbox_
  std::vector<ClientTransportEvent> polled_;

  std::unique_ptr<detail::RoomState> rooms_;
  std::unique_ptr<detail::ViewRegistry> views_;
  std::unique_ptr<detail::StreamWriter> streams_;
  std::unique_ptr<detail::Outbox> outbox_;

  std::vector<std::shared_ptr<Target>> targets_;  // in the order registered; removed ones until dropped
  std::unordered_map<NetworkCallbacks*, std::vector<Target*>> targetsByAddress_;  // registered, not removed
  size_t removedTargets_ = 0;  // in targets_, removed and not yet dropped

  double serverTimeBase_ = 0;   // server seconds at the last message that told it
  double serverTimeLocal_ = 0;  // local unscaled time then
};

}  // namespace platform::net
