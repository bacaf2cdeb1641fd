// WheelCollider: one wheel of a vehicle, simulated as a ray-cast wheel with a
// spring suspension on the nearest Rigidbody above it. A controller (such as
// CarController) sets its torques and steer angle each physics step; the wheel
// turns and steers its model to match.
#pragma once

#include <memory>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"

namespace platform::physics {

namespace detail {
struct WheelImpl;
}

class WheelCollider : public engine::Component {
 public:
  WheelCollider();
  ~WheelCollider() override;

  // --- settings (template fields) -----------------------------------------------
  float radius = 0.35f;              // m, > 0
  float suspensionDistance = 0.2f;   // m of travel, > 0
  float suspensionSpring = 35000;    // N/m
  float suspensionDamper = 4500;     // N·s/m
  float forwardFriction = 1.2f;      // grip along the wheel (friction coefficient)
  float sidewaysFriction = 1.2f;     // grip across the wheel
  core::Vector3 center;              // wheel centre at rest, in the object's frame
  engine::Ref<engine::Transform> model;  // the visible wheel, turned and steered

  // --- driving (a controller sets these each physics step) ---------------------
  float motorTorque = 0;  // N·m, positive drives forward
  float brakeTorque = 0;  // N·m, >= 0
  float steerAngle = 0;   // degrees about the vehicle's up axis, positive to the right

  // --- state --------------------------------------------------------------------
  float rpm() const;            // revolutions per minute, positive rolling forward
  bool isGrounded() const;
  core::Vector3 groundPoint() const;   // where the wheel touches, when grounded
  // Sideways speed of the tyre over the ground (m/s) and grip left (1 = gripping).
  float sidewaysSlip() const;
  float skid() const;
  // The wheel's centre and rotation (spin and steer included).
  void GetWorldPose(core::Vector3& position, core::Quaternion& rotation) const;
  Rigidbody* attachedRigidbody() const;

  // Turns the model by `rpm` over this frame and steers it to `steerAngle`,
  // without physics: how other clients show a car simulated elsewhere.
  void AlignWithoutPhysics(float rpm, float steerAngle);

  void OnEnable() override;
  void OnDisable() override;
  static void Reflect(engine::TypeBuilder<WheelCollider>& t);
  detail::WheelImpl& impl() const { return *impl_; }

 private:
  std::unique_ptr<detail::WheelImpl> impl_;
};

}  // namespace platform::physics
