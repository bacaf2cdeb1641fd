// Private to the physics facility: the ray-cast vehicle behind a body's
// WheelColliders.
#pragma once

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <memory>
#include <vector>

#include "platform/physics/BulletInternal.h"
#include "platform/physics/WheelCollider.h"

namespace platform::physics::detail {

class GuardedVehicle;
class WheelRaycaster;

struct WheelImpl {
  bool registered = false;
  bool pending = false;
  VehicleImpl* vehicle = nullptr;
  int index = -1;               // in the Bullet vehicle
  float rpm = 0;
  float spin = 0;               // degrees the model has turned
  float shownSteer = 0;         // degrees the model is steered
  bool restCaptured = false;
  Quaternion modelRest;         // the model's rotation in the wheel's frame, at rest
};

// One vehicle per body with wheels, updated before each step while its body is simulated.
class VehicleImpl : public StepListener {
 public:
  VehicleImpl(WorldImpl& world, BodyImpl& body);
  ~VehicleImpl() override;

  void AddWheel(WheelCollider& w);
  void RemoveWheel(WheelCollider& w);
  bool empty() const { return wheels_.empty(); }
  // Builds the Bullet vehicle again (wheels or the body's centre of mass changed).
  void Rebuild();
  void BodyAdded();
  void BodyRemoved();
  void Detach();

  void PreStep(float dt) override;
  void PostStep(float dt) override;
  void AfterWriteBack(float dt) override;
  BodyImpl& body() const { return body_; }

  const btWheelInfo* Info(const WheelCollider& w) const;
  btTransform WheelPose(const WheelCollider& w) const;
  float SidewaysSlip(const WheelCollider& w) const;

 private:
  WorldImpl& world_;
  BodyImpl& body_;
  std::vector<WheelCollider*> wheels_;
  std::unique_ptr<WheelRaycaster> raycaster_;
  std::unique_ptr<GuardedVehicle> vehicle_;
  bool inWorld_ = false;
  bool listening_ = false;
};

// The wheel's model pose: steer about the wheel's up, then spin about its axle.
void PlaceModel(WheelCollider& w, const Vector3* position);

}  // namespace platform::physics::detail
