/*
 * Keeps the seat list and hit points of a vehicle in step between clients and carries out its
 * explosion. Seat requests arrive as remote calls, pass the sender check and change `players` only
 * where IsMine() holds; the state stream then spreads the list, and LateUpdate places the seated
 * players from it. Damage travels the other way, to the controller, whose hit points decide when
 * OnVehicleDeath runs. ActivePlayer changes just the local player's pose, view and position, and
 * leaves the seat list alone.
 */
#include "vehicles/Vehicle.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "foundation/GameExtensions.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerManager.h"
#include "vehicles/VehicleManager.h"

using platform::core::Quaternion;
using platform::core::Vector3;
using platform::net::MessageInfo;
using platform::net::NetworkView;
using platform::net::RpcTarget;

SANDBOX_COMPONENT_BASE(Vehicle, Prop) {
  t.Field("hp", &Vehicle::hp);
  t.Field("leaveDistance", &Vehicle::leaveDistance);
  t.Field("sittingPoints", &Vehicle::sittingPoints);
  t.Field("explosionEffect", &Vehicle::explosionEffect);
}

// --- hooks ---------------------------------------------------------------------------

void Vehicle::Awake() {
  Prop::Awake();
  // Sized once from the sitting points, all free. The stream carries no seat count, so writer and
  // reader must have the same number of seats or the hit points would be read from the wrong
  // place.
  players.assign(sittingPoints.size(), 0);
  if (NetworkView* view = networkView()) {
    view->RegisterRpc("AddPlayer", this, &Vehicle::AddPlayerRpc);
    view->RegisterRpc("AddPlayerOnPassengerPlace", this, &Vehicle::AddPlayerOnPassengerPlaceRpc);
    view->RegisterRpc("RemovePlayer", this, &Vehicle::RemovePlayerRpc);
    view->RegisterRpc("OnVehicleDeath", this, &Vehicle::OnVehicleDeathRpc);
    view->RegisterRpc("TakeDamage", this, &Vehicle::TakeDamageRpc);
  }
}

void Vehicle::LateUpdate() { UpdateSittingPlace(); }

void Vehicle::OnSerializeNetwork(platform::net::StateStream& stream, const MessageInfo& info) {
  Prop::OnSerializeNetwork(stream, info);
  if (stream.IsWriting()) {
    for (int32_t id : players) stream.Write(id);
    stream.Write(hp);
    return;
  }
  const bool mine = IsMine();
  for (int32_t& seat : players) {
    // The integer is read even when it is then dropped: the owner keeps its own list, but the
    // stream must still advance past the seats to reach the hit points.
    int32_t id = stream.Read<int32_t>();
    if (!mine) seat = id;
  }
  hp = stream.Read<float>();
}

void Vehicle::OnPlayerLeft(const platform::net::Player& player) {
  Prop::OnPlayerLeft(player);
  // A player who has left the room can no longer ask for the seat to be freed, so the owner does
  // it.
  if (IsMine()) RemovePlayer(player.actorNumber);
}

// --- seats -------------------------------------------------------------------------------

bool Vehicle::CanSitOnDriverPlace() const { return !players.empty() && players[0] == 0; }

bool Vehicle::PlayersInVehicle() const {
  for (int32_t id : players)
    if (id != 0) return true;
  return false;
}

bool Vehicle::IsDriver() { return !players.empty() && players[0] == LocalActor(); }

bool Vehicle::CanSit() {
  if (exploded || hp <= 0) return false;
  // In private mode a player who does not own the vehicle may only be a passenger, so seat 0 is
  // not counted. With players {0, 7} the driver's seat is free, yet such a player gets false; with
  // {7, 0} the answer is true.
  if (GameExtensions::IsPrivateMode(engine())) {
    if (IsMine()) return true;
    for (size_t i = 1; i < players.size(); ++i)
      if (players[i] == 0) return true;
    return false;
  }
  for (int32_t id : players)
    if (id == 0) return true;
  return false;
}

// Puts the id into the first free seat at or after `from`. With {4, 0, 0}, from 0 and id 9 the
// list becomes {4, 9, 0}; with from 1 an empty driver's seat would be passed over. When no seat is
// free the list stays as it is, and the caller is not told.
void Vehicle::FillFirstFree(size_t from, int32_t id) {
  if (!IsMine()) return;
  for (size_t i = from; i < players.size(); ++i)
    if (players[i] == 0) {
      players[i] = id;
      return;
    }
}

void Vehicle::AddPlayer(int32_t id) { FillFirstFree(0, id); }
void Vehicle::AddPlayerOnPassengerPlace(int32_t id) { FillFirstFree(1, id); }

void Vehicle::RemovePlayer(int32_t id) {
  if (!IsMine()) return;
  for (int32_t& seat : players)
    if (seat == id) {
      seat = 0;
      return;
    }
}

// A client asks for its own seat only: a request naming another player is refused.
bool Vehicle::FromSeatHolder(int32_t id, const MessageInfo& info, const char* call) {
  if (id == info.senderActor) return true;
  engine().log().Warning("vehicle \"{}\": \"{}\" for player {} from player {} refused", gameObject().name(), call, id,
                         info.senderActor);
  return false;
}

void Vehicle::AddPlayerRpc(int32_t id, const MessageInfo& info) {
  if (FromSeatHolder(id, info, "AddPlayer")) AddPlayer(id);
}
void Vehicle::AddPlayerOnPassengerPlaceRpc(int32_t id, const MessageInfo& info) {
  if (FromSeatHolder(id, info, "AddPlayerOnPassengerPlace")) AddPlayerOnPassengerPlace(id);
}
void Vehicle::RemovePlayerRpc(int32_t id, const MessageInfo& info) {
  if (FromSeatHolder(id, info, "RemovePlayer")) RemovePlayer(id);
}

void Vehicle::UpdateSittingPlace() {
  NetworkObjectManager* registry = NetworkObjectManager::Instance(engine());
  if (!registry) return;
  const int32_t local = LocalActor();
  VehicleManager* manager = VehicleManager::Instance(engine());
  // Bounded by both lists, because `players` keeps the size it got in Awake while sittingPoints is
  // a public field that can change.
  for (size_t i = 0; i < players.size() && i < sittingPoints.size(); ++i) {
    const int32_t id = players[i];
    if (id == 0) continue;
    // The local player has just got up and the list has not caught up yet.
    if (id == local && (!manager || !manager->PlayerInVehicle())) return;
    PlayerManager* player = registry->GetPlayer(id);
    platform::engine::Transform* seat = sittingPoints[i].get();
    if (!player || !seat || !player->playerEvent) continue;
    // The list can lag behind the player's real state. Someone who already stands must not be
    // pulled back onto the seat by an old entry.
    if (player->playerEvent->PlayerState.Get() != ::PlayerState::Sit) continue;
    player->transform().SetPositionAndRotation(seat->position(), seat->rotation());
  }
}

PlayerManager* Vehicle::LocalPlayer() const { return VehicleManager::LocalPlayer(engine()); }

int32_t Vehicle::LocalActor() const { return VehicleManager::LocalActor(engine()); }

bool Vehicle::LocalPlayerInside() const {
  VehicleManager* manager = VehicleManager::Instance(engine());
  return manager && manager->currentVehicle.get() == this;
}

// Changes the pose alone; unlike ActivePlayer it neither moves the player nor switches the view.
void Vehicle::SetLocalState(bool seated) {
  PlayerManager* player = LocalPlayer();
  if (!player || !player->playerEvent) return;
  player->playerEvent->PlayerState.Set(seated ? ::PlayerState::Sit : ::PlayerState::Stand);
}

void Vehicle::ActivePlayer(bool active) {
  PlayerManager* player = LocalPlayer();
  if (!player || !player->playerEvent) return;
  PlayerEventHandler& events = *player->playerEvent;
  if (active) {
    events.PlayerState.Set(::PlayerState::Sit);
    events.PlayerView.Set(::PlayerView::Vehicle);
    return;
  }
  events.PlayerState.Set(::PlayerState::Stand);
  events.PlayerView.Set(::PlayerView::FirstPerson);
  // The exit point is beside the vehicle and one unit up. For a vehicle at the origin whose right
  // is the x axis, a leaveDistance of 2 gives (2, 1, 0).
  const Vector3 at = transform().position() + transform().right() * leaveDistance + Vector3(0, 1, 0);
  player->UpdatePosition(at);
  // Drops the rotation taken over from the seat, so that a tilted vehicle does not leave the
  // player tilted.
  player->transform().SetRotation(Quaternion::identity());
}

// --- damage ----------------------------------------------------------------------------

void Vehicle::TakeDamage(float damage) {
  // Damage only lowers the hit points: a negative or non-finite amount is no hit.
  if (!CanDamage() || !std::isfinite(damage) || damage <= 0) return;
  // A client without control leaves its own hp untouched and forwards the hit; the new value comes
  // back through the state stream.
  if (!IsMine()) {
    if (NetworkView* view = networkView()) view->RpcTo("TakeDamage", view->ControllerActor(), damage);
    return;
  }
  hp -= damage;
  // The flag lets the explosion start once. With 30 hit points a hit of 50 leaves -20 and
  // explodes; another 50 leaves -70 but goes no further. The call goes to Others because this
  // client has just run OnVehicleDeath itself.
  if (hp <= 0 && !exploded) {
    exploded = true;
    OnVehicleDeath();
    if (NetworkView* view = networkView()) view->Rpc("OnVehicleDeath", RpcTarget::Others);
  }
}

void Vehicle::TakeDamageRpc(float damage, const MessageInfo& info) {
  // Only the controller applies damage; a call that reached another client
  // (ownership moved on the way) is passed on, but never back to its sender.
  NetworkView* view = networkView();
  if (!IsMine() && view && view->ControllerActor() == info.senderActor) return;
  TakeDamage(damage);
}

void Vehicle::OnVehicleDeathRpc(const MessageInfo& info) {
  // Only the vehicle's owner decides that it exploded.
  NetworkView* view = networkView();
  if (!view || (info.senderActor != view->OwnerActor() && info.senderActor != view->ControllerActor())) {
    engine().log().Warning("vehicle \"{}\": \"OnVehicleDeath\" from player {}, not its owner, refused",
                           gameObject().name(), info.senderActor);
    return;
  }
  if (!exploded) OnVehicleDeath();
}

// Runs on each client that learns of the explosion. The effect and the handling of the local
// occupant happen everywhere, while the physics push and the delayed removal are left to the
// client for which IsMine() holds.
void Vehicle::OnVehicleDeath() {
  if (!explosionEffect.empty()) {
    if (auto* effect = engine().Instantiate(explosionEffect, transform().position(), Quaternion::identity()))
      engine().Destroy(effect, kEffectSeconds);
    else
      engine().log().Warning("vehicle \"{}\": no explosion effect \"{}\"", gameObject().name(), explosionEffect);
  }
  // Clients that come here through the remote call have not set the flag yet. From now on CanSit
  // refuses, and a repeated call does nothing.
  exploded = true;
  if (LocalPlayerInside()) {
    // The occupant is put out before being hurt: PutOut clears currentVehicle, so if the damage
    // kills the player, the manager's death handling finds no vehicle and does not free the seat a
    // second time.
    if (VehicleManager* manager = VehicleManager::Instance(engine())) manager->PutOut(*this);
    VehicleManager::DamageLocalPlayer(engine(), kOccupantDamage);
  }
  if (!IsMine()) return;
  if (rigidbody) {
    // A kinematic body does not react to forces, so this has to come before the push.
    rigidbody->SetKinematic(false);
    auto& random = engine().random();
    const float a = static_cast<float>(random.Range(-5, 5));
    const float b = static_cast<float>(random.Range(-5, 5));
    rigidbody->AddForce(Vector3(0, 1, 0) * 6000, platform::physics::ForceMode::Impulse);
    // The spin is random about x and z, at most 5000 on each axis in either direction, and has no
    // part about y.
    rigidbody->AddTorque(Vector3(a, 0, b) * 1000, platform::physics::ForceMode::Impulse);
  }
  StartRoutine(RemoveLater());
}

platform::engine::Routine Vehicle::RemoveLater() {
  // The effect is a separate object that lasts 2.5 s, so it is gone before the vehicle is removed
  // at 3 s.
  co_await platform::engine::WaitForSeconds{kRemoveDelay};
  network().Destroy(gameObject());
}
