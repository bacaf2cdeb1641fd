// CharacterMotor: moves a character's Rigidbody and CapsuleCollider (added
// when missing) the way a character controller asks: toward a desired
// velocity, on the ground or in the air, with its own gravity.
//
// Each physics step the controller calls Move. Move detects the ground under
// the capsule (walkable up to slopeLimit), changes the velocity toward the
// desired one (acceleration with input; deceleration and braking friction
// without), limits the lateral speed, snaps to the ground over small steps
// down and lifts the body over small ledges (stepOffset), and on a moving body
// (a platform) moves with it. In the air it applies its gravity, integrated so
// that a jump of speed v rises v² / 2g.
//
// The motor turns the body's own gravity off, locks its rotation and makes the
// capsule frictionless (friction is the motor's business). A motor nobody
// moves in a step still falls.
#pragma once

#include <memory>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/physics/PhysicsTypes.h"

namespace platform::physics {

class CapsuleCollider;
class Collider;
class Rigidbody;
namespace detail {
struct MotorImpl;
}

class CharacterMotor : public engine::Component {
 public:
  using Vector3 = core::Vector3;
  using Quaternion = core::Quaternion;

  CharacterMotor();
  ~CharacterMotor() override;

  // --- settings (template fields) ------------------------------------------------
  float maxLateralSpeed = 10;      // m/s
  float maxRiseSpeed = 20;         // m/s
  float maxFallSpeed = 20;         // m/s
  bool useGravity = true;
  float gravity = 25;              // m/s², downward
  float slopeLimit = 45;           // degrees; steeper ground is not walkable
  bool slideOnSteepSlope = false;  // slide down steep ground with extra gravity
  float slideGravityMultiplier = 2;
  bool snapToGround = true;
  float snapStrength = 0.5f;       // share of the gap to the ground closed per step
  float stepOffset = 0.35f;        // m: ledges this high are stepped over, drops this deep followed
  float groundTolerance = 0.05f;   // m between feet and ground that still counts as touching

  // --- operations ---------------------------------------------------------------
  // Moves toward desiredVelocity (world, m/s), at most maxDesiredSpeed; the
  // rates are m/s² and 1/s. Lateral-only ignores the vertical part of the
  // desired velocity (gravity and the ground decide it).
  void Move(Vector3 desiredVelocity, float maxDesiredSpeed, float acceleration, float deceleration,
            float friction, float brakingFriction, bool onlyLateral = true);
  // Root-motion form: takes the desired velocity at once.
  void Move(Vector3 desiredVelocity, float maxDesiredSpeed, bool onlyLateral = true);
  // Adds up × speed to the velocity (the vertical part is not reset).
  void AddVerticalImpulse(float speed);
  // An acceleration (m/s²) for the next physics step only.
  void AddForce(Vector3 acceleration);
  // The next ground detection does not ground the body, so a jump can leave.
  void DisableGrounding();

  // --- state --------------------------------------------------------------------
  bool isGrounded() const;  // on walkable ground
  bool isOnGround() const;  // touching ground, walkable or not
  Vector3 groundNormal() const;
  Vector3 groundPoint() const;
  Collider* groundCollider() const;
  // Standing on a body: the velocity of the point stood on and its angular velocity (rad/s).
  bool isOnPlatform() const;
  Vector3 platformVelocity() const;
  Vector3 platformAngularVelocity() const;
  Vector3 velocity() const;
  void SetVelocity(Vector3 velocity);
  Quaternion rotation() const;
  void SetRotation(Quaternion rotation);  // the body turns at once
  Rigidbody* body() const;
  CapsuleCollider* capsule() const;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  static void Reflect(engine::TypeBuilder<CharacterMotor>& t);

 private:
  std::unique_ptr<detail::MotorImpl> impl_;
};

}  // namespace platform::physics
