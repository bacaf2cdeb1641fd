/*
 * Turns network messages into bytes and back. Each Write here has a Read taking the same fields in
 * the same order; the bytes carry no field names, so the two must change together. Reads stop at
 * the first field that fails. For relaying, ReadRelayedCall and ReadRelayedStream check a request
 * but keep its argument and value lists as slices of the original bytes, which WriteRpcEvent and
 * WriteStreamEvent copy into the outgoing event. Canonicalize instead decodes a whole message of a
 * known opcode and encodes it again.
 */
#include "platform/net/Protocol.h"

namespace platform::net {

// Doubles as the test for a known opcode: PeekOp refuses a byte for which this returns null. A new
// Op therefore needs a case here as well as one in Canonicalize, or its messages are turned away
// as unknown.
const char* OpName(Op op) {
  switch (op) {
    case Op::Hello: return "Hello";
    case Op::JoinLobby: return "JoinLobby";
    case Op::LeaveLobby: return "LeaveLobby";
    case Op::CreateRoom: return "CreateRoom";
    case Op::JoinRoom: return "JoinRoom";
    case Op::LeaveRoom: return "LeaveRoom";
    case Op::SetNickname: return "SetNickname";
    case Op::SetRoomProperties: return "SetRoomProperties";
    case Op::SetRoomFlags: return "SetRoomFlags";
    case Op::SetPlayerProperties: return "SetPlayerProperties";
    case Op::SetMaster: return "SetMaster";
    case Op::CloseConnection: return "CloseConnection";
    case Op::Instantiate: return "Instantiate";
    case Op::Destroy: return "Destroy";
    case Op::Rpc: return "Rpc";
    case Op::Stream: return "Stream";
    case Op::RequestOwnership: return "RequestOwnership";
    case Op::TransferOwnership: return "TransferOwnership";
    case Op::RejoinRoom: return "RejoinRoom";
    case Op::EventsReceived: return "EventsReceived";
    case Op::Welcome: return "Welcome";
    case Op::Disconnect: return "Disconnect";
    case Op::LobbyJoined: return "LobbyJoined";
    case Op::LobbyLeft: return "LobbyLeft";
    case Op::RoomList: return "RoomList";
    case Op::AppStats: return "AppStats";
    case Op::RoomJoined: return "RoomJoined";
    case Op::RoomRefused: return "RoomRefused";
    case Op::RoomLeft: return "RoomLeft";
    case Op::PlayerJoined: return "PlayerJoined";
    case Op::PlayerLeft: return "PlayerLeft";
    case Op::MasterChanged: return "MasterChanged";
    case Op::RoomPropertiesChanged: return "RoomPropertiesChanged";
    case Op::RoomFlagsChanged: return "RoomFlagsChanged";
    case Op::PlayerPropertiesChanged: return "PlayerPropertiesChanged";
    case Op::NicknameChanged: return "NicknameChanged";
    case Op::Instantiated: return "Instantiated";
    case Op::Destroyed: return "Destroyed";
    case Op::RpcEvent: return "RpcEvent";
    case Op::StreamEvent: return "StreamEvent";
    case Op::OwnershipRequested: return "OwnershipRequested";
    case Op::OwnershipChanged: return "OwnershipChanged";
    case Op::OwnershipRefused: return "OwnershipRefused";
    case Op::RoomRejoined: return "RoomRejoined";
    case Op::PlayerActivity: return "PlayerActivity";
    case Op::RequestsHandled: return "RequestsHandled";
  }
  return nullptr;
}

// Looks at the first byte alone, so a true result says nothing about the fields behind it. On
// false, for an empty message or an unknown opcode, op keeps its old value.
bool PeekOp(std::span<const uint8_t> message, Op& op) {
  if (message.empty() || !OpName(static_cast<Op>(message[0]))) return false;
  op = static_cast<Op>(message[0]);
  return true;
}

namespace {

// Reads an enum sent as one byte. Only the upper bound is checked, so the enumerators must run
// from zero to `last` without gaps. With `last` at 2, byte 2 is accepted and byte 3 fails as "bad"
// plus `what`. Callers name the highest enumerator themselves; when one is added after it, each of
// those calls has to name the new one or readers will refuse it.
template <class E>
bool ReadEnum(ByteReader& r, E& out, E last, const char* what) {
  uint8_t v;
  if (!r.U8(v)) return false;
  if (v > static_cast<uint8_t>(last)) return r.Fail(std::string("bad ") + what);
  out = static_cast<E>(v);
  return true;
}

// Sends one byte, so an enumerator above 255 would lose its high bits.
template <class E>
void WriteEnum(ByteWriter& w, E v) {
  w.U8(static_cast<uint8_t>(v));
}

// Each view id is written relative to the one before it, starting from 0: ids 1001, 1002 and 1005
// go out as the differences 1001, 1 and 3. An entry can therefore not be dropped from or moved
// within the encoded bytes without rewriting the ids after it.
void WriteEntries(ByteWriter& w, const std::vector<msg::StreamEntry>& entries) {
  w.VarU32(static_cast<uint32_t>(entries.size()));
  int32_t previous = 0;
  for (const auto& e : entries) {
    msg::WriteStreamViewId(w, e.viewId, previous);
    w.List(e.values);
  }
}

bool ReadEntries(ByteReader& r, std::vector<msg::StreamEntry>& entries) {
  uint32_t n;
  // An entry is at least a view id and an empty list.
  if (!r.Count(n, 2)) return false;
  // The count comes from the message, so Count has to accept it before memory is set aside for
  // that many entries.
  entries.resize(n);
  // Must start from the same 0 as in WriteEntries, or each id after it would be shifted.
  int32_t previous = 0;
  for (auto& e : entries)
    if (!msg::ReadStreamViewId(r, e.viewId, previous) || !r.List(e.values)) return false;
  return true;
}

// Shared by CreateRoom and RoomJoined, so a change to this layout changes both messages.
void WriteOptions(ByteWriter& w, const RoomOptions& o) {
  w.U8(o.maxPlayers);
  w.Bool(o.isOpen);
  w.Bool(o.isVisible);
  w.Bool(o.cleanupCacheOnLeave);
  w.Dict(o.customProperties);
  w.StringList(o.propertiesListedInLobby);
}

bool ReadOptions(ByteReader& r, RoomOptions& o) {
  return r.U8(o.maxPlayers) && r.Bool(o.isOpen) && r.Bool(o.isVisible) &&
         r.Bool(o.cleanupCacheOnLeave) && r.Dict(o.customProperties) &&
         r.StringList(o.propertiesListedInLobby);
}

}  // namespace

namespace msg {

// RoomJoined counts on a record taking at least three bytes, one for each of these fields; see its
// Read.
void PlayerRecord::Write(ByteWriter& w) const {
  w.I32(actorNumber);
  w.String(nickname);
  w.Dict(properties);
}
bool PlayerRecord::Read(ByteReader& r) {
  return r.I32(actorNumber) && r.String(nickname) && r.Dict(properties);
}

void Instantiation::Write(ByteWriter& w) const {
  w.String(templateName);
  w.Vector3(position);
  w.Quaternion(rotation);
  w.U8(group);
  w.Bool(roomObject);
  w.VarU32(static_cast<uint32_t>(viewIds.size()));
  // Ids and ownership options are two parallel vectors, written here as pairs. The ids set the
  // count: with three ids and one option, the second and third ids go out with option 0, and
  // options beyond the last id are not sent.
  for (size_t i = 0; i < viewIds.size(); ++i) {
    w.I32(viewIds[i]);
    w.U8(i < ownership.size() ? ownership[i] : 0);
  }
  w.Value(data);
}
bool Instantiation::Read(ByteReader& r) {
  if (!r.String(templateName) || !r.Vector3(position) || !r.Quaternion(rotation) || !r.U8(group) ||
      !r.Bool(roomObject))
    return false;
  uint32_t n;
  // The least a pair can take is two bytes, one for the id and one for the option.
  if (!r.Count(n, 2)) return false;
  // An instantiation has to name at least one view; an empty id list is refused even though it
  // decodes.
  if (n == 0) return r.Fail("instantiation without views");
  viewIds.resize(n);
  ownership.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    // Read as the enum first so that ReadEnum checks its range, then stored as a byte. After a
    // successful read both vectors have the same length.
    OwnershipOption option;
    if (!r.I32(viewIds[i]) || !ReadEnum(r, option, OwnershipOption::Request, "ownership option"))
      return false;
    ownership[i] = static_cast<uint8_t>(option);
  }
  if (!r.Value(data)) return false;
  // Null stands for no data and passes. A bare value such as a number or a string is refused,
  // since the data is handed on as a list.
  if (!data.IsNull() && !data.Is<core::VariantList>()) return r.Fail("instantiation data is not a list");
  return true;
}

void Hello::Write(ByteWriter& w) const {
  w.VarU32(protocol);
  w.String(appVersion);
  w.String(nickname);
  WriteEnum(w, auth.type);
  // The parameters go out as a count and then key and value pairs in their stored order; a
  // repeated key is sent as often as it occurs.
  w.VarU32(static_cast<uint32_t>(auth.parameters.size()));
  for (const auto& [k, v] : auth.parameters) {
    w.String(k);
    w.String(v);
  }
}
bool Hello::Read(ByteReader& r) {
  if (!r.VarU32(protocol) || !r.String(appVersion) || !r.String(nickname) ||
      !ReadEnum(r, auth.type, AuthType::Custom, "authentication type"))
    return false;
  uint32_t n;
  // A pair is two strings of at least one byte each, hence 2.
  if (!r.Count(n, 2)) return false;
  auth.parameters.resize(n);
  for (auto& [k, v] : auth.parameters)
    if (!r.String(k) || !r.String(v)) return false;
  return true;
}

void CreateRoom::Write(ByteWriter& w) const {
  w.String(name);
  WriteOptions(w, options);
}
bool CreateRoom::Read(ByteReader& r) { return r.String(name) && ReadOptions(r, options); }

// All four flags are sent whatever the two change flags say, so the layout stays fixed and the
// reader needs no branches.
void SetRoomFlags::Write(ByteWriter& w) const {
  w.Bool(changeOpen);
  w.Bool(isOpen);
  w.Bool(changeVisible);
  w.Bool(isVisible);
}
bool SetRoomFlags::Read(ByteReader& r) {
  return r.Bool(changeOpen) && r.Bool(isOpen) && r.Bool(changeVisible) && r.Bool(isVisible);
}

// ReadRelayedCall reads this same layout by hand, so a field added or moved here must be changed
// there too. The arguments come last, which lets it take them as one slice running to the end of
// the request.
void Rpc::Write(ByteWriter& w) const {
  w.I32(viewId);
  w.String(method);
  WriteEnum(w, target);
  w.I32(targetActor);
  w.List(args);
}
bool Rpc::Read(ByteReader& r) {
  return r.I32(viewId) && r.String(method) && ReadEnum(r, target, RpcTarget::OthersBuffered, "call target") &&
         r.I32(targetActor) && r.List(args);
}

// The body is nothing but the entry list. ReadRelayedStream parses it separately and has to follow
// any change to WriteEntries.
void Stream::Write(ByteWriter& w) const { WriteEntries(w, entries); }
bool Stream::Read(ByteReader& r) { return ReadEntries(r, entries); }

void RequestOwnership::Write(ByteWriter& w) const {
  w.I32(viewId);
  WriteEnum(w, option);
}
bool RequestOwnership::Read(ByteReader& r) {
  return r.I32(viewId) && ReadEnum(r, option, OwnershipOption::Request, "ownership option");
}

void TransferOwnership::Write(ByteWriter& w) const {
  w.I32(viewId);
  w.I32(newOwner);
}
bool TransferOwnership::Read(ByteReader& r) { return r.I32(viewId) && r.I32(newOwner); }

void Disconnect::Write(ByteWriter& w) const {
  WriteEnum(w, cause);
  w.String(message);
}
// Replaced is named as the highest cause; a cause added after it would be refused until the bound
// here is moved.
bool Disconnect::Read(ByteReader& r) {
  return ReadEnum(r, cause, DisconnectCause::Replaced, "disconnect cause") && r.String(message);
}

void RoomList::Write(ByteWriter& w) const {
  w.VarU32(static_cast<uint32_t>(rooms.size()));
  for (const auto& room : rooms) {
    w.String(room.name);
    w.I32(room.playerCount);
    w.I32(room.maxPlayers);
    w.Bool(room.isOpen);
    w.Bool(room.isVisible);
    w.Bool(room.removedFromList);
    w.Dict(room.customProperties);
  }
}
bool RoomList::Read(ByteReader& r) {
  uint32_t n;
  // A room has seven fields of at least one byte each. The number must not be more than the true
  // minimum, or a short valid list could be refused; lower it when a field is taken out.
  if (!r.Count(n, 7)) return false;
  rooms.resize(n);
  for (auto& room : rooms)
    if (!r.String(room.name) || !r.I32(room.playerCount) || !r.I32(room.maxPlayers) ||
        !r.Bool(room.isOpen) || !r.Bool(room.isVisible) || !r.Bool(room.removedFromList) ||
        !r.Dict(room.customProperties))
      return false;
  return true;
}

void AppStats::Write(ByteWriter& w) const {
  w.I32(players);
  w.I32(rooms);
}
bool AppStats::Read(ByteReader& r) { return r.I32(players) && r.I32(rooms); }

void RoomJoined::Write(ByteWriter& w) const {
  w.Bool(created);
  w.String(name);
  w.I32(localActor);
  w.I32(masterActor);
  WriteOptions(w, options);
  w.VarU32(static_cast<uint32_t>(players.size()));
  for (const auto& p : players) p.Write(w);
}
bool RoomJoined::Read(ByteReader& r) {
  if (!r.Bool(created) || !r.String(name) || !r.I32(localActor) || !r.I32(masterActor) ||
      !ReadOptions(r, options))
    return false;
  uint32_t n;
  // Three bytes are the least a PlayerRecord takes: actor number, empty nickname and empty
  // properties.
  if (!r.Count(n, 3)) return false;
  players.resize(n);
  for (auto& p : players)
    if (!p.Read(r)) return false;
  return true;
}

void RoomRefused::Write(ByteWriter& w) const {
  w.Bool(create);
  WriteEnum(w, error);
  w.String(message);
}
// InvalidRequest is the bound for the error code, so it has to stay the highest RoomError or be
// replaced here.
bool RoomRefused::Read(ByteReader& r) {
  return r.Bool(create) && ReadEnum(r, error, RoomError::InvalidRequest, "room error") && r.String(message);
}

// Carries the master's actor number along with the departure, so the receiver learns both from one
// message.
void PlayerLeft::Write(ByteWriter& w) const {
  w.I32(actorNumber);
  w.I32(masterActor);
}
bool PlayerLeft::Read(ByteReader& r) { return r.I32(actorNumber) && r.I32(masterActor); }

void RoomPropertiesChanged::Write(ByteWriter& w) const {
  w.I32(sender);
  w.Dict(changes);
}
bool RoomPropertiesChanged::Read(ByteReader& r) { return r.I32(sender) && r.Dict(changes); }

void RoomFlagsChanged::Write(ByteWriter& w) const {
  w.Bool(isOpen);
  w.Bool(isVisible);
}
bool RoomFlagsChanged::Read(ByteReader& r) { return r.Bool(isOpen) && r.Bool(isVisible); }

void PlayerPropertiesChanged::Write(ByteWriter& w) const {
  w.I32(actorNumber);
  w.Dict(changes);
}
bool PlayerPropertiesChanged::Read(ByteReader& r) { return r.I32(actorNumber) && r.Dict(changes); }

void NicknameChanged::Write(ByteWriter& w) const {
  w.I32(actorNumber);
  w.String(nickname);
}
bool NicknameChanged::Read(ByteReader& r) { return r.I32(actorNumber) && r.String(nickname); }

// The creator is put in front of a complete Instantiation, so its checks hold here too: at least
// one view, and data that is null or a list.
void Instantiated::Write(ByteWriter& w) const {
  w.I32(creator);
  what.Write(w);
}
bool Instantiated::Read(ByteReader& r) { return r.I32(creator) && what.Read(r); }

void Destroyed::Write(ByteWriter& w) const {
  w.I32(sender);
  w.I32(viewId);
}
bool Destroyed::Read(ByteReader& r) { return r.I32(sender) && r.I32(viewId); }

// WriteRpcEvent produces these same fields from a relayed call without building this struct; the
// two must stay byte for byte alike. The call's target and target actor are not part of the event.
void RpcEvent::Write(ByteWriter& w) const {
  w.I32(sender);
  w.VarU32(serverTimeMs);
  w.I32(viewId);
  w.String(method);
  w.List(args);
}
bool RpcEvent::Read(ByteReader& r) {
  return r.I32(sender) && r.VarU32(serverTimeMs) && r.I32(viewId) && r.String(method) && r.List(args);
}

// WriteStreamEvent writes this layout as well, from slices instead of decoded values, so both have
// to change together.
void StreamEvent::Write(ByteWriter& w) const {
  w.I32(sender);
  w.VarU32(serverTimeMs);
  WriteEntries(w, entries);
}
bool StreamEvent::Read(ByteReader& r) {
  return r.I32(sender) && r.VarU32(serverTimeMs) && ReadEntries(r, entries);
}

void OwnershipRequested::Write(ByteWriter& w) const {
  w.I32(viewId);
  w.I32(requester);
}
bool OwnershipRequested::Read(ByteReader& r) { return r.I32(viewId) && r.I32(requester); }

void OwnershipChanged::Write(ByteWriter& w) const {
  w.I32(viewId);
  w.I32(owner);
  w.I32(previousOwner);
}
bool OwnershipChanged::Read(ByteReader& r) {
  return r.I32(viewId) && r.I32(owner) && r.I32(previousOwner);
}

}  // namespace msg
namespace {

// Reads the opcode and checks it is `op`; the first step of every relayed read.
bool ReadOp(ByteReader& r, Op op, std::string& error) {
  uint8_t byte = 0;
  if (!r.U8(byte)) {
    error = r.error();
    return false;
  }
  if (byte != static_cast<uint8_t>(op)) {
    error = "unexpected opcode";
    return false;
  }
  return true;
}

// Last step of a relayed read. The end is checked only when the fields were read, and bytes left
// over after them make the request fail. The error is the reader's own if it has one; "malformed
// fields" covers a read that failed without it. On success error is left untouched.
bool Finish(ByteReader& r, bool read, std::string& error) {
  if (read && r.ExpectEnd()) return true;
  error = r.ok() ? "malformed fields" : r.error();
  return false;
}

}  // namespace

// Decodes the fields needed to route the call and steps over the arguments without building
// values. out.args points into `request`, so those bytes must stay alive and unchanged for as long
// as `out` is used. On false, `out` may be partly filled and must not be used.
bool ReadRelayedCall(std::span<const uint8_t> request, RelayedCall& out, std::string& error, DecodeLimits limits) {
  ByteReader r(request, limits);
  if (!ReadOp(r, Op::Rpc, error)) return false;
  bool read = r.I32(out.viewId) && r.String(out.method) &&
              ReadEnum(r, out.target, RpcTarget::OthersBuffered, "call target") && r.I32(out.targetActor);
  // Taken before the list is skipped, so the slice covers the whole encoded list. If it starts at
  // byte 12 and the skip ends at byte 20, args is the 8 bytes from 12.
  size_t argsAt = r.position();
  read = read && r.SkipList();
  if (read) out.args = request.subspan(argsAt, r.position() - argsAt);
  return Finish(r, read, error);
}

// As with a relayed call, the values of each entry are slices of `request` and last only as long
// as its bytes. Ids are decoded to full numbers, which lets the caller judge entries one by one
// and leave some out before passing the rest to WriteStreamEvent.
bool ReadRelayedStream(std::span<const uint8_t> request, std::vector<RelayedEntry>& out, std::string& error,
                       DecodeLimits limits) {
  ByteReader r(request, limits);
  if (!ReadOp(r, Op::Stream, error)) return false;
  // Comes after the opcode check, so a message of another type leaves the old contents in place.
  // When a later entry fails, the ones before it remain; the result counts only on true.
  out.clear();
  uint32_t n = 0;
  // An entry is at least a view id and an empty list.
  bool read = r.Count(n, 2);
  int32_t previous = 0;
  // `read` is part of the loop condition: the first bad entry ends the loop, and Finish then
  // reports it.
  for (uint32_t i = 0; read && i < n; ++i) {
    RelayedEntry entry;
    read = msg::ReadStreamViewId(r, entry.viewId, previous);
    const size_t at = r.position();
    read = read && r.SkipList();
    entry.values = request.subspan(at, r.position() - at);
    if (read) out.push_back(entry);
  }
  return Finish(r, read, error);
}

// Replaces the contents of `out`. It must not be the buffer the request was read from, because
// clearing it would pull the bytes away from under call.args.
void WriteRpcEvent(Bytes& out, int32_t sender, uint32_t serverTimeMs, const RelayedCall& call) {
  out.clear();
  ByteWriter w(out);
  w.U8(static_cast<uint8_t>(Op::RpcEvent));
  w.I32(sender);
  w.VarU32(serverTimeMs);
  w.I32(call.viewId);
  w.String(call.method);
  // Copied as they arrived, with no second encoding. This works because Rpc and RpcEvent both
  // write their arguments with List and both place them last.
  w.Raw(call.args);
}

// Replaces the contents of `out`, which must not be the buffer the entries' values point into.
// `entries` may be fewer than the request held, and the count written is that of the entries
// given.
void WriteStreamEvent(Bytes& out, int32_t sender, uint32_t serverTimeMs, std::span<const RelayedEntry> entries) {
  out.clear();
  ByteWriter w(out);
  w.U8(static_cast<uint8_t>(Op::StreamEvent));
  w.I32(sender);
  w.VarU32(serverTimeMs);
  w.VarU32(static_cast<uint32_t>(entries.size()));
  // The ids are written again: an entry the server refused leaves a gap the
  // next one's difference must cross.
  int32_t previous = 0;
  // If ids 1001, 1002 and 1005 arrived as the differences 1001, 1 and 3 and 1002 was left out,
  // 1005 must now go out as 4. The values don't depend on their neighbours and are copied
  // unchanged.
  for (const auto& e : entries) {
    msg::WriteStreamViewId(w, e.viewId, previous);
    w.Raw(e.values);
  }
}

namespace {
// Builds the output from the decoded fields alone, so it depends on their values and not on how
// the input encoded them. `out` is assigned only after the decode succeeded and otherwise keeps
// its contents.
template <class M>
bool Recode(std::span<const uint8_t> message, Bytes& out, std::string& error, DecodeLimits limits) {
  M decoded;
  if (!Decode(message, decoded, error, limits)) return false;
  out = Encode(decoded);
  return true;
}
}  // namespace

// Picks the message type from the opcode, since Recode needs it at compile time. Unlike the
// relayed reads, this decodes each argument and value list in full. On false `out` is unchanged
// and `error` says why.
bool Canonicalize(std::span<const uint8_t> m, Bytes& out, std::string& error, DecodeLimits l) {
  Op op;
  if (!PeekOp(m, op)) {
    error = "unknown message type";
    return false;
  }
  switch (op) {
    case Op::Hello: return Recode<msg::Hello>(m, out, error, l);
    case Op::JoinLobby: return Recode<msg::JoinLobby>(m, out, error, l);
    case Op::LeaveLobby: return Recode<msg::LeaveLobby>(m, out, error, l);
    case Op::CreateRoom: return Recode<msg::CreateRoom>(m, out, error, l);
    case Op::JoinRoom: return Recode<msg::JoinRoom>(m, out, error, l);
    case Op::LeaveRoom: return Recode<msg::LeaveRoom>(m, out, error, l);
    case Op::SetNickname: return Recode<msg::SetNickname>(m, out, error, l);
    case Op::SetRoomProperties: return Recode<msg::SetRoomProperties>(m, out, error, l);
    case Op::SetRoomFlags: return Recode<msg::SetRoomFlags>(m, out, error, l);
    case Op::SetPlayerProperties: return Recode<msg::SetPlayerProperties>(m, out, error, l);
    case Op::SetMaster: return Recode<msg::SetMaster>(m, out, error, l);
    case Op::CloseConnection: return Recode<msg::CloseConnection>(m, out, error, l);
    case Op::Instantiate: return Recode<msg::Instantiate>(m, out, error, l);
    case Op::Destroy: return Recode<msg::Destroy>(m, out, error, l);
    case Op::Rpc: return Recode<msg::Rpc>(m, out, error, l);
    case Op::Stream: return Recode<msg::Stream>(m, out, error, l);
    case Op::RequestOwnership: return Recode<msg::RequestOwnership>(m, out, error, l);
    case Op::TransferOwnership: return Recode<msg::TransferOwnership>(m, out, error, l);
    case Op::RejoinRoom: return Recode<msg::RejoinRoom>(m, out, error, l);
    case Op::EventsReceived: return Recode<msg::EventsReceived>(m, out, error, l);
    case Op::Welcome: return Recode<msg::Welcome>(m, out, error, l);
    case Op::Disconnect: return Recode<msg::Disconnect>(m, out, error, l);
    case Op::LobbyJoined: return Recode<msg::LobbyJoined>(m, out, error, l);
    case Op::LobbyLeft: return Recode<msg::LobbyLeft>(m, out, error, l);
    case Op::RoomList: return Recode<msg::RoomList>(m, out, error, l);
    case Op::AppStats: return Recode<msg::AppStats>(m, out, error, l);
    case Op::RoomJoined: return Recode<msg::RoomJoined>(m, out, error, l);
    case Op::RoomRefused: return Recode<msg::RoomRefused>(m, out, error, l);
    case Op::RoomLeft: return Recode<msg::RoomLeft>(m, out, error, l);
    case Op::PlayerJoined: return Recode<msg::PlayerJoined>(m, out, error, l);
    case Op::PlayerLeft: return Recode<msg::PlayerLeft>(m, out, error, l);
    case Op::MasterChanged: return Recode<msg::MasterChanged>(m, out, error, l);
    case Op::RoomPropertiesChanged: return Recode<msg::RoomPropertiesChanged>(m, out, error, l);
    case Op::RoomFlagsChanged: return Recode<msg::RoomFlagsChanged>(m, out, error, l);
    case Op::PlayerPropertiesChanged: return Recode<msg::PlayerPropertiesChanged>(m, out, error, l);
    case Op::NicknameChanged: return Recode<msg::NicknameChanged>(m, out, error, l);
    case Op::Instantiated: return Recode<msg::Instantiated>(m, out, error, l);
    case Op::Destroyed: return Recode<msg::Destroyed>(m, out, error, l);
    case Op::RpcEvent: return Recode<msg::RpcEvent>(m, out, error, l);
    case Op::StreamEvent: return Recode<msg::StreamEvent>(m, out, error, l);
    case Op::OwnershipRequested: return Recode<msg::OwnershipRequested>(m, out, error, l);
    case Op::OwnershipChanged: return Recode<msg::OwnershipChanged>(m, out, error, l);
    case Op::OwnershipRefused: return Recode<msg::OwnershipRefused>(m, out, error, l);
    case Op::RoomRejoined: return Recode<msg::RoomRejoined>(m, out, error, l);
    case Op::PlayerActivity: return Recode<msg::PlayerActivity>(m, out, error, l);
    case Op::RequestsHandled: return Recode<msg::RequestsHandled>(m, out, error, l);
  }
  // Reached only if OpName knows an opcode that has no case above; PeekOp has already turned away
  // the rest.
  error = "unknown message type";
  return false;
}

}  // namespace platform::net
