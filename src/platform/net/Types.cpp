/*
 * Turns disconnect causes and room errors into fixed text, and keeps authentication parameters as
 * a list scanned from the front, so that adding and looking up both settle on the first entry with
 * a key.
 */
#include "platform/net/Types.h"

namespace platform::net {

const char* DisconnectCauseName(DisconnectCause cause) {
  switch (cause) {
    case DisconnectCause::None: return "none";
    case DisconnectCause::ClientDisconnect: return "disconnected by the client";
    case DisconnectCause::ConnectFailed: return "connection failed";
    case DisconnectCause::ConnectionLost: return "connection lost";
    case DisconnectCause::VersionMismatch: return "version mismatch";
    case DisconnectCause::AuthenticationFailed: return "authentication failed";
    case DisconnectCause::ServerFull: return "server full";
    case DisconnectCause::ClosedByMaster: return "closed by the master client";
    case DisconnectCause::ProtocolError: return "protocol error";
    case DisconnectCause::ServerShutdown: return "server shut down";
    case DisconnectCause::Replaced: return "replaced by a newer connection of the same player";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; without a
  // default case, compilers can warn about an unhandled enumerator.
  return "unknown";
}

const char* RoomErrorName(RoomError error) {
  switch (error) {
    case RoomError::None: return "none";
    case RoomError::NameTaken: return "a room of that name exists";
    case RoomError::RoomFull: return "the room is full";
    case RoomError::RoomClosed: return "the room is closed";
    case RoomError::UnknownRoom: return "no room of that name";
    case RoomError::TooManyRooms: return "the server holds no more rooms";
    case RoomError::InvalidRequest: return "invalid request";
  }
  return "unknown";
}

void AuthValues::AddParameter(std::string key, std::string value) {
  for (auto& [k, v] : parameters)
    if (k == key) {
      // Replaced in place, so the key keeps its position: adding a, b, then a again leaves a, b.
      v = std::move(value);
      return;
    }
  parameters.emplace_back(std::move(key), std::move(value));
}

const std::string& AuthValues::Parameter(std::string_view key) const {
  // Static, because the returned reference must outlive the call.
  static const std::string kEmpty;
  for (const auto& [k, v] : parameters)
    if (k == key) return v;
  // A missing key thus looks the same as one stored with an empty value.
  return kEmpty;
}

}  // namespace platform::net
