// PlayerControllerRigidbody: an alternative to the first-person controller
// that moves a plain rigid body by velocity changes, with no character
// motor: a ray along gravity finds the ground, input changes the velocity
// toward `playerSpeed` by at most GroundControl (AirControl in the air) per
// physics step, and a latched jump sets the upward speed to JumpVelocity. In
// fly mode the body goes where the camera looks and passes through things.
// The player template does not use it.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "player/MouseLook.h"
#include "player/PlayerBehaviour.h"

class PlayerControllerRigidbody : public PlayerBehaviour {
 public:
  using Vector3 = platform::core::Vector3;

  float GroundHeight = 1.1f;  // m, the ray to the ground
  float GroundControl = 1;    // m/s of velocity change per step on the ground
  float AirControl = 0.2f;    // m/s per step in the air
  float JumpVelocity = 5;     // m/s
  float playerSpeed = 5;      // m/s
  float fly_speed = 10;       // m/s
  bool space = false;         // move along the camera rather than the body
  Vector3 Gravity;            // m/s², the physics world's when it starts

  platform::engine::Ref<platform::physics::Rigidbody> body;
  platform::engine::Ref<platform::engine::Transform> cameraTransform;
  platform::engine::Ref<::MouseLook> mouseLook;

  bool grounded() const { return grounded_; }
  bool flying() const { return fly_; }

  // Toggles fly mode (the collider is a trigger while flying).
  void Fly();
  // Latches a jump for the next physics step.
  void Jump() { jump_ = true; }
  // Starts the look again from the body's and the camera's rotations.
  void ResetCamera();

  void Start() override;
  void Update() override;
  void FixedUpdate() override;

 private:
  bool LookFrozen();
  bool fly_ = false;
  bool jump_ = false;
  bool grounded_ = false;
};
