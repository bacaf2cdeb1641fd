// Vehicle: a prop with seats (chairs, benches, cars). Seat 0 is the driver's.
//
// The owner holds the seat list (`players`: the actor number in each seat, 0
// when free) and the hit points; the others ask for changes with the remote
// calls "AddPlayer", "AddPlayerOnPassengerPlace" and "RemovePlayer" (sent to
// all, acted on by the owner only) and read the result from the state
// stream. After each frame every client puts the seated players onto their
// seats. Damage goes to the vehicle's controller ("TakeDamage"); at zero hit
// points the vehicle explodes on every client ("OnVehicleDeath"): the local
// occupant is put out of it and takes 100 damage, and 3 s later the owner
// removes it from the room.
//
// A seat request names the sender's own actor number, or the owner refuses
// it; only the owner's "OnVehicleDeath" is believed; damage that is negative
// or not a number is no hit.
//
// State stream (after the prop's): one 32-bit integer per seat, then the hit
// points. A reader that does not own the vehicle takes the seats; every
// reader takes the hit points.
//
// Contents: fields | seats | damage | hooks
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Transform.h"
#include "player/InteractableObject.h"
#include "world/ITakeDamage.h"
#include "world/Prop.h"

class PlayerManager;

class Vehicle : public Prop, public ITakeDamage, public InteractableObject {
 public:
  // --- fields ----------------------------------------------------------------------
  bool exploded = false;
  float hp = 500;
  // How far to the vehicle's right a leaving player is put.
  float leaveDistance = 2;
  std::vector<platform::engine::Ref<platform::engine::Transform>> sittingPoints;
  // The actor number in each seat; 0 = free. One entry per seat from creation.
  std::vector<int32_t> players;
  // The effect template shown where the vehicle explodes (removed after kEffectSeconds).
  std::string explosionEffect = "Effects/VehicleExplosion";

  static constexpr float kOccupantDamage = 100;
  static constexpr float kRemoveDelay = 3;  // s after the explosion
  static constexpr float kEffectSeconds = 2.5f;

  // --- seats ---------------------------------------------------------------------------
  bool CanSit();
  bool CanSitOnDriverPlace() const;
  bool PlayersInVehicle() const;
  bool IsDriver();
  // Owner only; nothing elsewhere.
  void AddPlayer(int32_t id);
  void AddPlayerOnPassengerPlace(int32_t id);
  void RemovePlayer(int32_t id);
  // Puts the seated players onto their seats (after each frame).
  void UpdateSittingPlace();

  virtual void ActivePlayer(bool active);
  virtual void ActiveController(bool active) {}
  virtual void OnPlayerDeath() {}
  virtual void OnVehicleDeath();

  // --- damage --------------------------------------------------------------------------
  void TakeDamage(float damage) override;
  bool CanDamage() const override { return true; }
  bool IsBoby() const override { return false; }

  // --- interaction (the subclasses' OnInteractStart sits down) -------------------------
  void OnRaycastStart() override {}
  void OnRaycastUpdate() override {}
  void OnRaycastEnd() override {}
  void OnInteractStart() override {}
  void OnInteractEnd() override {}

  // --- hooks ---------------------------------------------------------------------------
  void Awake() override;
  void LateUpdate() override;
  void OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) override;
  void OnPlayerLeft(const platform::net::Player& player) override;

 protected:
  // The local player's root, or null.
  PlayerManager* LocalPlayer() const;
  // The local player's actor number (-1 offline).
  int32_t LocalActor() const;
  // Whether the local VehicleManager's current vehicle is this one.
  bool LocalPlayerInside() const;
  void SetLocalState(bool seated);

 private:
  void AddPlayerRpc(int32_t id, const platform::net::MessageInfo& info);
  void AddPlayerOnPassengerPlaceRpc(int32_t id, const platform::net::MessageInfo& info);
  void RemovePlayerRpc(int32_t id, const platform::net::MessageInfo& info);
  void OnVehicleDeathRpc(const platform::net::MessageInfo& info);
  void TakeDamageRpc(float damage, const platform::net::MessageInfo& info);
  bool FromSeatHolder(int32_t id, const platform::net::MessageInfo& info, const char* call);
  void FillFirstFree(size_t from, int32_t id);
  platform::engine::Routine RemoveLater();
};

