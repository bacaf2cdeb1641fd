// Private to the networking facility (the game includes NetworkClient.h):
// what one client knows of the lobby, the room it is in and that room's
// players. Plain bookkeeping, no messages and no callbacks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/Types.h"

namespace platform::net::detail {

class RoomState {
 public:
  RoomState();

  // --- lobby -------------------------------------------------------------------------
  bool inLobby = false;
  std::map<std::string, RoomInfo> listedRooms;  // open and visible, by name
  int32_t countOfPlayers = 0;
  int32_t countOfRooms = 0;
  void ApplyRoomList(const std::vector<RoomInfo>& rooms);
  void ForgetLobby();

  // --- room and players --------------------------------------------------------------
  const std::optional<Room>& room() const { return room_; }
  Room* current() { return room_ ? &*room_ : nullptr; }
  // Offline the local record is made here; online the server's is the truth.
  void Enter(Room room, int32_t localActor);
  // The local player keeps its name and properties, with no actor number.
  void Leave();

  // Outside rooms the local record is its own; in a room the room's record is the truth.
  Player& localRecord() { return localPlayer_; }
  const Player& LocalPlayer() const;
  const Player* FindPlayer(int32_t actorNumber) const;
  Player* FindPlayerInRoom(int32_t actorNumber);
  std::vector<const Player*> PlayerList() const;
  bool IsMasterClient() const { return room_ && room_->masterActor == LocalPlayer().actorNumber; }
  const Player* MasterClient() const { return room_ ? FindPlayer(room_->masterActor) : nullptr; }

 private:
  Player localPlayer_;
  std::optional<Room> room_;
};

// Applies one property update (null removes a key).
void ApplyChanges(core::VariantDict& target, const core::VariantDict& changes);

}  // namespace platform::net::detail
