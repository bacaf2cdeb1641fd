// The vehicle package driven through the input layer: accelerating, steering,
// reversing, braking, the can-control flag, the guards on Bullet's vehicle,
// wheel alignment without physics and the speed-unit setting.
#include <cmath>

#include "PhysicsFixture.h"

namespace physics_test {
namespace {

class CarTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    Ground(0, 1000);
    car_ = engine().Instantiate("Vehicles/Car", {0, 0.05f, 0}, Quaternion::identity());
    ASSERT_NE(car_, nullptr);
    Steps(25);  // settle on the suspension
  }
  ph::CarController& control() { return *car_->GetComponent<ph::CarController>(); }
  Vector3 position() { return car_->transform().position(); }
  // Input from the next frame on.
  void Axis(const char* name, float value) {
    engine().input().Script().SetAxis(engine().time().frameCount, name, value);
  }
  void Seconds(float s) { Steps(static_cast<int>(std::lround(s / dt()))); }

  GameObject* car_ = nullptr;
};

TEST_F(CarTest, AcceleratesFromRestThroughTheGears) {
  Vector3 start = position();
  EXPECT_LT(control().speed(), 1.f);
  Axis("Vertical", 1);
  bool sawShift = false;
  for (int i = 0; i < 250; ++i) {
    Steps(1);
    sawShift = sawShift || control().changingGear();
  }
  EXPECT_GT(control().speed(), 50.f);
  EXPECT_GT(position().z - start.z, 25.f);
  EXPECT_LT(std::fabs(position().x - start.x), 0.5f);
  EXPECT_EQ(control().direction(), 1);
  EXPECT_TRUE(sawShift);
  EXPECT_GT(control().currentGear(), 0);
  EXPECT_GE(control().engineRPM(), control().minEngineRPM);
  EXPECT_LE(control().engineRPM(), control().maxEngineRPM);
  ph::WheelCollider& wheel = *control().rearLeftWheel;
  EXPECT_TRUE(wheel.isGrounded());
  // Rolling: rpm matches the car's speed over the wheel's circumference.
  float expectedRpm = control().speed() / 3.6f / (2 * platform::core::Mathf::PI * wheel.radius) * 60;
  EXPECT_NEAR(wheel.rpm(), expectedRpm, expectedRpm * 0.1f);
  // Its model turns with it, at the wheel's place.
  Vector3 hub;
  Quaternion turn;
  wheel.GetWorldPose(hub, turn);
  EXPECT_LT(Vector3::Distance(wheel.model->position(), hub), 1e-3f);
}

TEST_F(CarTest, SteersToTheRightWithPositiveHorizontal) {
  Axis("Vertical", 0.5f);
  Axis("Horizontal", 1);
  Seconds(1.5f);
  ph::WheelCollider& left = *control().frontLeftWheel;
  ph::WheelCollider& right = *control().frontRightWheel;
  EXPECT_GT(left.steerAngle, 5.f);
  EXPECT_GT(right.steerAngle, left.steerAngle);  // the inner wheel turns more
  EXPECT_FLOAT_EQ(control().rearLeftWheel->steerAngle, 0.f);
  float turned = Vector3::SignedAngle(Vector3::forward(), car_->transform().forward(), Vector3::up());
  EXPECT_GT(turned, 30.f);  // to the right
  EXPECT_GT(position().x, 0.5f);
  EXPECT_GT(car_->transform().up().y, 0.95f);  // still on its wheels
  // Straight again: the wheels come back.
  Axis("Horizontal", 0);
  Seconds(1);
  EXPECT_NEAR(left.steerAngle, 0.f, 1e-3f);
}

TEST_F(CarTest, ReversesWhenBrakingFromAStop) {
  Axis("Vertical", -1);
  Seconds(3);
  EXPECT_EQ(control().direction(), -1);
  EXPECT_LT(position().z, -3.f);
  EXPECT_GT(control().speed(), 5.f);
  EXPECT_LE(control().speed(), control().maxReverseSpeed + 1);
  EXPECT_LT(control().rearLeftWheel->rpm(), 0.f);
  // Gas again: forward.
  Axis("Vertical", 1);
  Seconds(4);
  EXPECT_EQ(control().direction(), 1);
  EXPECT_GT(Vector3::Dot(control().body()->velocity(), car_->transform().forward()), 1.f);
}

TEST_F(CarTest, BrakesToAStop) {
  Axis("Vertical", 1);
  Seconds(3);
  float speed = control().speed();
  ASSERT_GT(speed, 35.f);
  Axis("Vertical", 0);
  Axis("Brake", 1);
  auto forwardSpeed = [&] { return Vector3::Dot(control().body()->velocity(), car_->transform().forward()); };
  int steps = 0;
  while (control().direction() == 1 && steps < 250) {
    float before = forwardSpeed();
    Steps(1);
    ++steps;
    EXPECT_LE(forwardSpeed(), before + 0.01f) << "step " << steps;
  }
  // Stopped before the gear went to reverse, within the time of a
  // deceleration of at least 5 m/s².
  EXPECT_LT(std::fabs(forwardSpeed()), 1.f);
  EXPECT_LT(steps * dt(), speed / 3.6f / 5.f);
  // Held still on the handbrake.
  Axis("Brake", 0);
  engine().input().Script().Press(engine().time().frameCount, "Space");
  Seconds(2);
  EXPECT_LT(control().speed(), 0.2f);
  EXPECT_GT(control().handbrakeInput, 0.9f);
}

TEST_F(CarTest, CannotBeDrivenWhileItsCanControlFlagIsOff) {
  control().canControl = false;
  Vector3 start = position();
  Axis("Vertical", 1);
  Axis("Horizontal", 1);
  Seconds(3);
  EXPECT_LT(Vector3::Distance(position(), start), 0.05f);
  EXPECT_LT(control().speed(), 0.2f);
  EXPECT_FLOAT_EQ(control().gasInput, 0.f);
  EXPECT_FLOAT_EQ(control().frontLeftWheel->steerAngle, 0.f);
  control().canControl = true;
  Seconds(2);
  EXPECT_GT(Vector3::Distance(position(), start), 3.f);
}

TEST_F(CarTest, AIDrivenCarTakesItsInputFromCode) {
  control().AIDriven = true;
  Axis("Vertical", -1);  // ignored
  control().gasInput = 1;
  Seconds(2);
  EXPECT_EQ(control().direction(), 1);
  EXPECT_GT(position().z, 5.f);
}

TEST_F(CarTest, FullThrottleFromRestNeverPushesBeyondTheTyresGrip) {
  // Guard: Bullet skips the grip limit for a wheel whose side impulse is
  // exactly zero, as on a start from exact rest, perfectly straight.
  control().torqueCurve = {{0, 2000}, {8000, 2000}};  // far more than the tyres carry
  ph::Rigidbody& rb = *control().body();
  rb.SetRotation(Quaternion::identity());
  rb.SetVelocity(Vector3());
  rb.SetAngularVelocity(Vector3());
  Axis("Vertical", 1);
  float grip = control().rearLeftWheel->forwardFriction * 9.81f;
  Vector3 previous = rb.velocity();
  for (int i = 0; i < 100; ++i) {
    Steps(1);
    Vector3 v = rb.velocity();
    EXPECT_LE((v - previous).magnitude() / dt(), grip * 1.15f) << "step " << i;
    previous = v;
  }
  EXPECT_GT(control().speed(), 10.f);
}

TEST_F(CarTest, ParkedCarComesToRestWithoutRocking) {
  // Guard: Bullet applies the impulse that stops the whole car at every wheel
  // on the ground, forward (brakes) and sideways, so a nudged car rocks.
  control().canControl = false;
  Steps(5);
  control().body()->SetVelocity({0.3f, 0, 0.3f});
  Steps(10);
  Vector3 settled = position();
  float fastest = 0;
  for (int i = 0; i < 100; ++i) {
    Steps(1);
    Vector3 v = control().body()->velocity();
    fastest = std::max(fastest, std::sqrt(v.x * v.x + v.z * v.z));
  }
  EXPECT_LT(fastest, 0.02f);
  EXPECT_LT(Vector3::Distance(position(), settled), 0.01f);
}

TEST_F(CarTest, WheelModelFollowsANetworkRpmAndSteerWithoutPhysics) {
  control().body()->SetKinematic(true);  // another client's car
  ph::WheelCollider& wheel = *control().frontLeftWheel;
  Quaternion rest = wheel.model->rotation();
  for (int i = 0; i < 50; ++i) {
    wheel.AlignWithoutPhysics(15, 20);  // 15 rpm over 1 s: a quarter turn
    Steps(1);
  }
  Quaternion expected = wheel.transform().rotation() * Quaternion::AngleAxis(20, Vector3::up()) *
                        Quaternion::AngleAxis(90, Vector3::right()) *
                        (Quaternion::Inverse(wheel.transform().rotation()) * rest);
  EXPECT_LT(Quaternion::Angle(wheel.model->rotation(), expected), 0.5f);
  EXPECT_FLOAT_EQ(wheel.rpm(), 15.f);
}

TEST_F(CarTest, SpeedUnitIsASettingOfEachEngine) {
  EXPECT_EQ(ph::CarController::Settings(engine()).units, ph::SpeedUnit::KMH);
  ph::CarController::Settings(engine()).units = ph::SpeedUnit::MPH;
  auto other = MakeEngine("other");
  EXPECT_EQ(ph::CarController::Settings(*other).units, ph::SpeedUnit::KMH);
  EXPECT_EQ(ph::CarController::Settings(engine()).units, ph::SpeedUnit::MPH);
}

}  // namespace
}  // namespace physics_test
