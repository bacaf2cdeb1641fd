/*
 * Turns input into movement in two stages. Update, once a frame, reads the axes, turns the camera
 * and leaves behind a move vector, a look heading and a latched jump request. The motor then calls
 * back with its own step: UpdateRotation turns the body toward the heading, UpdateVelocity builds
 * the new velocity and spends the jump request, and AfterCharacterUpdate expires old requests and
 * restores used jumps. OnMovementHit notes walls for a later UpdateVelocity. Start has to register
 * this object with the motor before the callbacks can come.
 */
#include "player/PlayerController.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/Camera.h"
#include "player/PlayerEventHandler.h"
#include "ui/UIController.h"

using platform::core::Mathf::Clamp;
using platform::core::Quaternion;
using platform::core::Vector3;
using platform::physics::KinematicCharacterMotor;

SANDBOX_COMPONENT_BASE(PlayerController, PlayerBehaviour) {
  t.Field("maxStableMoveSpeed", &PlayerController::maxStableMoveSpeed).NonNegative();
  t.Field("stableMovementSharpness", &PlayerController::stableMovementSharpness).NonNegative();
  t.Field("orientationSharpness", &PlayerController::orientationSharpness).NonNegative();
  t.Field("AllowJumpingWhenSliding", &PlayerController::AllowJumpingWhenSliding);
  t.Field("AllowDoubleJump", &PlayerController::AllowDoubleJump);
  t.Field("AllowWallJump", &PlayerController::AllowWallJump);
  t.Field("JumpSpeed", &PlayerController::JumpSpeed).NonNegative();
  t.Field("JumpPreGroundingGraceTime", &PlayerController::JumpPreGroundingGraceTime).NonNegative();
  t.Field("JumpPostGroundingGraceTime", &PlayerController::JumpPostGroundingGraceTime).NonNegative();
  t.Field("MaxAirMoveSpeed", &PlayerController::MaxAirMoveSpeed).NonNegative();
  t.Field("AirAccelerationSpeed", &PlayerController::AirAccelerationSpeed).NonNegative();
  t.Field("Drag", &PlayerController::Drag).NonNegative();
  t.Field("Gravity", &PlayerController::Gravity);
  t.Field("RotationSpeed", &PlayerController::RotationSpeed);
  t.Field("RotationSharpness", &PlayerController::RotationSharpness).NonNegative();
  t.Field("MinVerticalAngle", &PlayerController::MinVerticalAngle);
  t.Field("MaxVerticalAngle", &PlayerController::MaxVerticalAngle);
  t.Field("Motor", &PlayerController::Motor);
  t.Field("cameraTransform", &PlayerController::cameraTransform);
}

void PlayerController::Start() {
  if (!Motor) Motor.Reset(GetComponent<KinematicCharacterMotor>());
  if (!Motor) {
    engine().log().Error("PlayerController: no 'KinematicCharacterMotor' on '{}'", gameObject().name());
    return;
  }
  Motor->CharacterController = this;
  if (!cameraTransform)
    if (auto* camera = GetComponentInChildren<platform::scene::Camera>(true)) cameraTransform.Reset(&camera->transform());
  if (cameraTransform) {
    Vector3 euler = cameraTransform->rotation().eulerAngles();
    _targetYaw = euler.y;
    // Euler angles may come as 0 to 360, so an upward tilt can read as 350. DeltaAngle turns that
    // into -10; clamped directly it would become 90, straight down.
    _targetPitch = Clamp(platform::core::Mathf::DeltaAngle(0, euler.x), MinVerticalAngle, MaxVerticalAngle);
  }
}

void PlayerController::OnDestroy() {
  // Another controller may have taken the motor over, and its registration has to stay.
  if (Motor && Motor->CharacterController == this) Motor->CharacterController = nullptr;
}

bool PlayerController::LookFrozen() const {
  PlayerEventHandler* events = PlayerEvent();
  if (events && events->PhysicsGunRotateObject.Active) return true;
  UIController* ui = UIController::Instance(engine());
  return ui && ui->SpawnMenuIsOpen;
}

void PlayerController::Update() {
  if (!Motor) return;
  auto& input = engine().input();
  float dt = engine().time().deltaTime;
  // Two keys at once give (1, 0, 1), length 1.41, cut to 1 so diagonals are no faster; a
  // half-pushed stick keeps its smaller length.
  Vector3 move = Vector3::ClampMagnitude(Vector3(input.GetAxisRaw("Horizontal"), 0, input.GetAxisRaw("Vertical")), 1);
  float lookX = 0, lookY = 0;
  if (!LookFrozen()) {
    lookX = input.GetAxisRaw("Mouse X");
    lookY = input.GetAxisRaw("Mouse Y");
  }
  UpdateCamera(lookX, lookY, dt);

  Vector3 up = Motor->CharacterUp();
  Quaternion camera = cameraTransform ? cameraTransform->rotation() : transform().rotation();
  Vector3 heading = Vector3::ProjectOnPlane(camera * Vector3::forward(), up);
  // Looking straight down, the forward axis projects to almost nothing, while the camera's up axis
  // points ahead.
  if (heading.sqrMagnitude() < 1e-8f) heading = Vector3::ProjectOnPlane(camera * Vector3::up(), up);
  heading = heading.normalized();
  _moveInputVector = Quaternion::LookRotation(heading, up) * move;
  // Without look input this is zero, and UpdateRotation leaves the body's facing alone.
  _lookInputVector = (lookX != 0 || lookY != 0) ? heading : Vector3();

  if (input.GetKeyDown(platform::engine::KeyCode::Space)) {
    _timeSinceJumpRequested = 0;
    _jumpRequested = true;
  }
}

void PlayerController::UpdateCamera(float lookX, float lookY, float dt) {
  if (!cameraTransform) return;
  _targetYaw += lookX * RotationSpeed;
  _targetPitch = Clamp(_targetPitch - lookY * RotationSpeed, MinVerticalAngle, MaxVerticalAngle);
  Quaternion target = Quaternion::Euler(0, _targetYaw, 0) * Quaternion::Euler(_targetPitch, 0, 0);
  // The exponential makes the follow independent of frame rate. At the default sharpness of 10000
  // and 0.016 s, t is practically 1, so the camera reaches its target at once.
  float t = 1 - std::exp(-RotationSharpness * dt);
  cameraTransform->SetRotation(Quaternion::Slerp(cameraTransform->rotation(), target, t));
}

void PlayerController::UpdateRotation(Quaternion& rotation, float dt) {
  if (_lookInputVector.sqrMagnitude() <= 0 || orientationSharpness <= 0) return;
  Vector3 forward = rotation * Vector3::forward();
  Vector3 smoothed = Vector3::Slerp(forward, _lookInputVector, 1 - std::exp(-orientationSharpness * dt)).normalized();
  if (smoothed.sqrMagnitude() > 0) rotation = Quaternion::LookRotation(smoothed, Motor->CharacterUp());
}

bool PlayerController::CanStandToJump() const {
  const auto& ground = Motor->GroundingStatus();
  return AllowJumpingWhenSliding ? ground.FoundAnyGround : ground.IsStableOnGround;
}

void PlayerController::UpdateVelocity(Vector3& velocity, float dt) {
  const auto& ground = Motor->GroundingStatus();
  Vector3 up = Motor->CharacterUp();
  if (ground.IsStableOnGround) {
    float speed = velocity.magnitude();
    velocity = Motor->GetDirectionTangentToSurface(velocity, ground.GroundNormal) * speed;
    Vector3 inputRight = Vector3::Cross(_moveInputVector, up);
    // The input is flat; crossing it with up, and then the normal with the result, tilts it onto
    // the ground. Its length is put back so slopes do not weaken it.
    Vector3 reoriented = Vector3::Cross(ground.GroundNormal, inputRight).normalized() * _moveInputVector.magnitude();
    velocity = Vector3::Lerp(velocity, reoriented * maxStableMoveSpeed, 1 - std::exp(-stableMovementSharpness * dt));
  } else {
    // Air control: toward the input's speed across gravity (toward rest without input).
    Vector3 target = _moveInputVector * MaxAirMoveSpeed;
    if (ground.FoundAnyGround) {
      // Steep ground below: no pushing into it.
      Vector3 obstruction = Vector3::Cross(Vector3::Cross(up, ground.GroundNormal), up).normalized();
      target = Vector3::ProjectOnPlane(target, obstruction);
    }
    // The part along gravity is dropped, so air control does not alter the fall.
    Vector3 diff = Vector3::ProjectOnPlane(target - velocity, Gravity);
    velocity += diff * (AirAccelerationSpeed * dt);
    velocity += Gravity * dt;
    velocity = velocity * (1 / (1 + Drag * dt));
  }

  _jumpedThisFrame = false;
  _timeSinceJumpRequested += dt;
  if (_jumpRequested) {
    // Walking off a ledge leaves _jumpConsumed false, so a press there is not taken as a double
    // jump.
    if (AllowDoubleJump && _jumpConsumed && !_doubleJumpConsumed &&
        (AllowJumpingWhenSliding ? !ground.FoundAnyGround : !ground.IsStableOnGround)) {
      Motor->ForceUnground(0.1f);
      // Taking away the present upward part makes JumpSpeed the result, not an addition: falling
      // at 6, the change is 10 + 6 = 16 and the body rises at 10.
      velocity += up * JumpSpeed - Vector3::Project(velocity, up);
      _jumpRequested = false;
      _doubleJumpConsumed = true;
      _jumpedThisFrame = true;
    }
    if (_jumpRequested &&
        (_canWallJump || (!_jumpConsumed && (CanStandToJump() || _timeSinceLastAbleToJump <= JumpPostGroundingGraceTime)))) {
      Vector3 direction = up;
      if (_canWallJump) direction = _wallJumpNormal;
      else if (ground.FoundAnyGround && !ground.IsStableOnGround) direction = ground.GroundNormal;
      Motor->ForceUnground(0.1f);
      velocity += direction * JumpSpeed - Vector3::Project(velocity, up);
      _jumpRequested = false;
      _jumpConsumed = true;
      _jumpedThisFrame = true;
    }
  }
  // A wall contact serves one velocity update; OnMovementHit has to report it again for the next.
  _canWallJump = false;
}

void PlayerController::AfterCharacterUpdate(float dt) {
  // UpdateVelocity has already added dt, so with a grace time of 0 an unused request is dropped
  // after one step; with 0.1 a press up to 0.1 s before landing still jumps.
  if (_jumpRequested && _timeSinceJumpRequested > JumpPreGroundingGraceTime) _jumpRequested = false;
  if (CanStandToJump()) {
    // On the step of the jump the ground status may still say grounded; restoring the jump then
    // would allow another in the air.
    if (!_jumpedThisFrame) {
      _jumpConsumed = false;
      _doubleJumpConsumed = false;
    }
    _timeSinceLastAbleToJump = 0;
  } else {
    _timeSinceLastAbleToJump += dt;
  }
}

void PlayerController::OnMovementHit(platform::physics::Collider*, Vector3 normal, Vector3, bool stable) {
  if (AllowWallJump && !Motor->GroundingStatus().IsStableOnGround && !stable) {
    _canWallJump = true;
    _wallJumpNormal = normal;
  }
}
