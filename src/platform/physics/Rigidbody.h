// Rigidbody: puts an object under physics. Its colliders (on the object and on
// children without a body of their own) make its shape; its mass properties
// come from them (by volume, triggers included, so switching a collider to a
// trigger does not move the centre of mass).
//
// Dynamic bodies write their pose back to the transform after each step;
// setting the transform by code teleports the body (velocity kept). Kinematic
// bodies follow their transform (a teleport) or MovePosition/MoveRotation (a
// move with velocity, which pushes dynamic bodies).
//
// Vectors that are not finite are refused with a warning and never reach the
// simulation.
#pragma once

#include <memory>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/physics/PhysicsTypes.h"

namespace platform::physics {

namespace detail {
struct BodyImpl;
struct WorldImpl;
}

class Rigidbody : public engine::Component {
 public:
  using Vector3 = core::Vector3;
  using Quaternion = core::Quaternion;

  Rigidbody();
  ~Rigidbody() override;

  // --- settings -------------------------------------------------------------
  float mass() const { return mass_; }  // kg, > 0
  void SetMass(float mass);
  // Unitless drag rates (1/s): velocity is scaled by 1 / (1 + drag × dt) per step.
  float drag() const { return drag_; }
  void SetDrag(float drag);
  float angularDrag() const { return angularDrag_; }
  void SetAngularDrag(float angularDrag);
  bool useGravity() const { return useGravity_; }
  void SetUseGravity(bool on);
  bool isKinematic() const { return isKinematic_; }
  // Switchable at any time; a body that becomes dynamic starts at rest.
  void SetKinematic(bool kinematic);
  RigidbodyInterpolation interpolation() const { return interpolation_; }
  void SetInterpolation(RigidbodyInterpolation mode) { interpolation_ = mode; }
  CollisionDetectionMode collisionDetectionMode() const { return collisionDetection_; }
  void SetCollisionDetectionMode(CollisionDetectionMode mode);
  // RigidbodyConstraints flags; positions and rotations are locked about world axes.
  int constraints() const { return constraints_; }
  void SetConstraints(int flags);
  bool freezeRotation() const {
    return (constraints_ & RigidbodyConstraints::FreezeRotation) == RigidbodyConstraints::FreezeRotation;
  }
  void SetFreezeRotation(bool freeze);
  // Centre of mass in the object's frame (m). Setting it turns the automatic one off.
  Vector3 centerOfMass() const;
  void SetCenterOfMass(Vector3 local);
  void ResetCenterOfMass();
  Vector3 worldCenterOfMass() const;
  // Diagonal of the inertia tensor about the centre of mass, kg·m².
  Vector3 inertiaTensor() const;

  // --- state ----------------------------------------------------------------
  Vector3 velocity() const;  // m/s
  void SetVelocity(Vector3 velocity);
  Vector3 angularVelocity() const;  // rad/s, world
  void SetAngularVelocity(Vector3 angularVelocity);
  // Velocity of a world point moving with the body.
  Vector3 GetPointVelocity(Vector3 worldPoint) const;
  // The body's pose (the object's pose). Setting them teleports at once.
  Vector3 position() const;
  void SetPosition(Vector3 position);
  Quaternion rotation() const;
  void SetRotation(Quaternion rotation);
  // Moves to the pose during the next step: kinematic bodies move there with
  // the matching velocity (pushing what they meet); dynamic bodies are placed.
  void MovePosition(Vector3 position);
  void MoveRotation(Quaternion rotation);

  // --- forces ---------------------------------------------------------------
  void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
  void AddRelativeForce(Vector3 force, ForceMode mode = ForceMode::Force);
  void AddTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
  void AddRelativeTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
  void AddForceAtPosition(Vector3 force, Vector3 worldPosition, ForceMode mode = ForceMode::Force);
  // A push away from `position` (lowered by upwardsModifier for the direction
  // only), applied at the centre of mass. Its strength falls off linearly with
  // the distance from `position` to the centre of mass, from `force` at the
  // centre to zero at `radius`, and is nothing beyond it. Radius 0: full
  // strength at any distance.
  void AddExplosionForce(float force, Vector3 position, float radius, float upwardsModifier = 0,
                         ForceMode mode = ForceMode::Force);

  // --- sleeping -------------------------------------------------------------
  bool IsSleeping() const;
  void Sleep();
  void WakeUp();

  // --- drawing --------------------------------------------------------------
  // The pose to draw this frame: with Interpolate, between the last two steps;
  // with Extrapolate, ahead of the last step by the body's velocity; otherwise
  // the transform's pose.
  Vector3 renderPosition() const;
  Quaternion renderRotation() const;

  void OnEnable() override;
  void OnDisable() override;

  static void Reflect(engine::TypeBuilder<Rigidbody>& t);
  detail::BodyImpl& impl() const { return *impl_; }

 private:
  friend struct detail::BodyImpl;
  friend struct detail::WorldImpl;
  bool Finite(Vector3 v, const char* what) const;
  bool Finite(float v, const char* what) const;
  void Rebuild();

  float mass_ = 1;
  float drag_ = 0;
  float angularDrag_ = 0.05f;
  bool useGravity_ = true;
  bool isKinematic_ = false;
  RigidbodyInterpolation interpolation_ = RigidbodyInterpolation::None;
  CollisionDetectionMode collisionDetection_ = CollisionDetectionMode::Discrete;
  int constraints_ = RigidbodyConstraints::None;
  bool automaticCenterOfMass_ = true;
  Vector3 centerOfMass_;
  std::unique_ptr<detail::BodyImpl> impl_;
};

}  // namespace platform::physics
