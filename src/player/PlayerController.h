// PlayerController: a player on a KinematicCharacterMotor. Each frame it reads
// the move, look and jump input and turns the camera; each physics step the
// motor asks it for the body's rotation and velocity (ground movement, air
// control, gravity, drag and jumps with their grace times).
#pragma once

#include <limits>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"
#include "platform/physics/KinematicCharacterMotor.h"
#include "player/PlayerBehaviour.h"

class PlayerController : public PlayerBehaviour, public platform::physics::ICharacterController {
 public:
  using Vector3 = platform::core::Vector3;
  using Quaternion = platform::core::Quaternion;

  // --- settings ----------------------------------------------------------------------------
  float maxStableMoveSpeed = 10;       // m/s
  float stableMovementSharpness = 15;  // 1/s
  float orientationSharpness = 10;     // 1/s
  bool AllowJumpingWhenSliding = false;
  bool AllowDoubleJump = false;
  bool AllowWallJump = false;
  float JumpSpeed = 10;                   // m/s
  float JumpPreGroundingGraceTime = 0;    // s a request waits for ground
  float JumpPostGroundingGraceTime = 0;   // s a jump is still allowed after leaving ground
  float MaxAirMoveSpeed = 10;             // m/s
  float AirAccelerationSpeed = 5;         // 1/s
  float Drag = 0.1f;                      // 1/s
  Vector3 Gravity = Vector3(0, -30, 0);   // m/s²
  float RotationSpeed = 1;                // degrees per unit of look input
  float RotationSharpness = 10000;        // 1/s
  float MinVerticalAngle = -90;           // degrees
  float MaxVerticalAngle = 90;            // degrees

  platform::engine::Ref<platform::physics::KinematicCharacterMotor> Motor;
  platform::engine::Ref<platform::engine::Transform> cameraTransform;

  // --- state ---------------------------------------------------------------------------------
  float TargetYaw() const { return _targetYaw; }
  float TargetPitch() const { return _targetPitch; }
  Vector3 MoveInputVector() const { return _moveInputVector; }
  bool JumpRequested() const { return _jumpRequested; }

  // --- hooks ---------------------------------------------------------------------------------
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // --- the motor's callbacks -----------------------------------------------------------------
  void UpdateRotation(Quaternion& currentRotation, float deltaTime) override;
  void UpdateVelocity(Vector3& currentVelocity, float deltaTime) override;
  void AfterCharacterUpdate(float deltaTime) override;
  void OnMovementHit(platform::physics::Collider* hitCollider, Vector3 hitNormal, Vector3 hitPoint,
                     bool stable) override;

 private:
  bool LookFrozen() const;
  bool CanStandToJump() const;
  void UpdateCamera(float lookX, float lookY, float deltaTime);

  Vector3 _moveInputVector;
  Vector3 _lookInputVector;
  bool _jumpRequested = false;
  bool _jumpConsumed = false;
  bool _doubleJumpConsumed = false;
  bool _jumpedThisFrame = false;
  bool _canWallJump = false;
  Vector3 _wallJumpNormal;
  float _timeSinceJumpRequested = std::numeric_limits<float>::infinity();
  float _timeSinceLastAbleToJump = 0;
  float _targetYaw = 0;
  float _targetPitch = 0;
};
