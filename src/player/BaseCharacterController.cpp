/*
 * Turns input into motor moves at two rates: Update samples the input and turns the character once
 * a frame, FixedUpdate applies velocity and jumps once a physics step. The two sides meet in
 * _moveDirection, _jump, _canJump and the hold timer. SetJump re-arms _canJump on release, and
 * Jump or MidAirJump spends it. Either jump also sets _updateJumpTimer, which lets UpdateJumpTimer
 * push upward while the button stays down. The motor is looked up in Awake and again in Start, and
 * without it Move and RotateTowards do nothing.
 */
#include "player/BaseCharacterController.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"

using platform::core::Mathf::Clamp;
using platform::core::Mathf::Lerp;
using platform::core::Quaternion;
using platform::core::Vector3;

namespace {
// Below this vertical speed (m/s) the character no longer rises.
constexpr float kRising = 0.0001f;
// Non-finite values, +infinity included, become 0, so a setter cannot pass NaN on to the motor.
float AtLeastZero(float v) { return std::isfinite(v) ? std::max(0.f, v) : 0.f; }
}  // namespace

SANDBOX_COMPONENT(RootMotionController) {}

SANDBOX_COMPONENT(BaseCharacterController) {
  t.Field("_speed", &BaseCharacterController::_speed).NonNegative();
  t.Field("_angularSpeed", &BaseCharacterController::_angularSpeed).NonNegative();
  t.Field("_acceleration", &BaseCharacterController::_acceleration).NonNegative();
  t.Field("_deceleration", &BaseCharacterController::_deceleration).NonNegative();
  t.Field("_groundFriction", &BaseCharacterController::_groundFriction).NonNegative();
  t.Field("_useBrakingFriction", &BaseCharacterController::_useBrakingFriction);
  t.Field("_brakingFriction", &BaseCharacterController::_brakingFriction).NonNegative();
  t.Field("_airFriction", &BaseCharacterController::_airFriction).NonNegative();
  t.Field("_airControl", &BaseCharacterController::_airControl).Range(0, 1);
  t.Field("_baseJumpHeight", &BaseCharacterController::_baseJumpHeight).NonNegative();
  t.Field("_extraJumpTime", &BaseCharacterController::_extraJumpTime).NonNegative();
  t.Field("_extraJumpPower", &BaseCharacterController::_extraJumpPower).NonNegative();
  t.Field("_jumpToleranceTime", &BaseCharacterController::_jumpToleranceTime).Range(0, 1);
  t.Field("_maxMidAirJumps", &BaseCharacterController::_maxMidAirJumps).NonNegative();
  t.Field("_useRootMotion", &BaseCharacterController::_useRootMotion);
  t.Field("_allowVerticalMovement", &BaseCharacterController::_allowVerticalMovement);
}

// --- settings ------------------------------------------------------------------------------

void BaseCharacterController::SetSpeed(float v) { _speed = AtLeastZero(v); }
void BaseCharacterController::SetAngularSpeed(float v) { _angularSpeed = AtLeastZero(v); }
void BaseCharacterController::SetAcceleration(float v) { _acceleration = AtLeastZero(v); }
void BaseCharacterController::SetDeceleration(float v) { _deceleration = AtLeastZero(v); }
void BaseCharacterController::SetGroundFriction(float v) { _groundFriction = AtLeastZero(v); }
void BaseCharacterController::SetBrakingFriction(float v) { _brakingFriction = AtLeastZero(v); }
void BaseCharacterController::SetAirFriction(float v) { _airFriction = AtLeastZero(v); }
void BaseCharacterController::SetAirControl(float v) { _airControl = Clamp(AtLeastZero(v), 0.f, 1.f); }
void BaseCharacterController::SetBaseJumpHeight(float v) { _baseJumpHeight = AtLeastZero(v); }
void BaseCharacterController::SetExtraJumpTime(float v) { _extraJumpTime = AtLeastZero(v); }
void BaseCharacterController::SetExtraJumpPower(float v) { _extraJumpPower = AtLeastZero(v); }
void BaseCharacterController::SetJumpToleranceTime(float v) { _jumpToleranceTime = Clamp(AtLeastZero(v), 0.f, 1.f); }
void BaseCharacterController::SetMaxMidAirJumps(float v) { _maxMidAirJumps = AtLeastZero(v); }

// --- state ----------------------------------------------------------------------------------

void BaseCharacterController::SetJump(bool value) {
  // Only the change from held to released re-arms the jump. Call this once a frame, since the hold
  // time grows by one deltaTime per call.
  if (_jump && !value) {
    _canJump = true;
    _jumpButtonHeldDownTimer = 0;
  }
  _jump = value;
  // The frame of the press already counts: at 0.02 s a frame the timer reads 0.02 after the first
  // call and 0.14 after the seventh, still inside a tolerance of 0.15.
  if (_jump) _jumpButtonHeldDownTimer += engine().time().deltaTime;
}

void BaseCharacterController::SetMoveDirection(Vector3 direction) {
  // Limiting the length keeps diagonals from being faster: (1, 0, 1) becomes about (0.71, 0,
  // 0.71), while shorter input keeps its length.
  _moveDirection = direction.IsFinite() ? Vector3::ClampMagnitude(direction, 1) : Vector3();
}

float BaseCharacterController::jumpImpulse() const {
  float gravity = movement ? movement->gravity : kNormalGravity;
  // From v² = 2gh: a height of 1.5 m at gravity 25 gives sqrt(75), about 8.66 m/s. Negative
  // gravity counts as 0 to keep the root real.
  return std::sqrt(2 * _baseJumpHeight * std::max(0.f, gravity));
}

bool BaseCharacterController::isGrounded() const { return movement && movement->isGrounded(); }

bool BaseCharacterController::isJumping() {
  // Asking is what clears the flag, so _isJumping itself can stay set past the top of the jump
  // until the next call.
  if (!_isJumping) return false;
  if (!movement || Vector3::Dot(movement->velocity(), Vector3::up()) < kRising) {
    _isJumping = false;
    return false;
  }
  return true;
}

bool BaseCharacterController::isFalling() const {
  // Not the opposite of isJumping: walking off a ledge falls without a jump, and being pushed
  // upward in the air without one is neither.
  return movement && !movement->isGrounded() && Vector3::Dot(movement->velocity(), Vector3::up()) < kRising;
}

void BaseCharacterController::RotateTowards(Vector3 direction, bool onlyLateral) {
  if (!movement) return;
  if (onlyLateral) direction = Vector3::ProjectOnPlane(direction, Vector3::up());
  // Idle input, or a vertical direction with onlyLateral, leaves no heading to face, so the
  // rotation stays as it is.
  if (direction.sqrMagnitude() < 1e-6f) return;
  Quaternion target = Quaternion::LookRotation(direction, Vector3::up());
  // Turns by at most one frame's share: 540 degrees/s at 1/60 s is 9 degrees.
  movement->SetRotation(
      Quaternion::RotateTowards(movement->rotation(), target, _angularSpeed * engine().time().deltaTime));
}

// --- the rules of one frame and one physics step -----------------------------------------

bool BaseCharacterController::UsesRootMotion() const {
  return _useRootMotion && rootMotionController && rootMotionController->isActiveAndEnabled();
}

Vector3 BaseCharacterController::CalcDesiredVelocity() {
  // This base reads the input as a world direction and faces where it goes.
  if (UsesRootMotion()) return rootMotionController->animVelocity;
  return _moveDirection * _speed;
}

void BaseCharacterController::Move() {
  if (!movement) return;
  // Must come before _speed is read below, because an override may set it, as
  // BaseFirstPersonController does.
  Vector3 desired = CalcDesiredVelocity();
  const bool lateralOnly = !_allowVerticalMovement;
  if (UsesRootMotion()) {
    movement->Move(desired, _speed, lateralOnly);
  } else {
    const bool grounded = movement->isGrounded();
    float friction = grounded ? _groundFriction : _airFriction;
    // Without _useBrakingFriction, braking follows the surface: _groundFriction on the ground,
    // _airFriction in the air.
    float braking = _useBrakingFriction ? _brakingFriction : friction;
    // An air control of 0.2 cuts an acceleration of 50 to 10 and a deceleration of 20 to 4.
    float control = grounded ? 1.f : _airControl;
    movement->Move(desired, _speed, _acceleration * control, _deceleration * control, friction, braking, lateralOnly);
  }
  // Jump spends _canJump before MidAirJump looks at it, so one press cannot fire both in a step.
  // The timer runs last, so the lift begins in the step that jumped. All three use movement
  // unchecked and rely on the test at the top.
  Jump();
  MidAirJump();
  UpdateJumpTimer();
}

void BaseCharacterController::Jump() {
  // A press made just before landing still counts if no mid-air jump has spent it: with a
  // tolerance of 0.15, a button held for 0.1 s at touchdown jumps and one held for 0.2 s does not.
  if (!_jump || !_canJump || !movement->isGrounded() || _jumpButtonHeldDownTimer > _jumpToleranceTime) return;
  _canJump = false;
  _isJumping = true;
  _updateJumpTimer = true;
  movement->AddVerticalImpulse(jumpImpulse());
  movement->DisableGrounding();
}

void BaseCharacterController::MidAirJump() {
  // Only a step on the ground gives the air jumps back. With a maximum of 1, the first air jump
  // raises the count to 1 and the next press is refused.
  if (_midAirJumpCount > 0 && movement->isGrounded()) _midAirJumpCount = 0;
  if (!_jump || !_canJump || movement->isGrounded() || static_cast<float>(_midAirJumpCount) >= _maxMidAirJumps)
    return;
  ++_midAirJumpCount;
  _canJump = false;
  _isJumping = true;
  _updateJumpTimer = true;
  movement->AddVerticalImpulse(jumpImpulse());
}

void BaseCharacterController::UpdateJumpTimer() {
  if (!_updateJumpTimer) return;
  // The lift fades evenly: with power 25 over 0.5 s it is 25 at the start and 12.5 at 0.25 s. An
  // _extraJumpTime of 0 fails this test, so the division never sees it.
  if (_jump && _jumpTimer < _extraJumpTime) {
    float power = Lerp(_extraJumpPower, 0, _jumpTimer / _extraJumpTime);
    movement->AddForce(Vector3::up() * power);
    // Stopping at the full time makes the next step take the other branch, which ends the lift
    // even while jump is held.
    _jumpTimer = std::min(_jumpTimer + engine().time().fixedDeltaTime, _extraJumpTime);
  } else {
    _jumpTimer = 0;
    _updateJumpTimer = false;
  }
}

void BaseCharacterController::UpdateRotation() { RotateTowards(_moveDirection); }

void BaseCharacterController::HandleInput() {
  auto& input = engine().input();
  SetMoveDirection(Vector3(input.GetAxisRaw("Horizontal"), 0, input.GetAxisRaw("Vertical")));
  SetJump(input.GetButton("Jump"));
}

// --- hooks ------------------------------------------------------------------------------------

void BaseCharacterController::FindParts() {
  // Fills only empty references, so Start can repeat the search for parts missing at Awake and
  // keep those already set.
  if (!movement) movement.Reset(GetComponent<platform::physics::CharacterMotor>());
  if (!animator) animator.Reset(GetComponentInChildren<platform::scene::Animator>());
  if (!rootMotionController) rootMotionController.Reset(GetComponentInChildren<RootMotionController>());
}

void BaseCharacterController::Awake() { FindParts(); }

void BaseCharacterController::Start() {
  FindParts();
  if (!movement)
    engine().log().Error("{}: no CharacterMotor on \"{}\"; it cannot move", "BaseCharacterController",
                         gameObject().name());
}

void BaseCharacterController::Update() {
  HandleInput();
  UpdateRotation();
  Animate();
}

void BaseCharacterController::FixedUpdate() { Move(); }
