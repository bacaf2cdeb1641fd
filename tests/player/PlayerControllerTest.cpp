// The kinematic player controller measured in the physics: the motor sweeps
// its capsule through static boxes while scripted keys drive the controller,
// and speeds and heights are read from the body's motion.
#include <algorithm>
#include <cmath>

#include "physics/PhysicsFixture.h"
#include "platform/engine/Engine.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/KinematicCharacterMotor.h"
#include "player/PlayerController.h"
#include "player/PlayerEventHandler.h"

namespace kinematictest {
namespace {

using physics_test::PhysicsTest;
using platform::core::Quaternion;
using platform::core::Vector3;
using platform::engine::GameObject;
using platform::engine::Transform;
using platform::physics::KinematicCharacterMotor;

// Scene and measuring helpers shared by the tests. A case builds its scene, calls Player(),
// scripts input for the coming frame, runs Steps() and then compares the body's motion with a
// formula. Motor(), Position() and StepVelocity() act on the player built last, so Player() has to
// come first.
class PlayerControllerTest : public PhysicsTest {
 protected:
  // A 1.8 m capsule with its root at the feet, standing at `feet`.
  PlayerController& Player(Vector3 feet, void (*setup)(PlayerController&) = nullptr) {
    GameObject& go = engine().CreateGameObject("Kinematic");
    go.transform().SetPosition(feet);
    auto& capsule = go.AddComponent<platform::physics::CapsuleCollider>();
    capsule.SetRadius(0.4f);
    capsule.SetHeight(1.8f);
    // Half the 1.8 m height, which puts the bottom of the capsule at the root, so Position().y
    // reads as the height of the feet.
    capsule.SetCenter({0, 0.9f, 0});
    go.AddComponent<KinematicCharacterMotor>();
    GameObject& camera = engine().CreateGameObject("Camera");
    camera.transform().SetParent(&go.transform(), false);
    camera.transform().SetLocalPosition({0, 1.6f, 0});
    auto& c = go.AddComponent<PlayerController>();
    c.cameraTransform.Reset(&camera.transform());
    // Runs before the first step, so the controller starts with the case's settings. A plain
    // function pointer takes only lambdas without captures, which is why the tests pass their case
    // through a static `current`.
    if (setup) setup(c);
    player_ = &go;
    return c;
  }
  KinematicCharacterMotor& Motor() { return *player_->GetComponent<KinematicCharacterMotor>(); }
  Vector3 Position() const { return player_->transform().position(); }

  // Input is scripted for a frame that has not run yet, so it takes effect only with the Steps()
  // that follows.
  int64_t Next() { return engine().time().frameCount + 1; }
  void Axis(const std::string& name, float value) { engine().input().Script().SetAxis(Next(), name, value); }
  // Press and release fall in two successive frames, so at least two steps must run before the key
  // is up again.
  void TapSpace() {
    engine().input().Script().Press(Next(), "Space");
    engine().input().Script().Release(Next() + 1, "Space");
  }
  // Adding a half rounds to the nearest step. A quotient that comes out as 4.9999 gives 5, where
  // plain truncation would give 4. Meant for positive times.
  int StepsIn(float seconds) const { return static_cast<int>(seconds / dt() + 0.5f); }
  // The speed over the next step, from the body's motion.
  Vector3 StepVelocity() {
    // Measuring moves the simulation on by one step, so callers count this step in their timing.
    Vector3 before = Position();
    Steps(1);
    return (Position() - before) / dt();
  }

  // Replaced by each Player() call but not cleared when a test destroys the object, so build a new
  // player before using the helpers again.
  GameObject* player_ = nullptr;
};

TEST_F(PlayerControllerTest, WalkingApproachesItsSpeedAtTheMovementSharpnessAlongTheCameraHeading) {
  struct Case {
    float speed, sharpness, cameraYaw;
    Vector3 heading;
  } cases[] = {
      {10, 15, 0, Vector3::forward()},
      {4, 5, 90, Vector3::right()},
      {6, 30, -90, -Vector3::right()},
  };
  for (const Case& c : cases) {
    Ground();
    static Case current;
    // Has to be set before Player(), which runs the lambda that reads it.
    current = c;
    Player({0, 0, 0}, [](PlayerController& p) {
      p.maxStableMoveSpeed = current.speed;
      p.stableMovementSharpness = current.sharpness;
    });
    // The yaw the controller starts from is its camera's.
    player_->transform().Find("Camera")->SetRotation(Quaternion::Euler(0, c.cameraYaw, 0));
    // Lets the body settle on the ground before the key goes down.
    Steps(5);
    Axis("Vertical", 1);
    Steps(1);  // the frame that reads the input
    float t = 0.1f;
    // One step less than the 0.1 s, because StepVelocity() runs the last one itself.
    int n = StepsIn(t) - 1;
    Steps(n);
    Vector3 early = StepVelocity();
    // The step of the frame that reads the input still stands.
    float expected = c.speed * (1 - std::exp(-c.sharpness * n * dt()));
    // The speed closes in on its target exponentially. With a step of 0.02 s, n is 4, and speed 10
    // at sharpness 15 gives 10 * (1 - exp(-1.2)), about 7.0 m/s, with 0.3 allowed either way.
    EXPECT_NEAR(early.magnitude(), expected, 0.03f * c.speed) << "speed " << c.speed << " sharpness " << c.sharpness;
    // After two more seconds even the lowest sharpness, 5, leaves a gap of only about exp(-10) of
    // the speed, far inside the 2% allowed below.
    Steps(StepsIn(2));
    Vector3 v = StepVelocity();
    EXPECT_NEAR(v.magnitude(), c.speed, 0.02f * c.speed);
    // A dot product above 0.99 keeps the direction within about 8 degrees of the heading.
    EXPECT_GT(Vector3::Dot(v.normalized(), c.heading), 0.99f) << "yaw " << c.cameraYaw;
    EXPECT_NEAR(Position().y, 0, 0.03f);
    EXPECT_TRUE(Motor().GroundingStatus().IsStableOnGround);
    // An axis holds its value until it is set again, and the zero needs a step to be read.
    // Otherwise the next case would start with the key still down.
    Axis("Vertical", 0);
    Steps(1);
    engine().DestroyImmediate(player_);
    engine().DestroyImmediate(engine().Find("Ground"));
  }
}

TEST_F(PlayerControllerTest, AWallStopsTheCapsuleAndItSlidesAlongIt) {
  Ground();
  Box({0, 2, 3}, {100, 4, 1}, 0, "Wall");  // its near face at z = 2.5
  Player({0, 0, 0});
  Steps(3);
  Axis("Vertical", 1);
  Axis("Horizontal", 1);
  float maxZ = 0;
  for (int i = 0; i < StepsIn(3); ++i) {
    Steps(1);
    // The furthest point over all steps is kept, so even a single step into the wall would show.
    maxZ = std::max(maxZ, Position().z);
  }
  // The capsule's axis should stop one radius short of the face, at 2.5 - 0.4 = 2.1 m. It may
  // overshoot by 2 cm or stay 5 cm short.
  EXPECT_LT(maxZ, 2.5f - 0.4f + 0.02f);
  EXPECT_GT(maxZ, 2.5f - 0.4f - 0.05f);
  EXPECT_GT(Position().x, 10.f);  // kept moving along the wall
  EXPECT_NEAR(Position().y, 0, 0.03f);
}

TEST_F(PlayerControllerTest, ClimbsStepsAndGentleSlopesButNotSteepOnes) {
  struct Case {
    const char* what;
    float stepHeight;   // m, 0 for a ramp
    float rampDegrees;  // for a ramp
    bool climbs;
  } cases[] = {
      {"a 0.3 m step", 0.3f, 0, true},
      {"a 0.8 m ledge", 0.8f, 0, false},
      {"a 30 degree ramp", 0, 30, true},
      {"a 70 degree ramp", 0, 70, false},
  };
  Ground();
  float x = 0;
  for (const Case& c : cases) {
    StepOrRamp(x, c.stepHeight, c.rampDegrees);
    Player({x, 0, 0}, [](PlayerController& p) { p.maxStableMoveSpeed = 4; });
    // Obstacles stay in place after their case, so each case gets its own lane, 10 m from the
    // last, on the one shared ground.
    x += 10;
    Steps(3);
    Axis("Vertical", 1);
    // At 4 m/s this allows at most about 10 m of level walking, enough to pass the 6 m mark when
    // nothing blocks the way.
    Steps(StepsIn(2.5f));
    Axis("Vertical", 0);
    Steps(5);
    if (c.climbs) {
      EXPECT_GT(Position().z, 6.f) << c.what;
      EXPECT_GT(Position().y, c.stepHeight > 0 ? c.stepHeight - 0.05f : 1.f) << c.what;
      EXPECT_TRUE(Motor().GroundingStatus().IsStableOnGround) << c.what;
    } else {
      EXPECT_LT(Position().z, 4.f) << c.what;
      EXPECT_LT(Position().y, 0.3f) << c.what;
    }
    engine().DestroyImmediate(player_);
  }
}

TEST_F(PlayerControllerTest, AJumpRisesJumpSpeedSquaredOverTwiceGravity) {
  struct Case {
    float jumpSpeed, gravity;
  } cases[] = {{10, 30}, {6, 20}, {8, 9.81f}};
  for (const Case& c : cases) {
    Ground();
    static Case current;
    current = c;
    Player({0, 0, 0}, [](PlayerController& p) {
      p.JumpSpeed = current.jumpSpeed;
      p.Gravity = Vector3(0, -current.gravity, 0);
      // The height formula holds only without drag.
      p.Drag = 0;
    });
    Steps(3);
    TapSpace();
    float apex = 0;
    // The flight lasts 2 * speed / gravity, for example 20 / 30 = 0.67 s. The extra half second
    // makes sure the body has landed before the ground checks below.
    for (int i = 0; i < StepsIn(2 * c.jumpSpeed / c.gravity + 0.5f); ++i) {
      Steps(1);
      apex = std::max(apex, Position().y);
    }
    float expected = c.jumpSpeed * c.jumpSpeed / (2 * c.gravity);
    // 10 m/s against 30 m/s² gives 100 / 60 = 1.67 m. The tolerance is the distance covered in one
    // step at take-off speed, since stepped motion only approximates the curve.
    EXPECT_NEAR(apex, expected, c.jumpSpeed * dt()) << "jump " << c.jumpSpeed << " gravity " << c.gravity;
    EXPECT_NEAR(Position().y, 0, 0.03f);
    EXPECT_TRUE(Motor().GroundingStatus().IsStableOnGround);
    engine().DestroyImmediate(player_);
    engine().DestroyImmediate(engine().Find("Ground"));
  }
}

TEST_F(PlayerControllerTest, JumpRequestsAndLeftGroundHonourTheirGraceTimes) {
  struct Case {
    const char* what;
    bool drop;           // falls 2 m onto the ground; else its support is removed
    float pressAfter;    // s after the fall starts
    float pre, post;     // grace times
    bool jumps;
  } cases[] = {
      {"pressed before landing, within the pre-grounding grace", true, 0.2f, 0.3f, 0, true},
      {"pressed before landing, no pre-grounding grace", true, 0.2f, 0, 0, false},
      {"pressed after the ground went, within the post-grounding grace", false, 0.1f, 0, 0.2f, true},
      {"pressed after the ground went, no post-grounding grace", false, 0.1f, 0, 0, false},
  };
  for (const Case& c : cases) {
    Ground();
    static Case current;
    current = c;
    // The box is 1 m high around y = 1.5, so its top is at 2 m, exactly where the feet start.
    GameObject* support = c.drop ? nullptr : &Box({0, 1.5f, 0}, {2, 1, 2}, 0, "Support");
    Player({0, c.drop ? 2.f : 2.f, 0}, [](PlayerController& p) {
      p.JumpPreGroundingGraceTime = current.pre;
      p.JumpPostGroundingGraceTime = current.post;
    });
    if (support) {
      Steps(5);
      // The body must have stood on the support first, or there would be no left ground for the
      // post-grounding grace to count from.
      ASSERT_TRUE(Motor().GroundingStatus().IsStableOnGround) << c.what;
      engine().DestroyImmediate(support);
    }
    // A 2 m fall at the default 30 m/s² takes about 0.37 s, so a press at 0.2 s comes some 0.17 s
    // before landing, inside the 0.3 s grace. The press 0.1 s after the support goes lies inside
    // the 0.2 s grace.
    Steps(StepsIn(c.pressAfter));
    TapSpace();
    bool rose = false;
    float last = Position().y;
    for (int i = 0; i < StepsIn(0.8f); ++i) {
      Steps(1);
      // A fall only lowers the body, so a rise of more than 1 cm in a step means a jump. Smaller
      // corrections on landing do not count.
      if (Position().y > last + 0.01f) rose = true;
      last = Position().y;
    }
    EXPECT_EQ(rose, c.jumps) << c.what;
    engine().DestroyImmediate(player_);
    engine().DestroyImmediate(engine().Find("Ground"));
  }
}

TEST_F(PlayerControllerTest, ASecondJumpInTheAirOnlyWhenDoubleJumpsAreAllowed) {
  for (bool allowed : {false, true}) {
    Ground();
    static bool current;
    current = allowed;
    Player({0, 0, 0}, [](PlayerController& p) {
      p.AllowDoubleJump = current;
      p.Drag = 0;
    });
    Steps(3);
    float single = 10.f * 10.f / 60.f;  // the defaults: 10 m/s against 30 m/s²
    TapSpace();
    float apex = 0;
    for (int i = 0; i < StepsIn(2.5f); ++i) {
      // At 0.3 s the first jump is near its top, at 3 - 1.35 = 1.65 m, so a fresh 10 m/s from
      // there peaks near 3.32 m, about twice a single jump. A third jump at 0.5 s would go well
      // past the upper bound.
      if (i == StepsIn(0.3f) || i == StepsIn(0.5f)) TapSpace();  // the third press never counts
      Steps(1);
      apex = std::max(apex, Position().y);
    }
    if (allowed) {
      EXPECT_GT(apex, 2 * single - 0.3f);
      EXPECT_LT(apex, 2 * single + 0.3f);
    } else {
      EXPECT_LT(apex, single + 10 * dt());
    }
    EXPECT_NEAR(Position().y, 0, 0.03f);
    engine().DestroyImmediate(player_);
    engine().DestroyImmediate(engine().Find("Ground"));
  }
}

TEST_F(PlayerControllerTest, DragAndAirAccelerationSlowTheBodyInTheAir) {
  struct Case {
    float drag, airAcceleration;
  } cases[] = {{0.1f, 0}, {1, 0}, {3, 0}, {0.1f, 5}, {0, 2}};
  for (const Case& c : cases) {
    // There is no ground in this test, so the body stays in free fall throughout.
    PlayerController& p = Player({0, 50, 0}, nullptr);
    p.Drag = c.drag;
    p.AirAccelerationSpeed = c.airAcceleration;
    Steps(1);
    Motor().SetVelocity({6, 0, 0});
    int n = StepsIn(0.5f);
    Steps(n - 1);
    float vx = StepVelocity().x;
    // Without input the air control pulls toward rest, then drag divides.
    float perStep = (1 - c.airAcceleration * dt()) / (1 + c.drag * dt());
    // The factor applies once per step. With a step of 0.02 s and drag 1, 6 / 1.02^25 is about
    // 3.66 m/s after half a second.
    float expected = 6 * std::pow(perStep, static_cast<float>(n));
    EXPECT_NEAR(vx, expected, 0.01f * 6) << "drag " << c.drag << " air acceleration " << c.airAcceleration;
    EXPECT_FALSE(Motor().GroundingStatus().FoundAnyGround);
    engine().DestroyImmediate(player_);
  }
}

TEST_F(PlayerControllerTest, TheMouseTurnsCameraAndBodyExceptWhileTheGunRotatesAnObject) {
  Ground();
  Player({0, 0, 0}, [](PlayerController& p) { p.RotationSpeed = 2; });
  auto& events = player_->AddComponent<PlayerEventHandler>();
  Transform& camera = *player_->transform().Find("Camera");
  Steps(3);
  // The cases build on each other, as the camera keeps its angles between them. At rotation speed
  // 2, a mouse move of 10 turns 20 degrees; the last case would take the pitch from -10 to 190 and
  // is held at 90.
  struct Case {
    bool rotating;
    float mouseX, mouseY;
    float yaw, pitch;  // the camera's after the frame, degrees
  } cases[] = {
      {false, 10, 0, 20, 0},
      {true, 10, 5, 20, 0},     // frozen: where it was
      {false, 0, 5, 20, -10},   // mouse up pitches up
      {false, 0, -100, 20, 90}, // clamped at the bottom
  };
  auto bodyYaw = [&] {
    Vector3 body = player_->transform().forward();
    return std::atan2(body.x, body.z) * platform::core::Mathf::Rad2Deg;
  };
  for (const Case& c : cases) {
    if (c.rotating) events.PhysicsGunRotateObject.Start();
    else events.PhysicsGunRotateObject.Stop();
    float bodyBefore = bodyYaw();
    Axis("Mouse X", c.mouseX);
    Axis("Mouse Y", c.mouseY);
    Steps(1);
    // The mouse moves for one frame only. Left set, it would go on turning the view during the
    // second that follows.
    Axis("Mouse X", 0);
    Axis("Mouse Y", 0);
    Steps(StepsIn(1));
    const char* what = c.rotating ? " rotating" : "";
    Vector3 forward = camera.rotation() * Vector3::forward();
    // Pitch is positive downwards, hence the minus sign. The clamp keeps rounding just beyond 1
    // from making asin return NaN.
    float pitch = -std::asin(std::clamp(forward.y, -1.f, 1.f)) * platform::core::Mathf::Rad2Deg;
    EXPECT_NEAR(pitch, c.pitch, 0.5f) << c.mouseX << "," << c.mouseY << what;
    // Looking straight down, x and z of the forward vector are almost zero and give no usable yaw.
    if (std::fabs(c.pitch) < 89) {
      EXPECT_NEAR(std::atan2(forward.x, forward.z) * platform::core::Mathf::Rad2Deg, c.yaw, 0.5f)
          << c.mouseX << "," << c.mouseY << what;
    }
    // The body turns toward the camera's heading only in the frames of look input.
    if (c.rotating || (c.mouseX == 0 && c.mouseY == 0)) {
      EXPECT_NEAR(bodyYaw(), bodyBefore, 0.01f) << what;
    } else {
      // The body must gain on the camera in every look case without passing its yaw, so a single
      // look frame may cover only part of the 20 degrees.
      EXPECT_GT(bodyYaw(), bodyBefore + 0.5f) << c.mouseX << "," << c.mouseY;
      EXPECT_LE(bodyYaw(), c.yaw + 0.01f);
    }
  }
}

}  // namespace
}  // namespace kinematictest
