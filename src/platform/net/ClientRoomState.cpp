/*
 * Tracks the local player in two places: its own record outside rooms, and the entry in the room's
 * player map while inside one. Enter and Leave carry the data across, and the actor number in
 * localPlayer_ is the key that finds the room's entry.
 */
#include "platform/net/ClientRoomState.h"

namespace platform::net::detail {

void ApplyChanges(core::VariantDict& target, const core::VariantDict& changes) {
  for (const auto& [key, value] : changes) {
    if (value.IsNull()) target.Erase(key);
    else target.Set(key, value);
  }
}

RoomState::RoomState() {
  localPlayer_.isLocal = true;
  localPlayer_.actorNumber = kOfflineActor;
}

void RoomState::ApplyRoomList(const std::vector<RoomInfo>& rooms) {
  for (const RoomInfo& info : rooms) {
    // A listing works as an update: rooms it does not mention stay as they were, while a closed or
    // hidden one is dropped like a removed one.
    if (info.removedFromList || !info.isOpen || !info.isVisible) listedRooms.erase(info.name);
    else listedRooms[info.name] = info;
  }
}

void RoomState::ForgetLobby() {
  inLobby = false;
  listedRooms.clear();
}

void RoomState::Enter(Room room, int32_t localActor) {
  // Only a missing entry is filled from the local record; one that came with the room keeps its
  // contents.
  if (!room.players.count(localActor)) room.players[localActor] = localPlayer_;
  Player& record = room.players[localActor];
  record.actorNumber = localActor;
  record.isLocal = true;
  room_ = std::move(room);
  localPlayer_.actorNumber = localActor;
  ForgetLobby();
}

void RoomState::Leave() {
  // Copied while the room still exists, because LocalPlayer may refer to an entry inside room_,
  // which the reset below destroys.
  Player me = LocalPlayer();
  me.actorNumber = kOfflineActor;
  localPlayer_ = std::move(me);
  room_.reset();
}

const Player& RoomState::LocalPlayer() const {
  if (room_)
    if (auto it = room_->players.find(localPlayer_.actorNumber); it != room_->players.end()) return it->second;
  return localPlayer_;
}

const Player* RoomState::FindPlayer(int32_t actorNumber) const {
  if (!room_) return actorNumber == localPlayer_.actorNumber ? &localPlayer_ : nullptr;
  auto it = room_->players.find(actorNumber);
  return it == room_->players.end() ? nullptr : &it->second;
}

Player* RoomState::FindPlayerInRoom(int32_t actorNumber) {
  if (!room_) return nullptr;
  auto it = room_->players.find(actorNumber);
  return it == room_->players.end() ? nullptr : &it->second;
}

std::vector<const Player*> RoomState::PlayerList() const {
  std::vector<const Player*> out;
  if (room_)
    for (const auto& [actor, p] : room_->players) out.push_back(&p);
  return out;
}

}  // namespace platform::net::detail
