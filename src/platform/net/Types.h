// Records of the networking service shared by the client, the server and the
// game: players, rooms, options, authentication values, causes and targets.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Variant.h"

namespace platform::net {

// Actor numbers: players are numbered from 1 within a room, never reused there.
// 0 is the room itself (owner of room objects and scene views); -1 is the local
// player outside any room and in offline mode.
inline constexpr int32_t kRoomActor = 0;
inline constexpr int32_t kOfflineActor = -1;

// View ids are allocated per actor so that no two clients ever pick the same
// one: actor n uses n * kViewIdsPerActor + 1 .. (n + 1) * kViewIdsPerActor - 1.
// The ids below kViewIdsPerActor belong to scene views, fixed in the scenes.
inline constexpr int32_t kViewIdsPerActor = 100000;
inline constexpr int32_t kMaxActorNumber = INT32_MAX / kViewIdsPerActor - 1;

enum class OwnershipOption : uint8_t {
  Fixed,     // the owner never changes, except by its own explicit transfer
  Takeover,  // any player's request is granted by the server at once
  Request,   // the owner is asked and decides (by transferring)
};

enum class RpcTarget : uint8_t {
  All,             // every client, this one at once
  Others,          // every other client
  Master,          // the master client (this one at once when it is the master)
  AllBuffered,     // All, and kept for players who join later
  OthersBuffered,  // Others, and kept for players who join later
};

enum class DisconnectCause : uint8_t {
  None,
  ClientDisconnect,      // Disconnect() was called
  ConnectFailed,         // no connection to the server could be made
  ConnectionLost,        // the connection broke or timed out
  VersionMismatch,       // the server runs another application or protocol version
  AuthenticationFailed,  // the server's verifier refused the authentication values
  ServerFull,            // the server takes no more clients
  ClosedByMaster,        // the room's master client closed this connection
  ProtocolError,         // a malformed, oversized or too frequent message
  ServerShutdown,
  Replaced,  // the same player connected again; the newer connection stays
};
const char* DisconnectCauseName(DisconnectCause cause);

// Why creating or joining a room was refused.
enum class RoomError : uint8_t {
  None,
  NameTaken,
  RoomFull,
  RoomClosed,
  UnknownRoom,
  TooManyRooms,
  InvalidRequest,  // e.g. a name that is too long, or not allowed in the current state
};
const char* RoomErrorName(RoomError error);

enum class AuthType : uint8_t { None, Custom };

// Authentication values sent with the connection; the server's verifier
// decides. The game uses the custom type with "username" and "token".
struct AuthValues {
  AuthType type = AuthType::Custom;
  std::vector<std::pair<std::string, std::string>> parameters;  // in insertion order

  void AddParameter(std::string key, std::string value);
  // The value of `key`, or empty.
  const std::string& Parameter(std::string_view key) const;
};

// A player of the current room, as this client knows it.
struct Player {
  int32_t actorNumber = kOfflineActor;
  std::string nickname;
  core::VariantDict customProperties;
  bool isLocal = false;
  // Lost its connection; its place in the room is kept for the grace period.
  bool isInactive = false;
};

// The options a room is created with.
struct RoomOptions {
  uint8_t maxPlayers = 0;  // 0: the server's limit
  bool isOpen = true;
  bool isVisible = true;
  core::VariantDict customProperties;
  std::vector<std::string> propertiesListedInLobby;  // keys of customProperties shown in the room list
  bool cleanupCacheOnLeave = true;  // a leaving player's objects and buffered calls go with it
};

// One room of the lobby's room list. Updates carry only the rooms that changed.
struct RoomInfo {
  std::string name;
  int32_t playerCount = 0;
  int32_t maxPlayers = 0;
  bool isOpen = true;
  bool isVisible = true;
  bool removedFromList = false;
  core::VariantDict customProperties;  // only the lobby-listed keys
};

}  // namespace platform::net
