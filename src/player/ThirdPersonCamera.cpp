/*
 * Remembers the camera's starting local position and has every LateUpdate place it from there.
 */
#include "player/ThirdPersonCamera.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/SceneFields.h"
#include "player/FreeLookCamera.h"

SANDBOX_COMPONENT(ThirdPersonCamera) {
  t.Field("layerMask", &ThirdPersonCamera::layerMask);
  t.Field("minDistance", &ThirdPersonCamera::minDistance).NonNegative();
}

// Must be read before the first LateUpdate, which may already have moved the camera nearer.
void ThirdPersonCamera::Awake() { rest_ = transform().localPosition(); }

void ThirdPersonCamera::LateUpdate() {
  platform::engine::Transform* parent = transform().parent();
  if (!parent) return;
  platform::core::Vector3 pivot = parent->position();
  // Starts from the full offset every frame, so last frame's shortening does not build up.
  platform::core::Vector3 wanted = parent->TransformPoint(rest_);
  transform().SetPosition(player::ClearCameraPosition(engine(), pivot, wanted, FreeLookCamera::kClearance,
                                                      minDistance, layerMask, &transform().root()));
}
