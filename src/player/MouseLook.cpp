/*
 * Turns look input into yaw on the character and pitch on the camera. Init copies the present
 * rotations into the targets, which the smoothed turn then approaches. Both LookRotation overloads
 * pass Turn the current rotation and a setter, so one routine serves the motor and the rigid body.
 * Turn ends by updating the cursor lock, and that state decides whether the next call takes input.
 */
#include "player/MouseLook.h"

#include <cmath>
#include <functional>

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/physics/CharacterMotor.h"
#include "platform/physics/Rigidbody.h"
#include "foundation/GameExtensions.h"
#include "foundation/GlobalSettings.h"

using platform::core::Mathf::Clamp;
using platform::core::Quaternion;
using platform::core::Vector2;
using platform::core::Vector3;

SANDBOX_COMPONENT(MouseLook) {
  t.Field("_lockCursor", &MouseLook::_lockCursor);
  t.Field("_lateralSensitivity", &MouseLook::_lateralSensitivity);
  t.Field("_verticalSensitivity", &MouseLook::_verticalSensitivity);
  t.Field("_smooth", &MouseLook::_smooth);
  t.Field("_smoothTime", &MouseLook::_smoothTime).NonNegative();
  t.Field("_clampPitch", &MouseLook::_clampPitch);
  t.Field("_minPitchAngle", &MouseLook::_minPitchAngle).Range(-90, 90);
  t.Field("_maxPitchAngle", &MouseLook::_maxPitchAngle).Range(-90, 90);
}

void MouseLook::Init(const platform::engine::Transform& character, const platform::engine::Transform& camera) {
  characterTargetRotation = character.localRotation();
  cameraTargetRotation = camera.localRotation();
}

bool MouseLook::LookAllowed() const {
  auto& e = engine();
  bool mouseIsAPointer = !e.input().mouseAsTouch() && !e.application().isMobilePlatform();
  // Input is refused only when the mouse is a pointer, this component manages the cursor and the
  // cursor is free, so pointing at the interface does not turn the view.
  return !_lockCursor || _isCursorLocked || !mouseIsAPointer;
}

void MouseLook::LookRotation(platform::physics::CharacterMotor& motor, platform::engine::Transform& camera) {
  Vector3 spin = motor.isOnPlatform() ? motor.platformAngularVelocity() : Vector3();
  Turn(motor.rotation(), spin, [&](Quaternion q) { motor.SetRotation(q); }, camera);
}

void MouseLook::LookRotation(platform::physics::Rigidbody& body, platform::engine::Transform& camera) {
  Turn(body.rotation(), Vector3(), [&](Quaternion q) { body.SetRotation(q); }, camera);
}

void MouseLook::Turn(Quaternion character, Vector3 platformSpin, const std::function<void(Quaternion)>& setCharacter,
                     platform::engine::Transform& camera) {
  auto& e = engine();
  const float dt = e.time().deltaTime;
  float sensitivity = GlobalSettings::GetSettingValue(e, "Sensivity", 1.f);
  // Refused input becomes zero instead of an early return: smoothing and the platform's spin go
  // on, and UpdateCursorLock below still sees the click that locks the cursor again.
  Vector2 axis = LookAllowed() ? GameExtensions::MouseAxis(e) : Vector2();
  float yaw = axis.x * sensitivity;
  float pitch = axis.y * sensitivity;

  // Multiplying on the right turns about the character's own up axis, and in the next line about
  // the camera's own x axis.
  characterTargetRotation = characterTargetRotation * Quaternion::Euler(0, yaw, 0);
  cameraTargetRotation = cameraTargetRotation * Quaternion::Euler(-pitch, 0, 0);

  if (_smooth) {
    // Standing on something that turns, the body turns with it.
    if (platformSpin.sqrMagnitude() > 0)
      characterTargetRotation =
          characterTargetRotation * Quaternion::Euler(platformSpin * platform::core::Mathf::Rad2Deg * dt);
    // `_smoothTime` acts as a rate, not a duration: at 15 and a frame of 0.02 s, 0.3 of the
    // remaining angle is covered, so a larger value follows faster.
    setCharacter(Quaternion::Slerp(character, characterTargetRotation, _smoothTime * dt));
    camera.SetLocalRotation(Quaternion::Slerp(camera.localRotation(), cameraTargetRotation, _smoothTime * dt));
  } else {
    setCharacter(character * Quaternion::Euler(0, yaw, 0));
    camera.SetLocalRotation(camera.localRotation() * Quaternion::Euler(-pitch, 0, 0));
  }

  if (_clampPitch) {
    // The pitch of a rotation about x alone, read from its half-angle tangent.
    Quaternion q = camera.localRotation();
    // Near a half turn w approaches zero and the division below would blow up, so the limit is
    // skipped for that frame.
    if (std::fabs(q.w) > 1e-6f) {
      q = Quaternion(q.x / q.w, q.y / q.w, q.z / q.w, 1);
      // For example, a pitch of 100 degrees has q.x = tan(50°), about 1.19. With a maximum of 90
      // it becomes tan(45°) = 1, and normalizing gives a valid rotation of 90 degrees.
      float degrees = 2 * std::atan(q.x) * platform::core::Mathf::Rad2Deg;
      degrees = Clamp(degrees, _minPitchAngle, _maxPitchAngle);
      q.x = std::tan(0.5f * degrees * platform::core::Mathf::Deg2Rad);
      camera.SetLocalRotation(Quaternion::Normalize(q));
    }
  }
  UpdateCursorLock();
}

void MouseLook::SetCursorLock(bool locked) {
  // The wish is recorded even when this component does not manage the cursor; the real cursor is
  // then left untouched.
  _isCursorLocked = locked;
  if (!_lockCursor) return;
  engine().input().SetCursorLocked(locked);
  holdsCursor_ = true;
}

void MouseLook::UpdateCursorLock() {
  if (!_lockCursor) return;
  auto& input = engine().input();
  // Releasing the unlock key frees the cursor and releasing the left button captures it; if both
  // happen in one frame, the key wins.
  if (input.GetKeyUp(_unlockCursorKey))
    _isCursorLocked = false;
  else if (input.GetMouseButtonUp(0))
    _isCursorLocked = true;
  // Written on every call, not just on a change, so a lock state set elsewhere lasts only until
  // the next look update.
  input.SetCursorLocked(_isCursorLocked);
  holdsCursor_ = true;
}

// The local player leaving (the room, the scene) gives the cursor back; other
// players' copies never took it.
void MouseLook::OnDestroy() {
  if (holdsCursor_) engine().input().SetCursorLocked(false);
}
