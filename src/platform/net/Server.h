// The networking server: master server, the default lobby and the rooms, in
// one logic object over a ServerTransport. It runs on whatever drives Tick:
// the test (or the client engines) for the in-process transport, the server
// program's loop for UDP.
//
// What the server keeps for each room: its players (actor numbers from 1,
// never reused in the room), the master client, the custom properties, the
// live network-instantiated objects with the owner of every view, and the
// buffered remote calls; a player who joins late gets all of it.
//
// The server trusts no client: every message is size- and rate-limited and
// decoded strictly (a bad one drops its sender, logged with the reason), and
// every request is checked against the sender's rights (only the master
// client makes room objects, changes the master or closes connections; only
// the controller of a view destroys it, streams it or gives it away; a player
// sets only its own properties).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Log.h"
#include "platform/net/Codec.h"
#include "platform/net/Protocol.h"
#include "platform/net/Transport.h"
#include "platform/net/Types.h"

namespace platform::net {

struct ServerSettings {
  // Clients must send exactly this application version; empty accepts any.
  std::string appVersion;
  // Decides on each client's authentication values; empty accepts everyone.
  // On refusal it fills `reason` (sent to the client and logged). The
  // "username" value of accepted values is the client's player id: one
  // connection per player id, a newer one replacing the older.
  std::function<bool(const AuthValues& auth, std::string& reason)> verifier;

  size_t maxClients = 4000;
  size_t maxRooms = 500;
  int maxPlayersPerRoom = 16;        // also the limit of rooms created with 0
  size_t maxObjectsPerRoom = 4000;   // live network-instantiated objects
  size_t maxBufferedCallsPerRoom = 4000;
  size_t maxPropertiesBytes = 32768;  // encoded custom properties of one room or player
  size_t maxRoomNameBytes = 64;
  size_t maxNicknameBytes = 64;

  size_t maxMessageBytes = 65536;
  double maxMessagesPerSecond = 200;  // sustained, per client
  // Messages a client may send at once: loading a saved level at the prop
  // limit spawns ~980 props in one frame, each with a property write.
  double messageBurst = 5000;
  // Bytes a client may send, sustained per second and at once: every message
  // goes to the room's other players, and a sender of large messages faster
  // than they can take them would fill their backlogs and close them all.
  double maxBytesPerSecond = 1 << 20;
  double byteBurst = 8 << 20;
  double statsIntervalSeconds = 1.0;  // at most one players/rooms count per interval
  double greetingTimeoutSeconds = 10;  // a connection that has not greeted by then is closed
  // Connections that have not greeted yet, from one host (the address without
  // the port) and in all. A newcomer beyond the first is refused with the
  // reason; beyond the second it takes the place of the oldest waiting
  // connection of the host that holds the most, when that host holds more
  // than the newcomer's, so that no host keeps the others out.
  size_t maxPendingPerAddress = 16;
  size_t maxPendingTotal = 1024;
  // Bytes of buffered calls a room keeps, and of those, one sender's; a call
  // beyond either is delivered but not kept.
  size_t maxBufferedBytesPerRoom = 4 << 20;
  size_t maxBufferedBytesPerSender = 1 << 20;
  // A joining player is sent the room's cache (objects, buffered calls) while
  // less than this waits to be sent to it, a part each step, so that the cache
  // never fills the connection's backlog; what happens in the room meanwhile
  // waits behind it, up to maxCatchUpBytes, beyond which the joiner is closed.
  size_t joinPacingBytes = 1 << 20;
  size_t maxCatchUpBytes = 4 << 20;
  // A player in a room whose connection drops without a goodbye keeps its
  // place this long (its actor number, its objects and what it owns, its
  // buffered calls): the others see it inactive, and a connection of the same
  // player id that asks within the period is back in as the same actor, with
  // what it missed. What waits for it is bounded by maxCatchUpBytes; beyond,
  // or once the period ends, it leaves the room. 0 turns keeping places off.
  double rejoinGraceSeconds = 20;
  // A client in a room that sent requests is told how many the server handled
  // at most this often, so that it keeps only what it might have to send again
  // after a lost connection.
  double requestAckSeconds = 1;
  // The other way, the events sent to a player in a room are kept until its
  // client says it received them (sent again on its return), at most this
  // many and bytes (shared between the players of a room); beyond, the oldest
  // go, and are lost if the connection is.
  size_t maxUnacknowledgedEvents = 4096;
  size_t maxUnacknowledgedEventBytes = 4 << 20;
  DecodeLimits decodeLimits;
};

class NetServer {
 public:
  NetServer(ServerTransport& transport, ServerSettings settings, core::Logger& log);
  ~NetServer();
  NetServer(const NetServer&) = delete;
  NetServer& operator=(const NetServer&) = delete;

  // Handles everything that arrived, sends the room-list changes and counts,
  // and flushes. `now` is in seconds and never goes back.
  void Tick(double now);

  const ServerSettings& settings() const { return settings_; }
  ServerSettings& mutableSettings() { return settings_; }

  // --- what the server holds (for tests, logs and the server program) -------
  size_t clientCount() const;  // clients past the greeting
  size_t roomCount() const { return rooms_.size(); }
  std::vector<std::string> roomNames() const;
  // Actor numbers of a room's players in join order; empty for no such room.
  std::vector<int32_t> PlayersOf(const std::string& room) const;
  int32_t MasterOf(const std::string& room) const;
  size_t ObjectCountOf(const std::string& room) const;
  size_t BufferedCallCountOf(const std::string& room) const;
  // Actor numbers of a room's players whose place is kept while they are away.
  std::vector<int32_t> InactivePlayersOf(const std::string& room) const;

 private:
  struct Peer;
  struct Room;
  struct RoomPlayer;
  struct Object;
  struct View;
  struct Cached;

  // connection
  void OnConnected(PeerId id);
  void OnMessage(Peer& peer, std::span<const uint8_t> message);
  void OnDisconnected(PeerId id);
  void DropSilentPeers();
  void Drop(Peer& peer, DisconnectCause cause, const std::string& why);
  std::string TakeTokens(Peer& peer, size_t bytes);
  void HandleHello(Peer& peer, const msg::Hello& hello);
  bool AdmitPending(Peer& peer);
  void EndPending(Peer& peer);
  Peer* ConnectionOfPlayer(const std::string& playerId);
  void ForgetPlayerId(const Peer& peer);
  Peer* OldestPendingOfBusiestHost();
  bool Dispatch(Peer& peer, Op op, std::span<const uint8_t> message, std::string& error);

  // lobby
  void HandleJoinLobby(Peer& peer);
  void HandleLeaveLobby(Peer& peer);
  void HandleCreateRoom(Peer& peer, msg::CreateRoom& request);
  void HandleJoinRoom(Peer& peer, const std::string& name);
  void EnterRoom(Peer& peer, Room& room, bool created);
  void LeaveRoom(Peer& peer, bool notifyLeaver);
  bool KeepPlace(std::unordered_map<PeerId, std::unique_ptr<Peer>>::iterator it);
  void HandleRejoinRoom(Peer& peer, const msg::RejoinRoom& request);
  bool KeepPlaceOfReplaced(Peer& older, const std::string& why);
  void KeepSent(Peer& peer, const std::shared_ptr<const Bytes>& bytes);
  void StartCountingEvents(Peer& peer);
  void HandleEventsReceived(Peer& peer, uint32_t count);
  void EndKeptPlace(const std::string& playerId, const std::string& why);
  void ExpireKeptPlaces();
  void AcknowledgeRequests();
  int32_t FirstActiveActor(const Room& room) const;
  void Refuse(Peer& peer, bool create, RoomError error, std::string message);
  RoomInfo InfoOf(const Room& room) const;
  bool Listable(const Room& room) const;
  void MarkListChanged(Room& room);
  void SendRoomListChanges();
  void SendStats();

  // room state
  void HandleSetNickname(Peer& peer, msg::SetNickname& request);
  void HandleRoomProperties(Peer& peer, msg::SetRoomProperties& request);
  void HandleRoomFlags(Peer& peer, const msg::SetRoomFlags& request);
  void HandlePlayerProperties(Peer& peer, msg::SetPlayerProperties& request);
  void HandleSetMaster(Peer& peer, int32_t actor);
  void HandleCloseConnection(Peer& peer, int32_t actor);

  // objects and calls
  void HandleInstantiate(Peer& peer, msg::Instantiate& request);
  void HandleDestroy(Peer& peer, int32_t viewId);
  void HandleRpc(Peer& peer, const RelayedCall& request);
  void HandleStream(Peer& peer, std::vector<RelayedEntry>& entries);
  void HandleRequestOwnership(Peer& peer, const msg::RequestOwnership& request);
  void HandleTransferOwnership(Peer& peer, const msg::TransferOwnership& request);
  int32_t OwnerOf(const Room& room, int32_t viewId) const;
  int32_t ControllerOf(const Room& room, int32_t viewId) const;
  void SetOwner(Room& room, int32_t viewId, int32_t owner);
  void ControlChanged(Room& room);
  void RemoveObject(Room& room, int32_t rootViewId);
  void CleanUpAfter(Room& room, int32_t actor);
  void Unbuffer(Room& room, const Cached& call);

  // sending
  template <class M>
  void SendTo(PeerId peer, const M& message);
  void SendBytesTo(PeerId peer, const Bytes& bytes);
  void SendBytesTo(Peer& peer, const Bytes& bytes);
  void SendCatchUp(Peer& peer);
  void PaceCatchUps();
  template <class M>
  void SendToRoom(const Room& room, const M& message, int32_t exceptActor = kRoomActor);
  void SendBytesToRoom(const Room& room, const Bytes& bytes, int32_t exceptActor,
                       Delivery delivery = Delivery::Reliable);
  RoomPlayer* FindPlayer(Room& room, int32_t actor);
  const RoomPlayer* FindPlayer(const Room& room, int32_t actor) const;
  uint32_t NowMs() const;
  std::string Who(const Peer& peer) const;
  void DescribeToTransport(const Peer& peer);

  ServerTransport& transport_;
  ServerSettings settings_;
  core::Logger& log_;
  double now_ = 0;
  double lastStatsAt_ = -1e9;
  bool statsChanged_ = true;
  std::unordered_map<PeerId, std::unique_ptr<Peer>> peers_;
  std::map<std::string, std::unique_ptr<Room>> rooms_;
  // Rooms whose list entry changed since the last tick, with their last entry
  // (kept for rooms that were removed).
  std::map<std::string, RoomInfo> listChanges_;
  std::vector<ServerTransportEvent> events_;
  size_t pendingTotal_ = 0;
  std::unordered_map<std::string, size_t> pendingByHost_;
  std::set<PeerId> catchingUp_;  // peers with a cache still to send
  std::unordered_map<std::string, PeerId> byPlayerId_;  // greeted peers with a player id
  // Players away from their room, by player id: the record of the lost
  // connection, still the room's player (its peer id is no longer in use).
  std::map<std::string, std::unique_ptr<Peer>> kept_;
  // Peers in a room with counted requests not yet acknowledged, and when next.
  std::set<PeerId> unacknowledged_;
  double nextAcknowledgement_ = 0;
  // Scratch of the relay path, kept so relaying allocates nothing per message.
  std::vector<RelayedEntry> relayEntries_;
  Bytes relayBytes_;
  std::vector<PeerId> sendTo_;
  uint64_t controlEpochs_ = 0;  // the last control epoch given to a room
};

}  // namespace platform::net
