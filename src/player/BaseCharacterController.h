// BaseCharacterController: turns input into the character motor's moves.
//
// Each frame it reads the input (HandleInput), turns the character
// (UpdateRotation) and animates it (Animate, empty here). Each physics step
// (Move) it asks the motor for the desired velocity with the ground's or the
// air's rates, then runs the jumps: a ground jump within the jump tolerance
// of the press, up to `_maxMidAirJumps` jumps in the air, and the extra lift
// while jump is held after either. A held button never jumps twice: a
// release is needed before the next jump.
//
// It runs only on the copy of the client that controls the player (the
// player root switches it off elsewhere, and while the player sits, plays an
// emotion or is dead).
//
// Contents: settings | state | operations | hooks
#pragma once

#include <cstdint>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/physics/CharacterMotor.h"
#include "platform/scene/Animator.h"
#include "player/PlayerBehaviour.h"

// Reports the velocity an animation moves the character with, for
// controllers that take their speed from the animation (root motion).
class RootMotionController : public platform::engine::Component {
 public:
  platform::core::Vector3 animVelocity;  // m/s, world
};

class BaseCharacterController : public PlayerBehaviour {
 public:
  using Vector3 = platform::core::Vector3;

  // Motor gravity while walking, m/s² (magnitude, down).
  static constexpr float kNormalGravity = 25;

  // --- settings (clamped by their setters) ----------------------------------------------
  float _speed = 5;                 // m/s, maximum desired speed
  float _angularSpeed = 540;        // degrees/s, for RotateTowards
  float _acceleration = 50;         // m/s²
  float _deceleration = 20;         // m/s²
  float _groundFriction = 8;        // 1/s
  bool _useBrakingFriction = false;
  float _brakingFriction = 8;       // 1/s
  float _airFriction = 0;           // 1/s
  float _airControl = 0.2f;         // 0..1, share of the rates in the air
  float _baseJumpHeight = 1.5f;     // m, apex of the initial impulse
  float _extraJumpTime = 0.5f;      // s of extra lift while jump is held
  float _extraJumpPower = 25;       // m/s², fading to 0 over _extraJumpTime
  float _jumpToleranceTime = 0.15f; // s a press may be held and still start a ground jump
  float _maxMidAirJumps = 1;
  bool _useRootMotion = false;

  // --- state ------------------------------------------------------------------------------
  Vector3 _moveDirection;  // local input, magnitude at most 1
  bool _canJump = true;
  bool _jump = false;
  bool _isJumping = false;
  bool _updateJumpTimer = false;
  float _jumpTimer = 0;                 // s
  float _jumpButtonHeldDownTimer = 0;   // s
  int32_t _midAirJumpCount = 0;
  bool _allowVerticalMovement = false;

  platform::engine::Ref<platform::physics::CharacterMotor> movement;
  platform::engine::Ref<platform::scene::Animator> animator;
  platform::engine::Ref<RootMotionController> rootMotionController;

  // --- operations ---------------------------------------------------------------------------
  void SetSpeed(float v);
  void SetAngularSpeed(float v);
  void SetAcceleration(float v);
  void SetDeceleration(float v);
  void SetGroundFriction(float v);
  void SetBrakingFriction(float v);
  void SetAirFriction(float v);
  void SetAirControl(float v);
  void SetBaseJumpHeight(float v);
  void SetExtraJumpTime(float v);
  void SetExtraJumpPower(float v);
  void SetJumpToleranceTime(float v);
  void SetMaxMidAirJumps(float v);

  // The jump button held this frame; a release allows the next jump.
  bool jump() const { return _jump; }
  void SetJump(bool value);
  Vector3 moveDirection() const { return _moveDirection; }
  void SetMoveDirection(Vector3 direction);
  // Speed of the initial jump impulse, m/s: reaches _baseJumpHeight under the motor's gravity.
  float jumpImpulse() const;
  bool isGrounded() const;
  // Rising after a jump (the flag clears once rising stops).
  bool isJumping();
  bool isFalling() const;
  int32_t midAirJumpCount() const { return _midAirJumpCount; }

  // Turns the character toward a world direction at _angularSpeed.
  void RotateTowards(Vector3 direction, bool onlyLateral = true);

  // --- hooks ----------------------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override;

 protected:
  virtual Vector3 CalcDesiredVelocity();
  virtual void Move();
  virtual void Animate() {}
  virtual void UpdateRotation();
  virtual void HandleInput();

  // Finds the motor (and the animator and root motion among the children) when missing.
  void FindParts();
  bool UsesRootMotion() const;
  void Jump();
  void MidAirJump();
  void UpdateJumpTimer();
};
