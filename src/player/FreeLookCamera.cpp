/*
 * Each frame the object is first placed on the target, then the look input turns the camera's
 * parent, and last the camera is set on the line from that parent, as far out as a sphere cast
 * allows. The order matters, because the cast starts from the parent's new place and turn. The
 * parent is looked up in Start, or in SetTarget when the target is given at another time.
 */
#include "player/FreeLookCamera.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/SceneFields.h"
#include "platform/physics/PhysicsWorld.h"
#include "foundation/GameExtensions.h"

using platform::core::Mathf::Clamp;
using platform::core::Mathf::SmoothDamp;
using platform::core::Quaternion;
using platform::core::Vector2;
using platform::core::Vector3;

SANDBOX_COMPONENT_BASE(FreeLookCamera, CameraBehaviour) {
  t.Field("_pivot", &FreeLookCamera::_pivot);
  t.Field("layerMask", &FreeLookCamera::layerMask);
  t.Field("_turnSmoothing", &FreeLookCamera::_turnSmoothing).NonNegative();
  t.Field("_tiltMax", &FreeLookCamera::_tiltMax).Range(0, 90);
  t.Field("_tiltMin", &FreeLookCamera::_tiltMin).Range(0, 90);
  t.Field("_maxDistanse", &FreeLookCamera::_maxDistanse).NonNegative();
  t.Field("_minDistanse", &FreeLookCamera::_minDistanse).NonNegative();
  t.Field("_mouseSensitive", &FreeLookCamera::_mouseSensitive);
  t.Field("_camera", &FreeLookCamera::_camera);
  t.Field("offset", &FreeLookCamera::offset);
}

void FreeLookCamera::SetTarget(platform::engine::Transform* target, const CameraConfig* config) {
  _pivot.Reset(target);
  // A null config clears the offset, so one left by an earlier target is not carried over.
  offset = config ? config->offset : Vector3();
  // A target given after a start without one: the camera follows from now on.
  if (!_cameraPivot && _camera) _cameraPivot.Reset(_camera->parent());
}

void FreeLookCamera::Start() {
  if (!_pivot) {
    engine().log().Error("CameraFree Missing pivot");
    return;
  }
  if (_camera) _cameraPivot.Reset(_camera->parent());
}

void FreeLookCamera::LateUpdate() {
  // A frame in which no time passes, as in a pause, neither moves nor turns the camera.
  if (!_pivot || engine().time().deltaTime < platform::core::Mathf::Epsilon) return;
  transform().SetPosition(_pivot->position() + offset);
  Rotate();
  KeepClearOfWalls();
}

void FreeLookCamera::Rotate() {
  Vector2 axis = GameExtensions::MouseAxis(engine());
  const float dt = engine().time().deltaTime;
  if (_turnSmoothing > 0) {
    // The input is smoothed, not the angles, so the view turns on for a moment after the mouse
    // stops.
    _smoothX = SmoothDamp(_smoothX, axis.x, _smoothXvelocity, _turnSmoothing, platform::core::Mathf::Infinity, dt);
    _smoothY = SmoothDamp(_smoothY, axis.y, _smoothYvelocity, _turnSmoothing, platform::core::Mathf::Infinity, dt);
  } else {
    _smoothX = axis.x;
    _smoothY = axis.y;
  }
  _yawAngle += _smoothX * _mouseSensitive;
  // Positive pitch looks down. With the defaults, a pitch of 70 and a smoothed input of -4 give 70
  // + 4 * 1.5 = 76, held at 75. The stored angle itself is limited, so moving the mouse back takes
  // effect at once.
  _pitchAngle = Clamp(_pitchAngle - _smoothY * _mouseSensitive, -_tiltMin, _tiltMax);
  if (_cameraPivot) _cameraPivot->SetLocalRotation(Quaternion::Euler(_pitchAngle, _yawAngle, 0));
}

void FreeLookCamera::KeepClearOfWalls() {
  if (!_camera || !_cameraPivot) return;
  Vector3 pivot = _cameraPivot->position();
  // Only the direction is taken from the camera's present place. Its distance is dropped, so a
  // camera pulled in by a wall goes back out to `_maxDistanse` when the wall is gone.
  Vector3 direction = _camera->position() - pivot;
  // The camera starts behind its pivot; one sitting on it has lost its way back.
  if (direction.sqrMagnitude() < 1e-8f) direction = _cameraPivot->TransformDirection(Vector3::back());
  Vector3 wanted = pivot + direction.normalized() * _maxDistanse;
  _camera->SetPosition(player::ClearCameraPosition(engine(), pivot, wanted, kClearance, _minDistanse, layerMask,
                                                   &_pivot->root()));
}

namespace player {

Vector3 ClearCameraPosition(platform::engine::Engine& engine, Vector3 pivot, Vector3 wanted, float radius,
                            float minDistance, platform::engine::LayerMask mask,
                            const platform::engine::Transform* ignoredRoot) {
  Vector3 toCamera = wanted - pivot;
  float reach = toCamera.magnitude();
  // A wanted place on the pivot gives no direction to divide out, so it is returned before the
  // minimum distance applies.
  if (reach < 1e-5f) return wanted;
  Vector3 direction = toCamera / reach;
  float distance = reach;
  // All hits are needed, since the nearest one may belong to the ignored body. Their order does
  // not matter, as the smallest distance is kept.
  for (const auto& hit : platform::physics::Physics::SphereCastAll(
           engine, pivot, radius, direction, reach, mask, platform::physics::QueryTriggerInteraction::Ignore)) {
    const platform::engine::Transform* hitRoot = hit.transform ? &hit.transform->root() : nullptr;
    // A hit without a transform counts as an obstacle, and with a null `ignoredRoot` nothing is
    // skipped.
    if (hitRoot && hitRoot == ignoredRoot) continue;
    distance = std::min(distance, hit.distance);
  }
  // The minimum wins over the cast: with 3 m wanted and a minimum of 0.7, a hit at 1.2 m gives
  // 1.2, and one at 0.4 m gives 0.7.
  return pivot + direction * std::max(distance, minDistance);
}

}  // namespace player
