// CarController: the vehicle package's car. On a Rigidbody with four
// WheelColliders, it turns driver input into an engine with a torque curve,
// automatic gears, brakes with ABS, ESP, a handbrake, a turbo and NOS.
//
// While canControl is set (and the car is not AI-driven) it reads the input
// axes "Vertical" (gas forward, brake backward), "Brake" and "Horizontal"
// (steer) and the Space key (handbrake). Braking from a stop engages reverse;
// gas from a reverse stop engages forward. AI-driven cars take gasInput,
// brakeInput, steerInput and handbrakeInput as set by code. A car nobody
// controls holds its handbrake. The front wheels steer with Ackermann
// geometry (the inner wheel turns more).
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"
#include "platform/physics/WheelCollider.h"

namespace platform::physics {


enum class SpeedUnit { KMH, MPH };
enum class DriveType { FWD, RWD, AWD };
enum class IndicatorsOn { Off, Left, Right, All };

// The vehicle package's settings for one engine: engine.Service<VehicleSettings>().
struct VehicleSettings {
  SpeedUnit units = SpeedUnit::KMH;
};

// One point of the engine's torque curve.
struct TorqueKey {
  float rpm = 0;     // revolutions per minute
  float torque = 0;  // N·m at full throttle
};

class CarController : public engine::Component {
 public:
  // --- control --------------------------------------------------------------------
  bool canControl = true;
  bool AIDriven = false;

  // --- wheels ---------------------------------------------------------------------
  engine::Ref<WheelCollider> frontLeftWheel, frontRightWheel, rearLeftWheel, rearRightWheel;
  DriveType driveType = DriveType::RWD;

  // --- engine and gears -----------------------------------------------------------
  std::vector<TorqueKey> torqueCurve{{1000, 220}, {3000, 300}, {5000, 320}, {7000, 260}};
  float minEngineRPM = 900;
  float maxEngineRPM = 7000;
  std::vector<float> gearRatios{3.6f, 2.2f, 1.5f, 1.1f, 0.9f};
  float reverseGearRatio = 3.4f;
  float finalDriveRatio = 3.7f;
  float gearShiftUpRPM = 6000;
  float gearShiftDownRPM = 2600;
  float gearShiftingDelay = 0.3f;  // s without drive while changing gear
  float maxSpeed = 200;            // km/h
  float maxReverseSpeed = 40;      // km/h

  // --- brakes and steering --------------------------------------------------------
  float brakeTorque = 2500;      // N·m per wheel at full brake
  float handbrakeTorque = 4000;  // N·m per rear wheel
  float engineBraking = 60;      // N·m per driven wheel with no gas
  float maxSteerAngle = 35;      // degrees at low speed
  float highSpeedSteerAngle = 12;
  float highSpeedSteerAngleAtSpeed = 110;  // km/h
  float steerSpeed = 4;          // 1/s toward the wanted steer
  bool ABS = true;
  bool ESP = true;

  // --- lights and extras ------------------------------------------------------------
  bool lowBeamHeadLightsOn = false;
  bool highBeamHeadLightsOn = false;
  IndicatorsOn indicatorsOn = IndicatorsOn::Off;
  bool useNOS = false;
  float NoS = 100;               // 0..100
  bool useTurbo = false;
  float nosTorqueFactor = 1.5f;
  bool boostInput = false;       // NOS wanted (AI or game code)

  // --- inputs (read from the input layer while controllable, or set by AI) ----------
  float gasInput = 0;        // 0..1
  float brakeInput = 0;      // 0..1
  float steerInput = 0;      // -1..1
  float handbrakeInput = 0;  // 0..1

  // --- state ------------------------------------------------------------------------
  float engineRPM() const { return engineRPM_; }
  float speed() const { return speed_; }    // km/h, always >= 0
  int direction() const { return direction_; }  // 1 forward, -1 reverse
  int currentGear() const { return currentGear_; }  // 0-based forward gear
  bool changingGear() const { return changingGear_; }
  bool ABSAct() const { return absAct_; }
  bool ESPAct() const { return espAct_; }
  float turboBoost() const { return turboBoost_; }  // 0..30
  Rigidbody* body() const;

  static VehicleSettings& Settings(engine::Engine& engine) { return engine.Service<VehicleSettings>(); }

  void Awake() override;
  void FixedUpdate() override;
  static void Reflect(engine::TypeBuilder<CarController>& t);

 private:
  void ReadInput();
  float EngineTorque(float rpm) const;
  void Shift(int gear);
  void Steer(WheelCollider* const front[2], WheelCollider* const rear[2]);

  float engineRPM_ = 0;
  float speed_ = 0;
  float signedSpeed_ = 0;  // km/h along the car's forward axis
  int direction_ = 1;
  int currentGear_ = 0;
  bool changingGear_ = false;
  float shiftTimer_ = 0;
  int shiftTarget_ = 0;
  bool absAct_ = false;
  bool espAct_ = false;
  bool absPulse_ = false;
  float turboBoost_ = 0;
  float steer_ = 0;  // degrees now
  engine::Ref<Rigidbody> body_;
};

}  // namespace platform::physics
