// KinematicCharacterMotor: a character on a kinematic Rigidbody and a
// CapsuleCollider (added when missing) that moves itself by sweeping its
// capsule through the world instead of being pushed by the solver.
//
// Each physics step the motor asks its controller (ICharacterController) for
// the step's rotation and velocity, then moves: it probes the ground below
// (stable ground up to maxStableSlopeAngle, followed down over drops of up to
// maxStepHeight while it was stable), slides along what it meets
// (collide-and-slide), climbs ledges up to maxStepHeight, and treats steeper
// ground as a wall. ForceUnground keeps it off the ground for a while so that
// a jump can leave.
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
struct KinematicMotorImpl;
}

// What the motor found under the character at the start of a step.
struct CharacterGroundingReport {
  bool FoundAnyGround = false;
  bool IsStableOnGround = false;
  core::Vector3 GroundNormal = core::Vector3::up();
  core::Vector3 GroundPoint;
  Collider* GroundCollider = nullptr;
};

// The controller a motor calls each step, in this order.
class ICharacterController {
 public:
  virtual ~ICharacterController() = default;
  virtual void BeforeCharacterUpdate(float deltaTime) {}
  virtual void PostGroundingUpdate(float deltaTime) {}
  virtual void UpdateRotation(core::Quaternion& currentRotation, float deltaTime) = 0;
  virtual void UpdateVelocity(core::Vector3& currentVelocity, float deltaTime) = 0;
  virtual void AfterCharacterUpdate(float deltaTime) {}
  // The capsule met something while moving (stable: ground it can stand on).
  virtual void OnMovementHit(Collider* hitCollider, core::Vector3 hitNormal, core::Vector3 hitPoint, bool stable) {}
};

class KinematicCharacterMotor : public engine::Component {
 public:
  using Vector3 = core::Vector3;
  using Quaternion = core::Quaternion;

  KinematicCharacterMotor();
  ~KinematicCharacterMotor() override;

  // --- settings (template fields) ------------------------------------------------
  float maxStableSlopeAngle = 60;  // degrees; steeper ground is a wall
  float maxStepHeight = 0.5f;      // m
  float skinWidth = 0.01f;         // m kept between the capsule and what it touches
  int maxMoveIterations = 5;       // slides per step

  // --- the controller -------------------------------------------------------------
  ICharacterController* CharacterController = nullptr;

  // --- operations -------------------------------------------------------------------
  // No grounding for `time` seconds (a jump leaves the ground).
  void ForceUnground(float time = 0.1f);
  // Moves at once (teleport), keeping the velocity.
  void SetPosition(Vector3 position);
  void SetRotation(Quaternion rotation);
  // The direction along the surface of `normal` that keeps `direction`'s
  // heading relative to the character's up (the velocity re-oriented onto ground).
  Vector3 GetDirectionTangentToSurface(Vector3 direction, Vector3 normal) const;
  bool IsStableOnNormal(Vector3 normal) const;

  // --- state --------------------------------------------------------------------
  const CharacterGroundingReport& GroundingStatus() const;
  const CharacterGroundingReport& LastGroundingStatus() const;
  bool MustUnground() const;
  Vector3 Velocity() const;
  void SetVelocity(Vector3 velocity);
  Vector3 CharacterUp() const;
  Vector3 CharacterForward() const;
  Vector3 TransientPosition() const;
  Quaternion TransientRotation() const;
  Rigidbody* body() const;
  CapsuleCollider* capsule() const;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  static void Reflect(engine::TypeBuilder<KinematicCharacterMotor>& t);

 private:
  std::unique_ptr<detail::KinematicMotorImpl> impl_;
};

}  // namespace platform::physics
