// The networking callbacks a component can receive. Implement the ones you
// need and register with NetworkClient::AddCallbackTarget (NetworkBehaviour
// and NetworkedSingleton do it while enabled). Every callback runs on the
// engine's main thread, between frames (in the engine's BeforeFrame), in the
// order the events happened; none runs while dispatch is paused.
//
// References passed to a callback are valid during the call only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/net/Types.h"

namespace platform::net {

class NetworkView;

class NetworkCallbacks {
 public:
  virtual ~NetworkCallbacks() = default;

  // --- connection ---------------------------------------------------------------
  // Connected (and authenticated) to the master server; offline mode reports it too.
  virtual void OnMasterServerConnected() {}
  // Also after a failed connection. A client in a room gets OnRoomLeft first.
  virtual void OnDisconnected(DisconnectCause cause) {}
  // The connection was lost in a room and is being tried again; the room and
  // its objects stay. OnReconnected follows when the place in the room was
  // still kept (same actor number, what was missed handed out before it), or
  // else OnRoomLeft and OnDisconnected.
  virtual void OnReconnecting() {}
  virtual void OnReconnected() {}

  // --- lobby --------------------------------------------------------------------
  virtual void OnLobbyJoined() {}
  virtual void OnLobbyLeft() {}
  // Only the rooms that changed since the last update (the first update lists
  // every open, visible room). A room that is closed, hidden or gone comes with
  // isOpen/isVisible false or removedFromList true.
  virtual void OnRoomListChanged(const std::vector<RoomInfo>& changedRooms) {}

  // --- rooms --------------------------------------------------------------------
  // The local client created the room; OnRoomJoined follows.
  virtual void OnRoomCreated() {}
  virtual void OnRoomCreateFailed(RoomError error, const std::string& message) {}
  // For created rooms as well as joined ones.
  virtual void OnRoomJoined() {}
  virtual void OnRoomJoinFailed(RoomError error, const std::string& message) {}
  virtual void OnRoomLeft() {}

  // --- players ------------------------------------------------------------------
  virtual void OnPlayerJoined(const Player& player) {}
  // After the leaver's objects were removed (when the room cleans up) and its
  // views fell back to their creators or the room.
  virtual void OnPlayerLeft(const Player& player) {}
  virtual void OnMasterClientChanged(const Player& newMaster) {}
  // Another player lost its connection; its place (objects, ownership) is
  // kept for a while, and it either returns or leaves (OnPlayerLeft).
  virtual void OnPlayerInactive(const Player& player) {}
  virtual void OnPlayerReturned(const Player& player) {}

  // --- properties (the changed entries only; a null value means removed) --------
  virtual void OnRoomPropertiesChanged(const core::VariantDict& changed) {}
  virtual void OnPlayerPropertiesChanged(const Player& player, const core::VariantDict& changed) {}

  // --- ownership ----------------------------------------------------------------
  // A player asks for a view whose option is Request; it reaches every target
  // of the view's controller, which may grant it with TransferOwnership.
  virtual void OnOwnershipRequested(NetworkView& view, const Player& requester) {}
  // Any change of a view's owner, on every client (previousOwner 0: the room).
  virtual void OnOwnershipTransferred(NetworkView& view, int32_t previousOwner) {}
  // The server refused this client's request (a Fixed view, or no one to ask).
  virtual void OnOwnershipRefused(NetworkView& view) {}
};

}  // namespace platform::net
