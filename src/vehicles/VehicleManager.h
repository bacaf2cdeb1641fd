// VehicleManager: the local player's seat, on the session's manager object.
// It holds the vehicle the local player sits in, runs sitting down (taking
// the vehicle's ownership first when a car's driver seat is free) and getting
// up ("ExitVehicle", death, the vehicle's explosion).
//
// It answers the script facts "vehicle" (the current vehicle's name or
// "none") and "vehicle.speed" (the current car's speed in km/h).
//
// The damage an exploding vehicle deals to its local occupant goes through
// the player-damage hook, which the player's health sets when it exists.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Singletons.h"
#include "platform/engine/Object.h"
#include "platform/core/Math.h"
#include "platform/engine/Routine.h"

class Vehicle;
class PlayerManager;

class VehicleManager : public ComponentSingleton<VehicleManager> {
 public:
  platform::engine::Ref<Vehicle> currentVehicle;
  // The interface's dashboard and pedals, created when the manager starts.
  std::string dashboardTemplate;

  bool PlayerInVehicle() const { return static_cast<bool>(currentVehicle); }

  // Started by a vehicle's interaction: a chair passes false, a car true.
  platform::engine::Routine SitDownVehicle(Vehicle& vehicle, bool changeOwner);
  void ExitVehicle();
  void OnPlayerDeath();
  // The explosion's blow: the vehicle is exploded, so the exit step refuses it;
  // the occupant is put out all the same, so nobody stays in a vehicle that goes.
  void PutOut(Vehicle& vehicle);

  // The local player's actor number (-1 offline) and root (null before it is spawned).
  static int32_t LocalActor(platform::engine::Engine& engine);
  static PlayerManager* LocalPlayer(platform::engine::Engine& engine);

  // Deals damage to the local player's health; a hook set here (a test's
  // observer) takes the damage instead.
  static void SetPlayerDamageHook(platform::engine::Engine& engine, std::function<void(float)> damage);
  static void DamageLocalPlayer(platform::engine::Engine& engine, float damage);

  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Listen();
  void OnLocalDeath(platform::core::Vector3 velocity) { OnPlayerDeath(); }
  void FreeSeat(Vehicle& vehicle);
  void Seat(Vehicle& vehicle);

  platform::engine::Ref<PlayerManager> listened_;
};
