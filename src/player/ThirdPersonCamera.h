// ThirdPersonCamera: keeps the third-person camera (a child of the
// first-person camera, behind and above it) out of walls: each frame it
// stands at its authored place behind its parent, or nearer where something
// on `layerMask` other than its own player is in the way.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Layers.h"
#include "platform/scene/SceneTypes.h"

class ThirdPersonCamera : public platform::engine::Component {
 public:
  platform::scene::CullingMask layerMask{platform::engine::kDefaultRaycastLayers};  // what blocks the camera
  float minDistance = 0.3f;  // m from the parent at the nearest

  void Awake() override;
  void LateUpdate() override;

 private:
  platform::core::Vector3 rest_;  // the authored local position
};
