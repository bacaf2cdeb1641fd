// FreeLookCamera: an orbit camera around a target (the ragdoll's hips, a
// chair), turned by the look input and kept clear of walls.
//
// Its object follows the target (plus `offset`); the camera's parent, the
// pivot, turns by yaw and pitch (pitch within -_tiltMin.._tiltMax degrees);
// the camera sits behind the pivot at `_maxDistanse`, nearer when a sphere
// cast from the pivot meets something that is not the target's own body, but
// never nearer than `_minDistanse`.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"
#include "platform/scene/SceneTypes.h"
#include "player/CameraBehaviour.h"

class FreeLookCamera : public CameraBehaviour {
 public:
  // Radius of the sphere that keeps the camera off walls, m.
  static constexpr float kClearance = 0.1f;

  platform::engine::Ref<platform::engine::Transform> _pivot;  // the target
  platform::scene::CullingMask layerMask{platform::engine::kDefaultRaycastLayers};  // what blocks the camera
  float _turnSmoothing = 0.1f;  // s
  float _tiltMax = 75;          // degrees looking down
  float _tiltMin = 45;          // degrees looking up
  float _maxDistanse = 3;       // m
  float _minDistanse = 0.7f;    // m
  float _mouseSensitive = 1.5f;
  platform::engine::Ref<platform::engine::Transform> _camera;
  platform::engine::Ref<platform::engine::Transform> _cameraPivot;  // the camera's parent, which turns
  float _yawAngle = 0, _pitchAngle = 0;
  float _smoothX = 0, _smoothY = 0;
  float _smoothXvelocity = 0, _smoothYvelocity = 0;
  platform::core::Vector3 offset;

  void SetTarget(platform::engine::Transform* target, const CameraConfig* config) override;

  void Start() override;
  void LateUpdate() override;

 private:
  void Rotate();
  void KeepClearOfWalls();
};

namespace player {

// Where a camera `wanted` away from `pivot` may stand: nearer when a sphere
// of `radius` cast from the pivot toward it hits something on `mask` (not a
// trigger) whose root is not `ignoredRoot`, but never nearer than
// `minDistance`. The third-person camera and the free look share it.
platform::core::Vector3 ClearCameraPosition(platform::engine::Engine& engine, platform::core::Vector3 pivot,
                                            platform::core::Vector3 wanted, float radius, float minDistance,
                                            platform::engine::LayerMask mask,
                                            const platform::engine::Transform* ignoredRoot);

}  // namespace player
