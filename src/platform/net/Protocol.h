// The messages between a networking client and the server. Every message is
// one opcode byte followed by its fields in the typed encoding of Codec.h.
// Transports carry whole messages; they know nothing of their contents.
//
// Requests (client to server) have opcodes below 64, events (server to
// client) from 64 up. Decoding is strict: unknown opcodes, bad fields and
// trailing bytes are all malformed messages.
//
// Contents: opcodes | shared parts | requests | events | encode and decode
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Variant.h"
#include "platform/net/Codec.h"
#include "platform/net/Types.h"

namespace platform::net {

// Raised whenever the meaning of a message changes; the server refuses others.
inline constexpr uint32_t kProtocolVersion = 4;

enum class Op : uint8_t {
  // requests
  Hello = 1,
  JoinLobby,
  LeaveLobby,
  CreateRoom,
  JoinRoom,
  LeaveRoom,
  SetNickname,
  SetRoomProperties,
  SetRoomFlags,
  SetPlayerProperties,
  SetMaster,
  CloseConnection,
  Instantiate,
  Destroy,
  Rpc,
  Stream,
  RequestOwnership,
  TransferOwnership,
  RejoinRoom,
  EventsReceived,
  // events
  Welcome = 64,
  Disconnect,
  LobbyJoined,
  LobbyLeft,
  RoomList,
  AppStats,
  RoomJoined,
  RoomRefused,
  RoomLeft,
  PlayerJoined,
  PlayerLeft,
  MasterChanged,
  RoomPropertiesChanged,
  RoomFlagsChanged,
  PlayerPropertiesChanged,
  NicknameChanged,
  Instantiated,
  Destroyed,
  RpcEvent,
  StreamEvent,
  OwnershipRequested,
  OwnershipChanged,
  OwnershipRefused,
  RoomRejoined,
  PlayerActivity,
  RequestsHandled,
};

const char* OpName(Op op);

// The requests both ends count on a connection, in the order they were sent:
// every reliable request but the greeting, the way back into a room and the
// acknowledgements. The server acknowledges by this count, and a client back in
// its room sends again what the count says the server never handled.
constexpr bool IsCountedRequest(Op op) {
  return op < Op::Welcome && op != Op::Hello && op != Op::Stream && op != Op::RejoinRoom &&
         op != Op::EventsReceived;
}

// The other way: the events both ends count while the client is in a room,
// from the one that put it there (RoomJoined or RoomRejoined, counted as 0):
// every event but the streams, which are not reliable. The client acknowledges
// by this count, and back in its room is sent again what it never received.
constexpr bool IsCountedEvent(Op op) { return op >= Op::Welcome && op != Op::StreamEvent; }

namespace msg {

// --- shared parts -------------------------------------------------------------------

struct PlayerRecord {
  int32_t actorNumber = 0;
  std::string nickname;
  core::VariantDict properties;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

// A network instantiation: the template, its pose, the ids of the views in the
// template's hierarchy (depth first) with their ownership options, and the
// caller's instantiation data (null or a list).
struct Instantiation {
  std::string templateName;
  core::Vector3 position;
  core::Quaternion rotation;
  uint8_t group = 0;
  bool roomObject = false;
  std::vector<int32_t> viewIds;
  std::vector<uint8_t> ownership;  // OwnershipOption per view id
  core::Variant data;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

// In a stream each entry's view id goes as its difference from the entry
// before (the first one's from 0), wrapping around as 32-bit numbers do: a
// client sends its views in order, so an id takes a byte where it took three.
struct StreamEntry {
  int32_t viewId = 0;
  core::VariantList values;
};
inline void WriteStreamViewId(ByteWriter& w, int32_t id, int32_t& previous) {
  w.I32(static_cast<int32_t>(static_cast<uint32_t>(id) - static_cast<uint32_t>(previous)));
  previous = id;
}
inline bool ReadStreamViewId(ByteReader& r, int32_t& id, int32_t& previous) {
  int32_t difference = 0;
  if (!r.I32(difference)) return false;
  id = static_cast<int32_t>(static_cast<uint32_t>(previous) + static_cast<uint32_t>(difference));
  previous = id;
  return true;
}

// --- requests -----------------------------------------------------------------------

struct Hello {
  static constexpr Op op = Op::Hello;
  uint32_t protocol = kProtocolVersion;
  std::string appVersion;
  std::string nickname;
  AuthValues auth;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct Empty {
  void Write(ByteWriter&) const {}
  bool Read(ByteReader&) { return true; }
};
struct JoinLobby : Empty { static constexpr Op op = Op::JoinLobby; };
struct LeaveLobby : Empty { static constexpr Op op = Op::LeaveLobby; };
struct LeaveRoom : Empty { static constexpr Op op = Op::LeaveRoom; };

struct CreateRoom {
  static constexpr Op op = Op::CreateRoom;
  std::string name;
  RoomOptions options;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct JoinRoom {
  static constexpr Op op = Op::JoinRoom;
  std::string name;
  void Write(ByteWriter& w) const { w.String(name); }
  bool Read(ByteReader& r) { return r.String(name); }
};

struct SetNickname {
  static constexpr Op op = Op::SetNickname;
  std::string nickname;
  void Write(ByteWriter& w) const { w.String(nickname); }
  bool Read(ByteReader& r) { return r.String(nickname); }
};

// A null value removes the key.
struct SetRoomProperties {
  static constexpr Op op = Op::SetRoomProperties;
  core::VariantDict changes;
  void Write(ByteWriter& w) const { w.Dict(changes); }
  bool Read(ByteReader& r) { return r.Dict(changes); }
};

// Changes only the flags marked; each request stands on its own, so two in a
// row never undo each other.
struct SetRoomFlags {
  static constexpr Op op = Op::SetRoomFlags;
  bool changeOpen = false;
  bool isOpen = true;
  bool changeVisible = false;
  bool isVisible = true;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct SetPlayerProperties {
  static constexpr Op op = Op::SetPlayerProperties;
  core::VariantDict changes;
  void Write(ByteWriter& w) const { w.Dict(changes); }
  bool Read(ByteReader& r) { return r.Dict(changes); }
};

struct SetMaster {
  static constexpr Op op = Op::SetMaster;
  int32_t actorNumber = 0;
  void Write(ByteWriter& w) const { w.I32(actorNumber); }
  bool Read(ByteReader& r) { return r.I32(actorNumber); }
};

struct CloseConnection {
  static constexpr Op op = Op::CloseConnection;
  int32_t actorNumber = 0;
  void Write(ByteWriter& w) const { w.I32(actorNumber); }
  bool Read(ByteReader& r) { return r.I32(actorNumber); }
};

struct Instantiate {
  static constexpr Op op = Op::Instantiate;
  Instantiation what;
  void Write(ByteWriter& w) const { what.Write(w); }
  bool Read(ByteReader& r) { return what.Read(r); }
};

struct Destroy {
  static constexpr Op op = Op::Destroy;
  int32_t viewId = 0;  // the first view id of the instantiation
  void Write(ByteWriter& w) const { w.I32(viewId); }
  bool Read(ByteReader& r) { return r.I32(viewId); }
};

// targetActor > 0 sends to that one player; otherwise `target` applies.
struct Rpc {
  static constexpr Op op = Op::Rpc;
  int32_t viewId = 0;
  std::string method;
  RpcTarget target = RpcTarget::All;
  int32_t targetActor = 0;
  core::VariantList args;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct Stream {
  static constexpr Op op = Op::Stream;
  std::vector<StreamEntry> entries;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct RequestOwnership {
  static constexpr Op op = Op::RequestOwnership;
  int32_t viewId = 0;
  // The option as the requester's copy has it; the server uses it only for
  // scene views, whose options it never saw, and then only to refuse a
  // "Fixed" one at once (any other goes to the view's controller to decide).
  OwnershipOption option = OwnershipOption::Fixed;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct TransferOwnership {
  static constexpr Op op = Op::TransferOwnership;
  int32_t viewId = 0;
  int32_t newOwner = 0;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

// --- events -------------------------------------------------------------------------

struct Welcome : Empty { static constexpr Op op = Op::Welcome; };

// Sent just before the server closes a connection.
struct Disconnect {
  static constexpr Op op = Op::Disconnect;
  DisconnectCause cause = DisconnectCause::None;
  std::string message;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct LobbyJoined : Empty { static constexpr Op op = Op::LobbyJoined; };
struct LobbyLeft : Empty { static constexpr Op op = Op::LobbyLeft; };

struct RoomList {
  static constexpr Op op = Op::RoomList;
  std::vector<RoomInfo> rooms;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct AppStats {
  static constexpr Op op = Op::AppStats;
  int32_t players = 0;
  int32_t rooms = 0;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct RoomJoined {
  static constexpr Op op = Op::RoomJoined;
  bool created = false;
  std::string name;
  int32_t localActor = 0;
  int32_t masterActor = 0;
  RoomOptions options;  // the room as it is now (properties included)
  std::vector<PlayerRecord> players;  // every player, the local one included
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct RoomRefused {
  static constexpr Op op = Op::RoomRefused;
  bool create = false;
  RoomError error = RoomError::None;
  std::string message;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct RoomLeft : Empty { static constexpr Op op = Op::RoomLeft; };

struct PlayerJoined {
  static constexpr Op op = Op::PlayerJoined;
  PlayerRecord player;
  void Write(ByteWriter& w) const { player.Write(w); }
  bool Read(ByteReader& r) { return player.Read(r); }
};

struct PlayerLeft {
  static constexpr Op op = Op::PlayerLeft;
  int32_t actorNumber = 0;
  int32_t masterActor = 0;  // the master client after the departure
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

// After a lost connection: back into the room the player's place is kept in,
// as the same actor (the server checks the player id of the connection).
// `eventsReceived`: how many counted events of the lost connection it got.
struct RejoinRoom {
  static constexpr Op op = Op::RejoinRoom;
  std::string name;
  int32_t actorNumber = 0;
  uint32_t eventsReceived = 0;
  void Write(ByteWriter& w) const {
    w.String(name);
    w.I32(actorNumber);
    w.VarU32(eventsReceived);
  }
  bool Read(ByteReader& r) { return r.String(name) && r.I32(actorNumber) && r.VarU32(eventsReceived); }
};

// How many counted events of this room the client has received, sent now and
// then while some arrive, so that the server keeps only what it might have to
// send again after a lost connection.
struct EventsReceived {
  static constexpr Op op = Op::EventsReceived;
  uint32_t count = 0;
  void Write(ByteWriter& w) const { w.VarU32(count); }
  bool Read(ByteReader& r) { return r.VarU32(count); }
};

// The place was still kept: what happened in the room meanwhile follows.
// `requestsHandled`: how many counted requests of the lost connection the
// server handled; the client sends the rest again, on this connection.
struct RoomRejoined {
  static constexpr Op op = Op::RoomRejoined;
  uint32_t requestsHandled = 0;
  void Write(ByteWriter& w) const { w.VarU32(requestsHandled); }
  bool Read(ByteReader& r) { return r.VarU32(requestsHandled); }
};

// How many counted requests of this connection the server has handled, sent
// now and then to a client in a room that has sent some since the last one,
// so that it keeps only what might still need sending again.
struct RequestsHandled {
  static constexpr Op op = Op::RequestsHandled;
  uint32_t count = 0;
  void Write(ByteWriter& w) const { w.VarU32(count); }
  bool Read(ByteReader& r) { return r.VarU32(count); }
};

// A player lost its connection (inactive; its place is kept for a while) or
// came back, with the master client after the change.
struct PlayerActivity {
  static constexpr Op op = Op::PlayerActivity;
  int32_t actorNumber = 0;
  bool inactive = false;
  int32_t masterActor = 0;
  void Write(ByteWriter& w) const {
    w.I32(actorNumber);
    w.Bool(inactive);
    w.I32(masterActor);
  }
  bool Read(ByteReader& r) { return r.I32(actorNumber) && r.Bool(inactive) && r.I32(masterActor); }
};

struct MasterChanged {
  static constexpr Op op = Op::MasterChanged;
  int32_t masterActor = 0;
  void Write(ByteWriter& w) const { w.I32(masterActor); }
  bool Read(ByteReader& r) { return r.I32(masterActor); }
};

struct RoomPropertiesChanged {
  static constexpr Op op = Op::RoomPropertiesChanged;
  int32_t sender = 0;
  core::VariantDict changes;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct RoomFlagsChanged {
  static constexpr Op op = Op::RoomFlagsChanged;
  bool isOpen = true;
  bool isVisible = true;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct PlayerPropertiesChanged {
  static constexpr Op op = Op::PlayerPropertiesChanged;
  int32_t actorNumber = 0;
  core::VariantDict changes;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct NicknameChanged {
  static constexpr Op op = Op::NicknameChanged;
  int32_t actorNumber = 0;
  std::string nickname;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct Instantiated {
  static constexpr Op op = Op::Instantiated;
  int32_t creator = 0;
  Instantiation what;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct Destroyed {
  static constexpr Op op = Op::Destroyed;
  int32_t sender = 0;
  int32_t viewId = 0;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct RpcEvent {
  static constexpr Op op = Op::RpcEvent;
  int32_t sender = 0;
  uint32_t serverTimeMs = 0;
  int32_t viewId = 0;
  std::string method;
  core::VariantList args;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct StreamEvent {
  static constexpr Op op = Op::StreamEvent;
  int32_t sender = 0;
  uint32_t serverTimeMs = 0;
  std::vector<StreamEntry> entries;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct OwnershipRequested {
  static constexpr Op op = Op::OwnershipRequested;
  int32_t viewId = 0;
  int32_t requester = 0;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct OwnershipChanged {
  static constexpr Op op = Op::OwnershipChanged;
  int32_t viewId = 0;
  int32_t owner = 0;
  int32_t previousOwner = 0;
  void Write(ByteWriter& w) const;
  bool Read(ByteReader& r);
};

struct OwnershipRefused {
  static constexpr Op op = Op::OwnershipRefused;
  int32_t viewId = 0;
  void Write(ByteWriter& w) const { w.I32(viewId); }
  bool Read(ByteReader& r) { return r.I32(viewId); }
};

}  // namespace msg

// --- encode and decode --------------------------------------------------------------

template <class M>
Bytes Encode(const M& message) {
  ByteWriter w;
  w.bytes().reserve(128);
  w.U8(static_cast<uint8_t>(M::op));
  message.Write(w);
  return w.Take();
}

// The opcode of a message; false for an empty message or an unknown opcode.
bool PeekOp(std::span<const uint8_t> message, Op& op);

// Decodes a whole message of type M (opcode included); false with `error` set
// when it is not exactly one well-formed M.
template <class M>
bool Decode(std::span<const uint8_t> message, M& out, std::string& error, DecodeLimits limits = {}) {
  ByteReader r(message, limits);
  uint8_t op = 0;
  if (!r.U8(op)) {
    error = r.error();
    return false;
  }
  if (op != static_cast<uint8_t>(M::op)) {
    error = "unexpected opcode";
    return false;
  }
  if (out.Read(r) && r.ExpectEnd()) return true;
  error = r.ok() ? "malformed fields" : r.error();
  return false;
}

// --- relaying ------------------------------------------------------------------------

// A remote call as the server relays it: the header fields it acts on, and the
// arguments still encoded (checked as Decode checks them, never built).
struct RelayedCall {
  int32_t viewId = 0;
  std::string method;
  RpcTarget target = RpcTarget::All;
  int32_t targetActor = 0;
  std::span<const uint8_t> args;  // the encoded argument list, inside the request
};

// One entry of a state stream as the server relays it.
struct RelayedEntry {
  int32_t viewId = 0;
  std::span<const uint8_t> values;  // the entry's values as encoded (their list), inside the request
};

// Read an Rpc or a Stream request (opcode included) with the checks and
// errors of Decode; the spans point into `request`.
bool ReadRelayedCall(std::span<const uint8_t> request, RelayedCall& out, std::string& error,
                     DecodeLimits limits = {});
bool ReadRelayedStream(std::span<const uint8_t> request, std::vector<RelayedEntry>& out, std::string& error,
                       DecodeLimits limits = {});
// Replace `out` with the event the room receives: the same bytes Encode gives
// for the RpcEvent or StreamEvent with the decoded values.
void WriteRpcEvent(Bytes& out, int32_t sender, uint32_t serverTimeMs, const RelayedCall& call);
void WriteStreamEvent(Bytes& out, int32_t sender, uint32_t serverTimeMs, std::span<const RelayedEntry> entries);

// Decodes a message of any type and encodes it again: false with `error` when
// it is malformed. Tools and the decoder's tests use it; a well-formed
// message's canonical form decodes to the same message.
bool Canonicalize(std::span<const uint8_t> message, Bytes& out, std::string& error, DecodeLimits limits = {});

}  // namespace platform::net
