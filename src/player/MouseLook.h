// MouseLook: turns the player's body about the vertical (yaw) and its camera
// about its own x axis (pitch) from the look input, and keeps the mouse
// cursor locked while playing.
//
// The controller calls Init once and LookRotation each frame. The look speed
// is the "Sensivity" setting (1 by default). With `_smooth` the body and the
// camera follow their target rotations at `_smoothTime` per second (and the
// body turns with a rotating platform stood on); otherwise they turn at once.
// The camera's pitch is kept within [_minPitchAngle, _maxPitchAngle].
//
// Escape frees the cursor and a left click captures it again. While a mouse
// cursor is free, moving it does not turn the view (it is pointing at the
// interface); on phones and in touch mode the look always comes from the
// touchpad.
#pragma once

#include <functional>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Input.h"
#include "platform/engine/Transform.h"

namespace platform::physics {
class CharacterMotor;
class Rigidbody;
}

class MouseLook : public platform::engine::Component {
 public:
  using Quaternion = platform::core::Quaternion;

  bool _lockCursor = true;
  platform::engine::KeyCode _unlockCursorKey = platform::engine::KeyCode::Escape;
  float _lateralSensitivity = 2;  // settings kept for the template; the look reads "Sensivity"
  float _verticalSensitivity = 2;
  bool _smooth = false;
  float _smoothTime = 5;  // 1/s
  bool _clampPitch = true;
  float _minPitchAngle = -90;  // degrees, negative looks up
  float _maxPitchAngle = 90;
  bool _isCursorLocked = true;
  Quaternion characterTargetRotation;
  Quaternion cameraTargetRotation;

  // Starts the target rotations from the body's and the camera's local rotations.
  void Init(const platform::engine::Transform& character, const platform::engine::Transform& camera);
  // One frame of look: turns the motor's body and the camera.
  void LookRotation(platform::physics::CharacterMotor& motor, platform::engine::Transform& camera);
  // The same for a character on a plain rigid body.
  void LookRotation(platform::physics::Rigidbody& body, platform::engine::Transform& camera);
  // Locks or frees the cursor (when `_lockCursor`).
  void SetCursorLock(bool locked);

  void OnDestroy() override;

 private:
  void Turn(Quaternion character, platform::core::Vector3 platformSpin,
            const std::function<void(Quaternion)>& setCharacter, platform::engine::Transform& camera);
  void UpdateCursorLock();
  // True while the look input may turn the view: a free mouse cursor points
  // at the interface instead.
  bool LookAllowed() const;

  bool holdsCursor_ = false;  // this look locked the cursor at least once
};
