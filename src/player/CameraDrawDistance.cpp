/*
 * Measures the distance to the main camera each frame and switches `gm` only when the answer
 * changes; exactly `distance` away still counts as near.
 */
#include "player/CameraDrawDistance.h"

#include "platform/engine/Reflect.h"
#include "platform/scene/Camera.h"

SANDBOX_COMPONENT(CameraDrawDistance) {
  t.Field("gm", &CameraDrawDistance::gm);
  t.Field("distance", &CameraDrawDistance::distance).NonNegative();
}

void CameraDrawDistance::Update() {
  auto* camera = platform::scene::Camera::main(engine());
  if (!camera || !gm) return;
  bool near = platform::core::Vector3::Distance(camera->transform().position(), transform().position()) <= distance;
  if (gm->activeSelf() != near) gm->SetActive(near);
}
