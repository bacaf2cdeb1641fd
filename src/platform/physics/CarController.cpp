/*
 * Drives a car by turning pedal and steering inputs into motor torque, brake torque and steer
 * angles on its wheel colliders. Each FixedUpdate reads the inputs, picks forward or reverse, then
 * works out gear and engine speed, torque, brakes and steering in that order, since each stage
 * uses results of the ones before. Gear, engine speed, turbo boost and steering angle carry over
 * between steps, so changes are gradual. Without a Rigidbody the step does nothing.
 */
#include "platform/physics/CarController.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Input.h"
#include "platform/engine/Reflect.h"
#include "platform/physics/Rigidbody.h"

SANDBOX_ENUM(platform::physics::DriveType, "FWD", "RWD", "AWD");
SANDBOX_ENUM(platform::physics::IndicatorsOn, "Off", "Left", "Right", "All");
SANDBOX_ENUM(platform::physics::SpeedUnit, "KMH", "MPH");

namespace platform::physics {

using core::Mathf::Clamp;
using core::Mathf::Clamp01;
using core::Vector3;

SANDBOX_RECORD(TorqueKey) {
  t.Field("rpm", &TorqueKey::rpm).NonNegative();
  t.Field("torque", &TorqueKey::torque).NonNegative();
}

void CarController::Reflect(engine::TypeBuilder<CarController>& t) {
  t.Field("canControl", &CarController::canControl);
  t.Field("AIDriven", &CarController::AIDriven);
  t.Field("frontLeftWheel", &CarController::frontLeftWheel);
  t.Field("frontRightWheel", &CarController::frontRightWheel);
  t.Field("rearLeftWheel", &CarController::rearLeftWheel);
  t.Field("rearRightWheel", &CarController::rearRightWheel);
  t.Field("driveType", &CarController::driveType);
  t.Field("torqueCurve", &CarController::torqueCurve);
  t.Field("minEngineRPM", &CarController::minEngineRPM).Positive();
  t.Field("maxEngineRPM", &CarController::maxEngineRPM).Positive();
  t.Field("gearRatios", &CarController::gearRatios).Positive();
  t.Field("reverseGearRatio", &CarController::reverseGearRatio).Positive();
  t.Field("finalDriveRatio", &CarController::finalDriveRatio).Positive();
  t.Field("gearShiftUpRPM", &CarController::gearShiftUpRPM).Positive();
  t.Field("gearShiftDownRPM", &CarController::gearShiftDownRPM).Positive();
  t.Field("gearShiftingDelay", &CarController::gearShiftingDelay).NonNegative();
  t.Field("maxSpeed", &CarController::maxSpeed).Positive();
  t.Field("maxReverseSpeed", &CarController::maxReverseSpeed).Positive();
  t.Field("brakeTorque", &CarController::brakeTorque).NonNegative();
  t.Field("handbrakeTorque", &CarController::handbrakeTorque).NonNegative();
  t.Field("engineBraking", &CarController::engineBraking).NonNegative();
  // Staying below 90 degrees keeps the tangent in Steer finite and positive.
  t.Field("maxSteerAngle", &CarController::maxSteerAngle).Range(0, 89);
  t.Field("highSpeedSteerAngle", &CarController::highSpeedSteerAngle).Range(0, 89);
  // Divides the speed in the steering step, so it must not be zero.
  t.Field("highSpeedSteerAngleAtSpeed", &CarController::highSpeedSteerAngleAtSpeed).Positive();
  t.Field("steerSpeed", &CarController::steerSpeed).Positive();
  t.Field("ABS", &CarController::ABS);
  t.Field("ESP", &CarController::ESP);
  t.Field("lowBeamHeadLightsOn", &CarController::lowBeamHeadLightsOn);
  t.Field("highBeamHeadLightsOn", &CarController::highBeamHeadLightsOn);
  t.Field("indicatorsOn", &CarController::indicatorsOn);
  t.Field("useNOS", &CarController::useNOS);
  t.Field("NoS", &CarController::NoS).Range(0, 100);
  t.Field("useTurbo", &CarController::useTurbo);
  t.Field("nosTorqueFactor", &CarController::nosTorqueFactor).Positive();
}

SANDBOX_COMPONENT(CarController) { CarController::Reflect(t); }

Rigidbody* CarController::body() const {
  // The fallback search is not stored, so it runs again on each call while body_ is empty.
  if (Rigidbody* rb = body_.get()) return rb;
  return GetComponentInParent<Rigidbody>();
}

void CarController::Awake() {
  body_.Reset(GetComponentInParent<Rigidbody>());
  if (!body_) engine().log().Warning("CarController \"{}\" has no Rigidbody; it cannot drive", name());
  // Shift and FixedUpdate index up to size - 1, so there must be at least one ratio.
  if (gearRatios.empty()) gearRatios = {1};
  engineRPM_ = minEngineRPM;
}

void CarController::ReadInput() {
  if (!canControl) {
    // Nobody drives: park.
    gasInput = brakeInput = steerInput = 0;
    handbrakeInput = 1;
    boostInput = false;
    return;
  }
  if (AIDriven) {
    // Clamping alone would not reliably remove a NaN, which would then spread into the torques; a
    // non-finite input counts as zero.
    gasInput = std::isfinite(gasInput) ? Clamp01(gasInput) : 0;
    brakeInput = std::isfinite(brakeInput) ? Clamp01(brakeInput) : 0;
    steerInput = std::isfinite(steerInput) ? Clamp(steerInput, -1.f, 1.f) : 0;
    handbrakeInput = std::isfinite(handbrakeInput) ? Clamp01(handbrakeInput) : 0;
    return;
  }
  engine::Input& input = engine().input();
  float vertical = input.GetAxis("Vertical");
  gasInput = Clamp01(vertical);
  // Pulling the vertical axis back also brakes: at -0.6 gas is 0 and brake is at least 0.6. The
  // stronger of the two sources wins.
  brakeInput = Clamp01(std::max(input.GetAxis("Brake"), -vertical));
  steerInput = Clamp(input.GetAxis("Horizontal"), -1.f, 1.f);
  handbrakeInput = input.GetKey(engine::KeyCode::Space) ? 1.f : 0.f;
}

// Interpolates linearly between keys, which must be in rising rpm order, and holds the end values
// outside them. With keys 1000 rpm/100 and 3000 rpm/300, 2000 rpm gives 100 + 200 * 1000 / 2000 =
// 200.
float CarController::EngineTorque(float rpm) const {
  if (torqueCurve.empty()) return 0;
  if (rpm <= torqueCurve.front().rpm) return torqueCurve.front().torque;
  for (size_t i = 1; i < torqueCurve.size(); ++i) {
    const TorqueKey& a = torqueCurve[i - 1];
    const TorqueKey& b = torqueCurve[i];
    if (rpm <= b.rpm) {
      float span = b.rpm - a.rpm;
      return span > 0 ? a.torque + (b.torque - a.torque) * (rpm - a.rpm) / span : b.torque;
    }
  }
  return torqueCurve.back().torque;
}

// Only starts the change: currentGear_ moves to the target once the timer runs out in FixedUpdate,
// and the engine gives no torque until then.
void CarController::Shift(int gear) {
  changingGear_ = true;
  shiftTimer_ = gearShiftingDelay;
  shiftTarget_ = std::clamp(gear, 0, static_cast<int>(gearRatios.size()) - 1);
}

void CarController::FixedUpdate() {
  Rigidbody* rb = body();
  if (!rb) return;
  const float dt = engine().time().fixedDeltaTime;
  ReadInput();

  WheelCollider* front[2] = {frontLeftWheel.get(), frontRightWheel.get()};
  WheelCollider* rear[2] = {rearLeftWheel.get(), rearRightWheel.get()};
  // AWD passes both tests below and so gets both axles. Missing wheels are left out, and the
  // torque is shared among those present.
  std::vector<WheelCollider*> driven;
  if (driveType != DriveType::RWD)
    for (WheelCollider* w : front)
      if (w) driven.push_back(w);
  if (driveType != DriveType::FWD)
    for (WheelCollider* w : rear)
      if (w) driven.push_back(w);

  Vector3 v = rb->velocity();
  // Metres per second times 3.6 gives km/h. The signed value covers forward motion only, while
  // speed_ also counts sideways and vertical motion.
  signedSpeed_ = Vector3::Dot(v, transform().forward()) * 3.6f;
  speed_ = v.magnitude() * 3.6f;

  // Automatic reverse: braking from a stop backs up, gas from a reverse stop goes forward.
  constexpr float kStandstill = 3;  // km/h
  if (direction_ == 1 && brakeInput > 0.1f && gasInput < 0.1f && signedSpeed_ < kStandstill) direction_ = -1;
  else if (direction_ == -1 && gasInput > 0.1f && signedSpeed_ > -kStandstill) direction_ = 1;
  // In reverse the pedals swap roles: the brake input drives backwards and the gas input brakes.
  float throttle = direction_ == 1 ? gasInput : brakeInput;
  float brake = direction_ == 1 ? brakeInput : gasInput;

  // Gears and engine speed.
  if (changingGear_) {
    shiftTimer_ -= dt;
    if (shiftTimer_ <= 0) {
      changingGear_ = false;
      currentGear_ = shiftTarget_;
    }
  }
  // Reverse has its own ratio, so the forward box is put back in first gear and a running shift is
  // dropped.
  if (direction_ == -1) {
    currentGear_ = 0;
    changingGear_ = false;
  }
  float wheelRpm = 0;
  for (WheelCollider* w : driven) wheelRpm += std::fabs(w->rpm());
  if (!driven.empty()) wheelRpm /= static_cast<float>(driven.size());
  int gears = static_cast<int>(gearRatios.size());
  // Clamped before use as an index, in case the list is now shorter than when the gear was chosen.
  currentGear_ = std::clamp(currentGear_, 0, gears - 1);
  float ratio = (direction_ == 1 ? gearRatios[currentGear_] : reverseGearRatio) * finalDriveRatio;
  // Takes the higher of the speed the wheels impose and a free-revving speed. Wheels at 300 rpm
  // with a total ratio of 12 ask for 3600; at a standstill full throttle asks for 1000 above
  // minimum.
  float targetRpm = std::max(wheelRpm * ratio, minEngineRPM + throttle * 1000);
  targetRpm = std::clamp(targetRpm, minEngineRPM, maxEngineRPM);
  engineRPM_ = core::Mathf::Lerp(engineRPM_, targetRpm, dt * 10);
  if (!changingGear_ && direction_ == 1) {
    // An upshift from ratio 3 to 2 at 6000 rpm drops the wheel-driven speed to 4000.
    // gearShiftDownRPM should lie below that, or the box shifts straight back.
    if (engineRPM_ > gearShiftUpRPM && currentGear_ + 1 < gears) Shift(currentGear_ + 1);
    else if (engineRPM_ < gearShiftDownRPM && currentGear_ > 0) Shift(currentGear_ - 1);
  }

  // Engine torque, with turbo and NOS.
  float torque = changingGear_ ? 0 : EngineTorque(engineRPM_) * throttle;
  if (useTurbo) {
    float wanted = throttle > 0.5f && engineRPM_ > 3000 ? 30.f : 0.f;
    // Boost builds and fades at 30 per second, so full boost takes one second and adds 30% torque.
    turboBoost_ = core::Mathf::MoveTowards(turboBoost_, wanted, dt * 30);
    torque *= 1 + turboBoost_ / 100;
  } else {
    turboBoost_ = 0;
  }
  if (useNOS && boostInput && NoS > 0 && throttle > 0) {
    torque *= nosTorqueFactor;
    // A full tank of 100 lasts four seconds. It refills at 5 per second, and only while the boost
    // input is released.
    NoS = std::max(0.f, NoS - dt * 25);
  } else if (useNOS && !boostInput) {
    NoS = std::min(100.f, NoS + dt * 5);
  }
  float limit = direction_ == 1 ? maxSpeed : maxReverseSpeed;
  if (speed_ > limit) torque = 0;

  // ESP: a car sliding sideways at the rear loses drive until it grips again.
  espAct_ = false;
  if (ESP && speed_ > 20) {
    float slip = 0;
    for (WheelCollider* w : rear)
      if (w) slip = std::max(slip, w->sidewaysSlip());
    if (slip > 2.5f) {
      espAct_ = true;
      torque *= 0.5f;
    }
  }

  // The ratios are positive, so direction_ alone gives the torque its sign.
  float wheelTorque = torque * ratio * static_cast<float>(direction_);
  for (WheelCollider* w : driven) w->motorTorque = wheelTorque / static_cast<float>(driven.size());

  // Brakes: ABS pulses them while a braking wheel slides.
  float brakeForce = brake * brakeTorque;
  absAct_ = false;
  if (ABS && brake > 0.5f && speed_ > 10) {
    for (WheelCollider* w : front)
      if (w && w->skid() < 1) absAct_ = true;
    for (WheelCollider* w : rear)
      if (w && w->skid() < 1) absAct_ = true;
    if (absAct_) {
      // Flips once per physics step, so braking alternates between full and 30% force while a
      // wheel slides.
      absPulse_ = !absPulse_;
      brakeForce *= absPulse_ ? 1.f : 0.3f;
    }
  }
  bool coasting = throttle < 0.05f && brake < 0.05f;
  for (WheelCollider* w : front)
    if (w) w->brakeTorque = brakeForce;
  for (WheelCollider* w : rear)
    if (w) w->brakeTorque = brakeForce + handbrakeInput * handbrakeTorque;
  // Must follow the plain assignments above, which reset the brake torque; otherwise engine
  // braking would add up from step to step.
  if (coasting)
    for (WheelCollider* w : driven) w->brakeTorque += engineBraking;
  if (brake > 0.05f || handbrakeInput > 0.05f)
    for (WheelCollider* w : driven) w->motorTorque = direction_ == 1 && throttle > 0 ? w->motorTorque : 0;

  // Steering: less lock at speed.
  float lock = core::Mathf::Lerp(maxSteerAngle, highSpeedSteerAngle, speed_ / highSpeedSteerAngleAtSpeed);
  // steerSpeed counts full locks per second: with 2, a 40 degree maximum and a 0.02 s step, the
  // wheels turn at most 1.6 degrees per step.
  steer_ = core::Mathf::MoveTowards(steer_, steerInput * lock, steerSpeed * maxSteerAngle * dt);
  Steer(front, rear);
  for (WheelCollider* w : rear)
    if (w) w->steerAngle = 0;
}

void CarController::Steer(WheelCollider* const front[2], WheelCollider* const rear[2]) {
  // Ackermann geometry: the inner wheel turns more, so both front wheels roll
  // round the same centre (in line with the rear axle) instead of scrubbing.
  auto local = [&](WheelCollider* w) { return transform().InverseTransformPoint(w->transform().TransformPoint(w->center)); };
  float angle = std::fabs(steer_) * core::Mathf::Deg2Rad;
  // Near straight ahead the turning radius grows without bound, and without all four wheels there
  // is no geometry to measure, so the fronts get the plain angle.
  if (!front[0] || !front[1] || !rear[0] || !rear[1] || angle < 1e-4f) {
    for (int i = 0; i < 2; ++i)
      if (front[i]) front[i]->steerAngle = steer_;
    return;
  }
  Vector3 fl = local(front[0]), fr = local(front[1]), rl = local(rear[0]), rr = local(rear[1]);
  float wheelbase = (fl.z + fr.z - rl.z - rr.z) * 0.5f;
  float track = std::fabs(fr.x - fl.x);
  // The rear wheels must lie clearly behind the front ones for a turning centre to make sense.
  if (wheelbase <= 0.1f) {
    front[0]->steerAngle = front[1]->steerAngle = steer_;
    return;
  }
  float radius = wheelbase / std::tan(angle);
  // With a wheelbase of 2.5, a track of 1.6 and 30 degrees, the radius is 4.33: the inner wheel
  // gets about 35.3 degrees and the outer 26. The 0.01 floor covers a turning centre that falls
  // inside the track, where the difference would be zero or negative.
  float inner = std::atan(wheelbase / std::max(0.01f, radius - track * 0.5f)) * core::Mathf::Rad2Deg;
  float outer = std::atan(wheelbase / (radius + track * 0.5f)) * core::Mathf::Rad2Deg;
  float sign = steer_ > 0 ? 1.f : -1.f;
  // Turning right (positive), the right wheel is the inner one.
  front[1]->steerAngle = sign * (steer_ > 0 ? inner : outer);
  front[0]->steerAngle = sign * (steer_ > 0 ? outer : inner);
}

}  // namespace platform::physics
