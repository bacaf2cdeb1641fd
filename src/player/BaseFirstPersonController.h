// BaseFirstPersonController: the local player's walking, running, strafing,
// jumping, looking and jetpack flight, on the player root.
//
// It moves in the body's own frame: forward, backward and sideways speeds
// differ (forward or backward input wins over sideways), Shift ("Fire3")
// multiplies them, and diagonal input is no faster than straight. The look
// turns the body and the camera through MouseLook, except while the physics
// gun rotates a held prop or the spawn menu is open.
//
// The jetpack: equipped with Jetpack(true, fuel), it takes off when jump is
// pressed in the air, thrusts while jump is held (burning `jetpackUseTime`
// fuel per second), lands back into walking and is unequipped when the fuel
// runs out. Fuel is 0..300; an equipped jetpack's fuel is kept over scene
// loads in the local preference "jetpack".
//
// Contents: settings | jetpack | state | operations | hooks
#pragma once

#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"
#include "player/BaseCharacterController.h"
#include "player/JetpackFX.h"
#include "player/MouseLook.h"

class BaseFirstPersonController : public BaseCharacterController {
 public:
  // Full fuel; the interface shows fuel / kFullFuel.
  static constexpr float kFullFuel = 300;

  // --- settings ----------------------------------------------------------------------------
  float _forwardSpeed = 5;        // m/s, also standing
  float _backwardSpeed = 3;       // m/s
  float _strafeSpeed = 4;         // m/s
  float _runSpeedMultiplier = 2;  // at least 1

  // --- jetpack -------------------------------------------------------------------------------
  platform::engine::Ref<JetpackFX> jetpackFX;
  bool jetpackMode = false;             // equipped
  float jetpackUseTime = 0.1f;          // fuel per second of thrust
  float jetpackSpeed = 15;              // m/s, lateral, flying
  float jetpackUpForce = 15;            // m/s added each physics step of thrust
  float jetpackGravity = 5;             // m/s², motor gravity while flying
  float jetcpackAccerelation = 1.5f;    // m/s², flying
  float jectpackDecceleration = 2.5f;   // m/s², flying
  float jetpackFuelAmount = 0;          // 0..300
  bool useJetpack = false;              // flying

  // --- state ---------------------------------------------------------------------------------
  platform::engine::Ref<platform::engine::Transform> cameraTransform;
  platform::engine::Ref<::MouseLook> mouseLook;
  bool run = false;       // "Fire3" held
  bool jumpDown = false;  // "Jump" went down this frame

  // --- operations ----------------------------------------------------------------------------
  void SetForwardSpeed(float v);
  void SetBackwardSpeed(float v);
  void SetStrafeSpeed(float v);
  void SetRunSpeedMultiplier(float v);

  // Equips (with `fuel`, clamped to 0..300) or unequips the jetpack. The
  // fuel is left as it is when unequipping.
  void Jetpack(bool active, float fuel);
  bool JetpackMode() const { return jetpackMode; }
  // The target speed for the current input, m/s.
  float GetTargetSpeed() const;

  // --- hooks ---------------------------------------------------------------------------------
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 protected:
  Vector3 CalcDesiredVelocity() override;
  void Move() override;
  void UpdateRotation() override;
  void HandleInput() override;
  virtual void RotateView();

 private:
  void Fly();
  void UpdateJetpack();
  void SetGravity(float gravity);
};
