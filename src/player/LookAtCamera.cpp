/*
 * Points the object's forward axis at the main camera, keeping world up, and leaves the rotation
 * alone when both are at practically one point.
 */
#include "player/LookAtCamera.h"

#include "platform/engine/Reflect.h"
#include "platform/scene/Camera.h"

SANDBOX_COMPONENT(LookAtCamera) {}

void LookAtCamera::LateUpdate() {
  auto* camera = platform::scene::Camera::main(engine());
  if (!camera) return;
  platform::core::Vector3 toCamera = camera->transform().position() - transform().position();
  if (toCamera.sqrMagnitude() < 1e-8f) return;
  transform().SetRotation(platform::core::Quaternion::LookRotation(toCamera, platform::core::Vector3::up()));
}
