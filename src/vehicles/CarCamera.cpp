/*
 * Moves the camera in two parts that share tiltAngle: Update turns the body's velocity into lean
 * and field of view, and FixedUpdate places and aims the camera and applies the lean. Both wait
 * until SetTarget has supplied a transform and a rigidbody. The heading and height are blended
 * from the camera's own current pose, so that pose is part of the state.
 */
#include "vehicles/CarCamera.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"

using platform::core::Mathf::Lerp;
using platform::core::Mathf::LerpAngle;
using platform::core::Quaternion;
using platform::core::Vector3;

SANDBOX_COMPONENT(CarCamera) {
  t.Field("distance", &CarCamera::distance);
  t.Field("height", &CarCamera::height);
  t.Field("heightOffset", &CarCamera::heightOffset);
  t.Field("heightDamping", &CarCamera::heightDamping);
  t.Field("rotationDamping", &CarCamera::rotationDamping);
  t.Field("useSmoothRotation", &CarCamera::useSmoothRotation);
  t.Field("minimumFOV", &CarCamera::minimumFOV);
  t.Field("maximumFOV", &CarCamera::maximumFOV);
}

void CarCamera::SetTarget(platform::engine::Transform* target, const CameraConfig*) {
  playerCar.Reset(target);
  // A null target clears both references, which halts both updates.
  playerRigid.Reset(target ? target->gameObject().GetComponentInChildren<platform::physics::Rigidbody>() : nullptr);
}

void CarCamera::Start() { cam.Reset(GetComponent<platform::scene::Camera>()); }

void CarCamera::Update() {
  if (!playerCar || !playerRigid) return;
  const Vector3 velocity = playerRigid->velocity();
  const Vector3 local = playerCar->InverseTransformDirection(velocity);
  // Sideways speed sets the lean. The stored value may reach 35 while FixedUpdate shows at most
  // 10, so after a hard slide the camera holds its full lean for a moment.
  tiltAngle = Lerp(tiltAngle, std::clamp(-local.x, -35.f, 35.f), 2 * engine().time().deltaTime);
  // With the default limits, 25 units per second gives 0.5 and a view of 60 degrees.
  if (cam) cam->fieldOfView = Lerp(minimumFOV, maximumFOV, velocity.magnitude() * 3 / 150);
}

void CarCamera::FixedUpdate() {
  if (!playerCar || !playerRigid) return;
  const float step = engine().time().deltaTime;
  const Vector3 velocity = playerRigid->velocity();
  const float speed = velocity.magnitude();
  const float forwardSpeed = playerCar->InverseTransformDirection(velocity).z;
  // Overwrites the configured damping. At standstill it is 0, so the camera does not swing round a
  // parked car.
  if (useSmoothRotation) rotationDamping = Lerp(0, 3, speed * 3 / 40);

  float wanted = playerCar->eulerAngles().y;
  if (forwardSpeed * 3 < -10) wanted += 180;  // reversing: look at the car's front
  platform::engine::Transform& self = transform();
  const float heading = LerpAngle(self.eulerAngles().y, wanted, rotationDamping * step);
  // The camera sits 1 unit lower at standstill and gains full height at about 6.7 units per
  // second.
  const float wantedHeight = playerCar->position().y + height + Lerp(-1, 0, speed * 3 / 20);
  const float y = Lerp(self.position().y, wantedHeight, heightDamping * step);

  Vector3 at = playerCar->position() - Quaternion::Euler(0, heading, 0) * Vector3::forward() * distance;
  at.y = y;
  self.SetPosition(at);
  self.LookAt(playerCar->position() + Vector3(0, heightOffset, 0));
  const Vector3 e = self.eulerAngles();
  // LookAt sets the whole rotation, so the roll has to be written after it.
  self.SetEulerAngles({e.x, e.y, std::clamp(tiltAngle, -10.f, 10.f)});
}
