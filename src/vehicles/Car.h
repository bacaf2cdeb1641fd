// Car: a vehicle driven by the physics facility's CarController. Nobody
// drives until seated as the driver (who took the car's ownership first);
// the driver gets the controls, the "Car" chase camera and the dashboard,
// passengers the "FreeLook" camera. Other clients show the wheels turning and
// steering from two streamed values (after the vehicle's): the front-left
// wheel's steer angle and rpm. An occupied car cannot be grabbed.
//
// CarOld: a car without the physics controller that keeps only the seats. Its
// owner streams the gas pedal and the engine speed (after the vehicle's
// values) for the others' engine sound; the driver's "Vertical" input is the gas.
//
// Both play their engine sound while somebody sits inside, pitched up with
// the engine speed, and the driver sounds the horn with "Fire1" (no weapon
// is held while seated): remote call "PlayHorn" to all.
#pragma once

#include "platform/engine/Object.h"
#include "platform/physics/CarController.h"
#include "platform/scene/Audio.h"
#include "vehicles/Vehicle.h"

// The cameras and control hand-over both car classes share.
class CarBase : public Vehicle {
 public:
  platform::engine::Ref<platform::scene::AudioSource> engineSound, hornSound;

  void ActivePlayer(bool active) override;
  void OnPlayerDeath() override;
  bool CanGet() override;
  void OnInteractStart() override;
  void Awake() override;

 protected:
  // Runs the engine sound at `rpm` while somebody sits inside, and the driver's horn.
  void UpdateSounds(float rpm);

 private:
  void PlayHornRpc(const platform::net::MessageInfo& info);
};

class Car : public CarBase {
 public:
  float steerInputLerp = 0, steerNetwork = 0;
  float wheelRpmLerp = 0, wheelRpmNetwork = 0;
  platform::engine::Ref<platform::physics::CarController> vehicleControl;

  // Rate at which other clients' wheels follow the streamed values (1/s).
  static constexpr float kFollowRate = 9;

  void ActiveController(bool active) override;
  void OnPlayerDeath() override;

  void Awake() override;
  void LateUpdate() override;
  void OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) override;
};

class CarOld : public CarBase {
 public:
  float gasLerp = 0, gasNetwork = 0;
  float engineRPMLerp = 0, engineRPMNetwork = 0;

  static constexpr float kIdleRPM = 800;
  static constexpr float kMaxRPM = 6500;

  // 0 on the owner; the smoothed received values elsewhere.
  float gas() const { return IsMine() ? 0.f : gasLerp; }
  float engineRPM() const { return IsMine() ? 0.f : engineRPMLerp; }

  void Awake() override { CarBase::Awake(); }
  void Update() override;
  void OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) override;
};
