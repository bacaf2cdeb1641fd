// The character motor against its contract: jump apex against v² / 2g, the
// walkable slope limit, snapping down small steps, stepping over ledges,
// riding a moving platform and the speed limits.
#include <cmath>

#include "PhysicsFixture.h"

namespace physics_test {
namespace {

// Drives a motor each physics step the way the first-person controller does.
class Driver : public platform::engine::Component {
 public:
  Vector3 desired;
  float speed = 5;
  float jumpSpeed = 0;  // > 0: jump once, at the next step
  // One entry per physics step, pushed after the move and a possible jump, so index i is the i-th
  // step this driver has run.
  std::vector<bool> grounded;
  std::vector<float> heights;

  void FixedUpdate() override {
    auto* motor = GetComponent<ph::CharacterMotor>();
    // Read before Move, so the step's control values follow the ground state it began with. In the
    // air 50 and 20 shrink to 10 and 4, and the last two arguments drop to 0.
    bool onGround = motor->isGrounded();
    float airControl = onGround ? 1.f : 0.2f;
    motor->Move(desired, speed, 50 * airControl, 20 * airControl, onGround ? 8.f : 0.f, onGround ? 8.f : 0.f);
    // Asks again after Move instead of reusing onGround. A jump requested in the air stays pending
    // until a step finds ground, and clearing jumpSpeed keeps it to one jump.
    if (jumpSpeed > 0 && motor->isGrounded()) {
      motor->AddVerticalImpulse(jumpSpeed);
      motor->DisableGrounding();
      jumpSpeed = 0;
    }
    grounded.push_back(motor->isGrounded());
    heights.push_back(transform().position().y);
  }
};

class MotorTest : public PhysicsTest {
 protected:
  // A 70 kg walker, 1.8 m tall and 0.4 m in radius, feet at its origin.
  GameObject& Walker(Vector3 feet, bool driven = true) {
    GameObject& go = engine().CreateGameObject("Walker");
    go.transform().SetPosition(feet);
    go.AddComponent<ph::Rigidbody>().SetMass(70);
    auto& capsule = go.AddComponent<ph::CapsuleCollider>();
    capsule.SetRadius(0.4f);
    capsule.SetHeight(1.8f);
    // Half the height, so the capsule's lowest point is at the object's origin and transform y
    // reads directly as the height of the feet.
    capsule.SetCenter({0, 0.9f, 0});
    go.AddComponent<ph::CharacterMotor>();
    if (driven) go.AddComponent<Driver>();
    return go;
  }
  static ph::CharacterMotor& Motor(GameObject& go) { return *go.GetComponent<ph::CharacterMotor>(); }
  // Only for walkers made with driven = true; the others carry no Driver.
  static Driver& Drive(GameObject& go) { return *go.GetComponent<Driver>(); }

  // A static ramp of `degrees`, 20 m long, rising along +z from the ground at z = start.
  void Ramp(float degrees, float start, float x = 0) {
    float a = degrees * platform::core::Mathf::Deg2Rad, half = 10;
    // Places the box centre so that the lower edge of its top face lies at y = 0, z = start. At
    // 30° and start = 2 the centre is at y = 5 - 0.43 = 4.57, z = 2 + 0.25 + 8.66 = 10.91.
    GameObject& ramp = Box({x, half * std::sin(a) - 0.5f * std::cos(a), start + 0.5f * std::sin(a) + half * std::cos(a)},
                           {4, 1, 2 * half}, 0, "Ramp");
    ramp.transform().SetRotation(Quaternion::AngleAxis(-degrees, Vector3::right()));
  }
};

TEST_F(MotorTest, JumpApexMatchesTheHeightItsImpulseGives) {
  struct Case {
    float gravity, height;
  };
  const Case cases[] = {{25, 1.5f}, {25, 0.5f}, {10, 2.f}};
  float x = 0;
  for (const Case& c : cases) {
    Ground();
    GameObject& walker = Walker({x, 0.02f, 0});
    Motor(walker).gravity = c.gravity;
    Steps(30);
    ASSERT_TRUE(Motor(walker).isGrounded());
    // The walker starts 2 cm up and settles first, so the jump is measured from where it really
    // stands.
    float rest = walker.transform().position().y;
    Drive(walker).jumpSpeed = std::sqrt(2 * c.gravity * c.height);
    float apex = rest;
    // 3 s covers the longest flight: g = 10 and 2 m need 6.32 m/s, which is 1.26 s up and down.
    for (int i = 0; i < 150; ++i) {
      Steps(1);
      apex = std::max(apex, walker.transform().position().y);
    }
    EXPECT_NEAR(apex - rest, c.height, c.height * 0.05f) << "g " << c.gravity << " h " << c.height;
    EXPECT_TRUE(Motor(walker).isGrounded()) << "landed again";
    EXPECT_NEAR(walker.transform().position().y, rest, 0.02f);
    x += 10;
  }
}

TEST_F(MotorTest, WalksUpWalkableSlopesButNotSteepOnes) {
  Ground();
  Ramp(30, 2, 0);
  Ramp(60, 2, 10);
  GameObject& gentle = Walker({0, 0, 0});
  GameObject& steep = Walker({10, 0, 0});
  Drive(gentle).desired = Drive(steep).desired = {0, 0, 5};
  Steps(150);
  // 3 s at 5 m/s: 2 m of flat, the rest up the 30° ramp.
  EXPECT_GT(gentle.transform().position().y, 4.f);
  EXPECT_TRUE(Motor(gentle).isGrounded());
  EXPECT_NEAR(Vector3::Angle(Motor(gentle).groundNormal(), Vector3::up()), 30.f, 2.f);
  // On the floor, the 0.4 m round bottom meets the 60° face with its centre about 0.23 m short of
  // z = 2. The limits allow a little riding up, but no climb.
  EXPECT_LT(steep.transform().position().y, 0.7f);
  EXPECT_LT(steep.transform().position().z, 2.5f);
}

TEST_F(MotorTest, SteepSlopeIsNotGroundAndTheWalkerSlidesOff) {
  Ground();
  Ramp(60, 2);
  // Placed on the slope, 5 m along it, pushing uphill.
  float a = 60 * platform::core::Mathf::Deg2Rad;
  // The slope point is y = 4.33, z = 4.5; the offsets leave the capsule about 0.17 m clear of the
  // face, so it doesn't start inside the ramp.
  GameObject& walker = Walker({0, 5 * std::sin(a) + 0.3f, 2 + 5 * std::cos(a) - 0.25f});
  Drive(walker).desired = {0, 0, 5};
  Steps(3);
  EXPECT_FALSE(Motor(walker).isGrounded());
  // After three steps the walker may have touched the slope or still be falling; both are
  // accepted.
  EXPECT_TRUE(Motor(walker).isOnGround() || Motor(walker).velocity().y < 0);
  float start = walker.transform().position().y;
  Steps(100);
  EXPECT_LT(walker.transform().position().y, start - 2);
}

TEST_F(MotorTest, SnapsDownASmallStepAndFallsWithoutSnapping) {
  Ground();
  for (bool snap : {true, false}) {
    float x = snap ? 0.f : 10.f;
    Box({x, 0.125f, -2.5f}, {4, 0.25f, 10}, 0, "Step");  // top at 0.25, edge at z = 2.5
    GameObject& walker = Walker({x, 0.27f, -3});
    Motor(walker).snapToGround = snap;
    Drive(walker).desired = {0, 0, 5};
    // 1.8 s at 5 m/s is 9 m at most, enough to pass the edge 5.5 m ahead and end on the floor
    // beyond it.
    Steps(90);
    EXPECT_NEAR(walker.transform().position().y, 0.f, 0.03f);
    EXPECT_GT(walker.transform().position().z, 5.f);
    const auto& grounded = Drive(walker).grounded;
    int airborne = 0;
    // Skips the first steps, where the walker drops the 2 cm it was placed above the box, so only
    // the edge can count as airborne.
    for (size_t i = 10; i < grounded.size(); ++i) airborne += grounded[i] ? 0 : 1;
    if (snap) EXPECT_EQ(airborne, 0) << "stays on the ground over the step";
    else EXPECT_GE(airborne, 1) << "leaves the ground without snapping";
  }
}

TEST_F(MotorTest, StepsOverSmallLedgesAndStopsAtWalls) {
  Ground();
  Box({0, 0.1f, 6}, {4, 0.2f, 6}, 0, "Ledge");   // 0.2 high, from z = 3
  Box({10, 0.5f, 6}, {4, 1.f, 6}, 0, "Wall");    // 1 m high
  GameObject& low = Walker({0, 0, 0});
  GameObject& high = Walker({10, 0, 0});
  Drive(low).desired = Drive(high).desired = {0, 0, 4};
  // At most 8 m in 2 s, so the low walker is still on its ledge, which ends at z = 9, when its
  // height is checked.
  Steps(100);
  EXPECT_NEAR(low.transform().position().y, 0.2f, 0.03f);
  EXPECT_GT(low.transform().position().z, 5.f);
  EXPECT_TRUE(Motor(low).isGrounded());
  // The wall's face is at z = 3 and the capsule's radius is 0.4, so its centre should stop near
  // 2.6; this leaves 1 cm.
  EXPECT_LT(high.transform().position().z, 3.f - 0.39f);
  EXPECT_NEAR(high.transform().position().y, 0.f, 0.03f);
}

// Moves a kinematic body along +x at a steady speed.
class Conveyor : public platform::engine::Component {
 public:
  float speed = 2;
  void FixedUpdate() override {
    auto* rb = GetComponent<ph::Rigidbody>();
    // 0.04 m per step at 2 m/s and a 0.02 s step.
    rb->MovePosition(rb->position() + Vector3(speed * engine().time().fixedDeltaTime, 0, 0));
  }
};

TEST_F(MotorTest, RidesAMovingPlatform) {
  Ground();
  // A mass above 0 makes Box add the Rigidbody that SetKinematic and Conveyor need.
  GameObject& platform = Box({0, 0.25f, 0}, {4, 0.5f, 4}, 1, "Platform");
  Body(platform).SetKinematic(true);
  platform.AddComponent<Conveyor>();
  GameObject& walker = Walker({0, 0.52f, 0});
  // Lets the walker land and pick up the platform's motion before x0 is taken.
  Steps(20);
  float x0 = walker.transform().position().x;
  Steps(50);
  EXPECT_TRUE(Motor(walker).isOnPlatform());
  EXPECT_NEAR(Motor(walker).platformVelocity().x, 2.f, 0.05f);
  EXPECT_NEAR(walker.transform().position().x - x0, 2.f, 0.15f);  // 1 s at 2 m/s
  EXPECT_NEAR(walker.transform().position().y, 0.5f, 0.03f);
}

TEST_F(MotorTest, LimitsLateralSpeedAndFallSpeed) {
  Ground();
  GameObject& runner = Walker({0, 0, 0});
  Drive(runner).desired = {0, 0, 30};
  Drive(runner).speed = 30;
  Steps(60);
  Vector3 v = Motor(runner).velocity();
  EXPECT_NEAR(std::sqrt(v.x * v.x + v.z * v.z), 10.f, 0.01f);

  GameObject& faller = Walker({20, 200, 0}, false);  // nobody moves it: it still falls
  // 3 s at no more than 20 m/s is at most 60 m, so the faller is still far above the floor when
  // checked.
  Steps(150);
  EXPECT_NEAR(Motor(faller).velocity().y, -20.f, 0.01f);
  EXPECT_FALSE(Motor(faller).isGrounded());
}

TEST_F(MotorTest, ForceAsAccelerationLastsOneStep) {
  Ground();
  GameObject& walker = Walker({0, 0.02f, 0}, false);
  Steps(20);
  // Without gravity or a Driver, the added force is the only thing meant to change the vertical
  // speed.
  Motor(walker).useGravity = false;
  Motor(walker).DisableGrounding();
  Motor(walker).AddForce({0, 50, 0});
  Steps(1);
  // 50 * 0.02 = 1 m/s whatever the mass; divided by the 70 kg it would be about 0.014 m/s.
  EXPECT_NEAR(Motor(walker).velocity().y, 50 * dt(), 1e-3f);
  Steps(1);
  // Unchanged after a step with no new AddForce; a force that lasted would have made it 2 m/s.
  EXPECT_NEAR(Motor(walker).velocity().y, 50 * dt(), 1e-3f);
}

}  // namespace
}  // namespace physics_test
