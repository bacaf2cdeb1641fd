// The local player's movement measured in the physics: speeds reached from
// the keys (diagonals no faster than straight), jumps against the rule of
// the jump button (tolerance, one jump in the air, a release between jumps),
// steps and slopes through the character motor, and the jetpack's fuel.
#include <algorithm>
#include <cmath>

#include <functional>

#include "MovementFixture.h"
#include "platform/engine/Engine.h"
#include "player/PlayerControllerRigidbody.h"
#include "player/PlayerEventHandler.h"
#include "ui/UIController.h"

namespace movementtest {
namespace {


TEST_F(MovementTest, KeysReachTheirSpeedsAndDiagonalsAreNoFasterThanStraight) {
  struct Case {
    float horizontal, vertical;
    bool run;
    float speed;  // m/s
    const char* what;
  } cases[] = {
      {0, 1, false, 5, "forward"},
      {0, -1, false, 3, "backward"},
      {1, 0, false, 4, "sideways"},
      {-1, 1, false, 5, "forward and sideways: the forward speed, not 5·√2"},
      {1, -1, false, 3, "backward and sideways: the backward speed"},
      {0, 1, true, 10, "running forward"},
      {1, 1, true, 10, "running diagonally"},
      {1, 0, true, 8, "running sideways"},
  };
  Ground();
  float x = 0;
  for (const Case& c : cases) {
    Player({x, 0, 0});
    x += 12;
    Axis("Horizontal", c.horizontal);
    Axis("Vertical", c.vertical);
    if (c.run) Press("Fire3");
    Vector3 start = Position();
    Steps(StepsIn(1.5f));
    Vector3 before = Position();
    Steps(StepsIn(0.5f));
    Vector3 moved = Lateral(Position() - before);
    EXPECT_NEAR(moved.magnitude() / 0.5f, c.speed, c.speed * 0.02f) << c.what;
    // In the body's frame: +z forward, +x right.
    Vector3 direction = Lateral(Position() - start).normalized();
    Vector3 wanted = Vector3(c.horizontal, 0, c.vertical).normalized();
    EXPECT_NEAR(Vector3::Angle(direction, wanted), 0, 2) << c.what;
    Axis("Horizontal", 0);
    Axis("Vertical", 0);
    if (c.run) Release("Fire3");
    Steps(StepsIn(1));
    EXPECT_LT(Lateral(Motor().velocity()).magnitude(), 0.01f) << c.what << ": stops without input";
  }
}

TEST_F(MovementTest, ATappedJumpRisesItsHeightAndAHeldOneRisesHigher) {
  Ground();
  Player();
  Tap("Jump");
  float tapped = Apex(StepsIn(1.5f));
  EXPECT_TRUE(Motor().isGrounded());
  // 1.5 m from the impulse, plus the one step of extra lift the tap held.
  EXPECT_GT(tapped, 1.5f);
  EXPECT_LT(tapped, 1.8f);
  Press("Jump");
  float held = Apex(StepsIn(1.5f));
  Release("Jump");
  EXPECT_GT(held, tapped + 0.8f) << "the extra lift of a held jump";
}

TEST_F(MovementTest, AHeldJumpButtonJumpsOnceAndNeedsAReleaseToJumpAgain) {
  Ground();
  Player();
  Press("Jump");
  int takeOffs = 0;
  bool wasGrounded = true;
  for (int i = 0; i < StepsIn(4); ++i) {
    Steps(1);
    if (wasGrounded && !Motor().isGrounded()) ++takeOffs;
    wasGrounded = Motor().isGrounded();
  }
  EXPECT_EQ(takeOffs, 1);
  EXPECT_TRUE(Motor().isGrounded());
  Release("Jump");
  Steps(2);
  Tap("Jump");
  Steps(5);
  EXPECT_FALSE(Motor().isGrounded()) << "a new press jumps";
}

TEST_F(MovementTest, ExactlyOneJumpInTheAirUntilTheGroundIsTouchedAgain) {
  Ground();
  Player();
  for (int round = 0; round < 2; ++round) {
    Tap("Jump");
    Steps(StepsIn(0.3f));
    int boosts = 0;
    for (int press = 0; press < 3; ++press) {
      float before = Motor().velocity().y;
      Tap("Jump");
      Steps(4);
      if (Motor().velocity().y > before + 5) ++boosts;
      Steps(StepsIn(0.15f));
    }
    EXPECT_EQ(boosts, 1) << "round " << round;
    EXPECT_EQ(Controller().midAirJumpCount(), 1);
    Steps(StepsIn(3));
    ASSERT_TRUE(Motor().isGrounded()) << "round " << round;
    Steps(2);
    EXPECT_EQ(Controller().midAirJumpCount(), 0) << "reset on the ground";
  }
}

TEST_F(MovementTest, APressHeldLongerThanTheToleranceBeforeLandingDoesNotJump) {
  struct Case {
    float heldBeforeLanding;  // s
    bool jumps;
  } cases[] = {{0.06f, true}, {0.3f, false}};
  Ground();
  float x = 0;
  for (const Case& c : cases) {
    // Off a 3 m drop, with the jump in the air used up first.
    Player({x, 3, 0}, false);
    x += 10;
    Steps(3);
    Tap("Jump");
    Steps(StepsIn(0.2f));
    ASSERT_EQ(Controller().midAirJumpCount(), 1);
    // Fall until the press is due, then hold it through the landing.
    int landing = 0;
    {
      // Time to the ground from the rest of the fall: v t + g t² / 2 = height.
      for (int i = 0; i < 500 && Feet() > 0.02f; ++i) {
        float v = -Motor().velocity().y, g = Motor().gravity, h = Feet();
        float t = (-v + std::sqrt(v * v + 2 * g * h)) / g;
        if (t <= c.heldBeforeLanding) break;
        Steps(1);
        ++landing;
      }
    }
    Press("Jump");
    bool rose = false;
    bool touched = false;
    for (int i = 0; i < StepsIn(1); ++i) {
      Steps(1);
      if (Motor().isGrounded()) touched = true;
      if (touched && Motor().velocity().y > 3) rose = true;
    }
    Release("Jump");
    EXPECT_TRUE(touched);
    EXPECT_EQ(rose, c.jumps) << "held " << c.heldBeforeLanding << " s before landing";
    Steps(StepsIn(2));
  }
}

TEST_F(MovementTest, WalksOverStepsAndUpWalkableSlopesThroughTheMotor) {
  struct Case {
    const char* what;
    float stepHeight;   // m, 0 for a ramp
    float rampDegrees;  // for a ramp
    bool climbs;
  } cases[] = {
      {"a 0.3 m step", 0.3f, 0, true},
      {"a 0.6 m ledge", 0.6f, 0, false},
      {"a 30 degree ramp", 0, 30, true},
      {"a 55 degree ramp", 0, 55, false},
  };
  Ground();
  float x = 0;
  for (const Case& c : cases) {
    StepOrRamp(x, c.stepHeight, c.rampDegrees);
    Player({x, 0, 0});
    x += 10;
    Axis("Vertical", 1);
    Steps(StepsIn(2.5f));
    Axis("Vertical", 0);
    Steps(5);
    if (c.climbs) {
      EXPECT_GT(Position().z, 6.f) << c.what;
      EXPECT_GT(Feet(), c.stepHeight > 0 ? c.stepHeight - 0.05f : 1.f) << c.what;
      EXPECT_TRUE(Motor().isGrounded()) << c.what;
    } else {
      EXPECT_LT(Position().z, 4.f) << c.what;
      EXPECT_LT(Feet(), 0.3f) << c.what;
    }
  }
}

TEST_F(MovementTest, TheJetpackFliesOnFuelAndLandsBackIntoWalking) {
  Ground();
  Player();
  auto& c = Controller();
  c.Jetpack(true, 300);
  EXPECT_TRUE(c.JetpackMode());
  EXPECT_FALSE(c.useJetpack) << "equipped, still walking";
  // On the ground jump is a jump; pressed again in the air it takes off.
  Tap("Jump");
  Steps(StepsIn(0.3f));
  Press("Jump");
  Steps(3);
  ASSERT_TRUE(c.useJetpack);
  float startFuel = c.jetpackFuelAmount, startHeight = Feet();
  const int thrust = StepsIn(1);
  Steps(thrust);
  EXPECT_GT(Feet(), startHeight + 3) << "thrust lifts";
  // Fuel burns at jetpackUseTime per second of thrust.
  EXPECT_NEAR(startFuel - c.jetpackFuelAmount, Seconds(thrust) * c.jetpackUseTime, 0.01f);
  Release("Jump");
  // Without thrust it sinks under the jetpack's lighter gravity.
  Steps(2);
  EXPECT_FLOAT_EQ(Motor().gravity, c.jetpackGravity);
  Steps(StepsIn(15));
  ASSERT_TRUE(Motor().isGrounded());
  EXPECT_FALSE(c.useJetpack) << "landing ends the flight";
  EXPECT_TRUE(c.JetpackMode()) << "and keeps the jetpack";
  EXPECT_FLOAT_EQ(Motor().gravity, 25);
  // A new jetpack refills it; fuel is kept within 0..300.
  c.Jetpack(true, 300);
  EXPECT_FLOAT_EQ(c.jetpackFuelAmount, 300);
  c.Jetpack(true, 1e6f);
  EXPECT_FLOAT_EQ(c.jetpackFuelAmount, 300);
  c.Jetpack(true, -4);
  EXPECT_FLOAT_EQ(c.jetpackFuelAmount, 0);
}

TEST_F(MovementTest, AnEmptyJetpackNeverEngagesAndRunningOutUnequipsIt) {
  Ground();
  Player();
  auto& c = Controller();
  for (float fuel : {0.f, 0.004f}) {
    c.Jetpack(true, fuel);
    Tap("Jump");
    Steps(StepsIn(0.3f));
    Press("Jump");
    Steps(StepsIn(1));
    Release("Jump");
    if (fuel == 0) {
      EXPECT_FALSE(c.useJetpack) << "no fuel, no flight";
      EXPECT_TRUE(c.JetpackMode());
    } else {
      // 0.004 fuel is 2 steps of thrust; then it is spent and the jetpack goes.
      EXPECT_FALSE(c.JetpackMode());
      EXPECT_FLOAT_EQ(c.jetpackFuelAmount, 0);
      EXPECT_FLOAT_EQ(Motor().gravity, 25) << "normal gravity again";
    }
    EXPECT_GE(c.jetpackFuelAmount, 0);
    Steps(StepsIn(3));
    ASSERT_TRUE(Motor().isGrounded());
  }
}

TEST_F(MovementTest, AnEquippedJetpackAndItsFuelCarryOverToTheNextPlayer) {
  Ground();
  GameObject& first = Player();
  Controller().Jetpack(true, 123.5f);
  engine().Destroy(&first);
  player_ = nullptr;
  Steps(1);
  EXPECT_FLOAT_EQ(engine().prefs().GetFloat("jetpack"), 123.5f);
  Player({5, 0, 0});
  EXPECT_TRUE(Controller().JetpackMode());
  EXPECT_FLOAT_EQ(Controller().jetpackFuelAmount, 123.5f);
  EXPECT_FALSE(engine().prefs().HasKey("jetpack")) << "taken once";
  // A value out of range in the preferences is held to the fuel's scale.
  engine().prefs().SetFloat("jetpack", 5000);
  Player({10, 0, 0});
  EXPECT_FLOAT_EQ(Controller().jetpackFuelAmount, 300);
}

TEST_F(MovementTest, TheMouseTurnsTheBodyAndPitchesTheCameraWithinItsLimits) {
  Ground();
  Player();
  auto* camera = Controller().cameraTransform.get();
  ASSERT_NE(camera, nullptr);
  // "Mouse X" 1 for 10 frames at the default "Sensivity" 1: 10 degrees to the right.
  Axis("Mouse X", 1);
  Steps(10);
  Axis("Mouse X", 0);
  Steps(2);
  EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward(), player_->transform().forward(), Vector3::up()), 10, 0.5f);
  // Up is a negative pitch; it stops at straight up.
  Axis("Mouse Y", 20);
  Steps(20);
  Axis("Mouse Y", 0);
  Steps(1);
  EXPECT_NEAR(Vector3::Angle(camera->forward(), Vector3::up()), 0, 1);
  // Walking follows the body's heading.
  Axis("Vertical", 1);
  Steps(StepsIn(1));
  Vector3 heading = Lateral(Motor().velocity()).normalized();
  EXPECT_NEAR(Vector3::Angle(heading, player_->transform().forward()), 0, 1);
}

// The physics gun turning a held prop and the open spawn menu take the mouse:
// the view holds still meanwhile, and walking goes on.
TEST_F(MovementTest, LookIsFrozenWhileTheGunRotatesAPropOrTheSpawnMenuIsOpenButWalkingGoesOn) {
  Ground();
  GameObject& canvas = engine().CreateGameObject("Canvas");
  UIController& ui = canvas.AddComponent<UIController>();
  Player();
  auto* events = player_->GetComponent<PlayerEventHandler>();
  ASSERT_NE(events, nullptr);
  struct Case {
    const char* what;
    std::function<void(bool)> hold;
  } cases[] = {
      {"the gun rotates a prop",
       [&](bool on) { on ? events->PhysicsGunRotateObject.Start() : events->PhysicsGunRotateObject.Stop(); }},
      {"the spawn menu is open", [&](bool on) { ui.SpawnMenuIsOpen = on; }},
  };
  for (const Case& c : cases) {
    c.hold(true);
    Quaternion facing = player_->transform().rotation();
    Vector3 start = Position();
    Axis("Mouse X", 3);
    Axis("Vertical", 1);
    Steps(StepsIn(0.5f));
    EXPECT_NEAR(Quaternion::Angle(facing, player_->transform().rotation()), 0, 0.01f) << c.what;
    EXPECT_GT(Vector3::Distance(Position(), start), 1) << c.what << ": walking goes on";
    c.hold(false);
    Steps(5);
    EXPECT_GT(Quaternion::Angle(facing, player_->transform().rotation()), 5) << c.what << ": looks again after";
    Axis("Mouse X", 0);
    Axis("Vertical", 0);
    Steps(StepsIn(0.5f));
  }
}

// At 60 frames a second the body moves in only five frames of six (physics
// runs at 50 steps a second); what is drawn of the player, its camera and
// its mesh, moves in every frame, by about the same distance.
TEST_F(MovementTest, WalkingAtSixtyFramesASecondTheViewMovesEveryFrame) {
  Ground();
  Player();
  Axis("Vertical", 1);
  Steps(StepsIn(1));
  const float frame = 1.f / 60;
  const float perFrame = 5 * frame;  // m at the forward speed
  Transform* camera = Controller().cameraTransform.get();
  Transform* body = player_->transform().Find("Body");
  ASSERT_TRUE(camera && body);
  int stillRoots = 0;
  Vector3 lastRoot = Position(), lastCamera = camera->position(), lastBody = body->position();
  for (int i = 0; i < 60; ++i) {
    engine().Tick(frame);
    if (Vector3::Distance(Position(), lastRoot) < 1e-4f) ++stillRoots;
    EXPECT_NEAR(Vector3::Distance(camera->position(), lastCamera), perFrame, perFrame * 0.25f) << "frame " << i;
    EXPECT_NEAR(Vector3::Distance(body->position(), lastBody), perFrame, perFrame * 0.25f) << "frame " << i;
    lastRoot = Position();
    lastCamera = camera->position();
    lastBody = body->position();
  }
  EXPECT_GE(stillRoots, 8) << "the physics body itself stands still in some frames";
  // Standing again, the view settles where the body is.
  Axis("Vertical", 0);
  Steps(StepsIn(1));
  EXPECT_NEAR(Vector3::Distance(camera->position(), Position() + Vector3(0, 0.72f, 0)), 0, 1e-3f);
}

// The alternative controller on a plain rigid body: it reaches its speed by
// velocity changes and a latched jump leaves the ground at JumpVelocity.
TEST_F(MovementTest, TheRigidBodyControllerWalksAtItsSpeedAndJumpsAtItsVelocity) {
  Ground();
  GameObject& go = engine().CreateGameObject("Walker");
  go.transform().SetPosition({0, 1, 0});
  go.AddComponent<platform::physics::Rigidbody>().SetMass(70);
  go.AddComponent<platform::physics::CapsuleCollider>().SetHeight(2);
  auto& walker = go.AddComponent<PlayerControllerRigidbody>();
  Steps(20);
  EXPECT_TRUE(walker.grounded());
  Axis("Vertical", 1);
  Steps(StepsIn(1));
  Vector3 before = go.transform().position();
  Steps(StepsIn(0.5f));
  EXPECT_NEAR(Lateral(go.transform().position() - before).magnitude() / 0.5f, walker.playerSpeed, 0.15f);
  Axis("Vertical", 0);
  Steps(StepsIn(1));
  float rest = go.transform().position().y;
  float gravity = -walker.Gravity.y;
  Tap("Jump");
  float apex = rest;
  for (int i = 0; i < StepsIn(2); ++i) {
    Steps(1);
    apex = std::max(apex, go.transform().position().y);
  }
  float expected = walker.JumpVelocity * walker.JumpVelocity / (2 * gravity);
  EXPECT_NEAR(apex - rest, expected, expected * 0.1f);
}

TEST_F(MovementTest, EscapeFreesTheCursorAndAClickCapturesItAgain) {
  Ground();
  Player();
  auto& input = engine().input();
  EXPECT_TRUE(input.cursorLocked()) << "locked while playing";
  Tap("Escape");
  Steps(3);
  EXPECT_FALSE(input.cursorLocked());
  // A free cursor points at the interface: moving it does not turn the view.
  Quaternion facing = player_->transform().rotation();
  Axis("Mouse X", 5);
  Steps(5);
  Axis("Mouse X", 0);
  EXPECT_NEAR(Quaternion::Angle(facing, player_->transform().rotation()), 0, 0.01f);
  Tap("Mouse0");
  Steps(3);
  EXPECT_TRUE(input.cursorLocked());
}

}  // namespace
}  // namespace movementtest
