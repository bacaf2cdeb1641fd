// Rigid bodies against the laws they follow: falling and resting, forces in
// each mode, the physics gun's 30 % velocity controller, explosions, locks,
// kinematic switching, teleports and refused values.
#include <cmath>

#include "PhysicsFixture.h"

namespace physics_test {
namespace {

TEST_F(PhysicsTest, DroppedBoxComesToRestOnTheGroundAndSleeps) {
  Ground();
  GameObject& box = Box({0, 3, 0});
  Steps(25);  // 0.5 s: still falling, by g t² / 2
  float fallen = 3 - box.transform().position().y;
  float expected = 0.5f * 9.81f * 0.5f * 0.5f;
  EXPECT_NEAR(fallen, expected, expected * 0.05f);
  Steps(250);
  EXPECT_NEAR(box.transform().position().y, 0.5f, 0.02f);
  EXPECT_LT(Body(box).velocity().magnitude(), 0.05f);
  EXPECT_TRUE(Body(box).IsSleeping());
  // Still upright.
  EXPECT_LT(Quaternion::Angle(box.transform().rotation(), Quaternion::identity()), 1.f);
}

TEST_F(PhysicsTest, SleepingBodiesWakeWhenPushedOrWhenTheirSupportMoves) {
  Ground();
  GameObject& shelf = Box({0, 2, 0}, {3, 0.2f, 3}, 0, "Shelf");
  GameObject& box = Box({0, 2.6f, 0});
  ph::Rigidbody& rb = Body(box);
  Steps(200);
  ASSERT_TRUE(rb.IsSleeping());
  rb.WakeUp();
  EXPECT_FALSE(rb.IsSleeping());
  rb.Sleep();
  EXPECT_TRUE(rb.IsSleeping());
  rb.AddForce({0, 0.1f, 0}, ph::ForceMode::Impulse);
  EXPECT_FALSE(rb.IsSleeping());
  Steps(200);
  ASSERT_TRUE(rb.IsSleeping());
  // The shelf taken away by code: the box falls to the ground.
  shelf.transform().SetPosition({10, 2, 0});
  Steps(100);
  EXPECT_NEAR(box.transform().position().y, 0.5f, 0.02f);
}

TEST_F(PhysicsTest, MoveRotationTurnsALockedDynamicBodyAtTheNextStep) {
  GameObject& go = Box({0, 5, 0});
  ph::Rigidbody& rb = Body(go);
  rb.SetUseGravity(false);
  rb.SetFreezeRotation(true);
  Quaternion target = Quaternion::Euler(0, 30, 10);
  rb.MoveRotation(target);
  rb.MovePosition({1, 5, 0});
  EXPECT_EQ(go.transform().position(), Vector3(0, 5, 0));  // not before the step
  Steps(1);
  EXPECT_LT(Quaternion::Angle(go.transform().rotation(), target), 0.01f);
  EXPECT_NEAR(go.transform().position().x, 1.f, 1e-4f);
}

TEST_F(PhysicsTest, TorqueModesChangeAngularVelocityByTheirLaw) {
  // A 2 kg sphere of radius 0.5: I = 2/5 m r² = 0.2 kg·m².
  struct Case {
    ph::ForceMode mode;
    float expected;  // rad/s about y after one step, for 4 units
  };
  const Case cases[] = {{ph::ForceMode::Force, 4 / 0.2f * 0.02f},
                        {ph::ForceMode::Acceleration, 4 * 0.02f},
                        {ph::ForceMode::Impulse, 4 / 0.2f},
                        {ph::ForceMode::VelocityChange, 4}};
  for (const Case& c : cases) {
    GameObject& go = Ball({0, 10, 0}, 0.5f, 2);
    ph::Rigidbody& rb = Body(go);
    rb.SetUseGravity(false);
    rb.SetAngularDrag(0);
    EXPECT_NEAR(rb.inertiaTensor().y, 0.2f, 1e-4f);
    rb.AddTorque({0, 4, 0}, c.mode);
    Steps(1);
    EXPECT_NEAR(rb.angularVelocity().y, c.expected, 1e-3f) << static_cast<int>(c.mode);
    engine().DestroyImmediate(&go);
  }
}

struct ForceCase {
  ph::ForceMode mode;
  float expectedDeltaV;  // m/s after one step, for 10 units on a 2 kg body
};

TEST_F(PhysicsTest, ForceModesChangeVelocityByTheirLaw) {
  const ForceCase cases[] = {
      {ph::ForceMode::Force, 10.f / 2 * 0.02f},
      {ph::ForceMode::Acceleration, 10.f * 0.02f},
      {ph::ForceMode::Impulse, 10.f / 2},
      {ph::ForceMode::VelocityChange, 10.f},
  };
  for (const ForceCase& c : cases) {
    GameObject& go = Ball({0, 10, 0}, 0.5f, 2);
    ph::Rigidbody& rb = Body(go);
    rb.SetUseGravity(false);
    rb.AddForce({0, 0, 10}, c.mode);
    Steps(1);
    EXPECT_NEAR(rb.velocity().z, c.expectedDeltaV, 1e-4f) << static_cast<int>(c.mode);
    // Forces last one step; impulses changed the velocity once.
    Steps(1);
    EXPECT_NEAR(rb.velocity().z, c.expectedDeltaV, 1e-4f) << static_cast<int>(c.mode);
    engine().DestroyImmediate(&go);
  }
}

// The physics gun each step zeroes the velocity and applies a velocity change
// of (target - position) / dt * 0.3: the gap shrinks to 70 % per step.
class HoldController : public platform::engine::Component {
 public:
  Vector3 target;
  void FixedUpdate() override {
    auto* rb = GetComponent<ph::Rigidbody>();
    rb->SetVelocity(Vector3());
    rb->AddForce((target - rb->position()) / engine().time().fixedDeltaTime * 0.3f, ph::ForceMode::VelocityChange);
  }
};

TEST_F(PhysicsTest, VelocityChangeControllerClosesThirtyPercentPerStepWithoutOvershoot) {
  GameObject& go = Box({0, 5, 0}, Vector3::one(), 20);
  ph::Rigidbody& rb = Body(go);
  rb.SetUseGravity(false);
  auto& hold = go.AddComponent<HoldController>();
  hold.target = {4, 7, -2};
  Vector3 start = go.transform().position();
  float gap0 = Vector3::Distance(start, hold.target);
  float previous = gap0;
  for (int n = 1; n <= 40; ++n) {
    Steps(1);
    Vector3 p = go.transform().position();
    float gap = Vector3::Distance(p, hold.target);
    EXPECT_NEAR(gap, gap0 * std::pow(0.7f, n), 1e-3f) << "step " << n;
    EXPECT_LE(gap, previous + 1e-6f) << "step " << n;
    // Never past the target: the remaining offset keeps its direction.
    EXPECT_GT(Vector3::Dot(hold.target - p, hold.target - start), -1e-6f) << "step " << n;
    previous = gap;
  }
  EXPECT_LT(previous, 1e-3f);
}

TEST_F(PhysicsTest, ExplosionFallsOffLinearlyToNothingAtItsRadius) {
  const float force = 40, radius = 8, mass = 2;
  const float distances[] = {0.f, 2.f, 4.f, 6.f, 7.9f, 8.f, 12.f};
  for (float d : distances) {
    GameObject& go = Ball({d, 20, 0}, 0.25f, mass);
    ph::Rigidbody& rb = Body(go);
    rb.SetUseGravity(false);
    rb.AddExplosionForce(force, {0, 20, 0}, radius, 0, ph::ForceMode::Impulse);
    float expected = d >= radius ? 0 : force * (1 - d / radius) / mass;
    EXPECT_NEAR(rb.velocity().magnitude(), expected, 1e-4f) << "distance " << d;
    if (d > 0 && d < radius) {
      EXPECT_GT(rb.velocity().x, 0) << "pushed away";
    }
    engine().DestroyImmediate(&go);
  }
  // Radius 0: full strength at any distance; the upward modifier lifts.
  GameObject& far = Ball({30, 20, 0}, 0.25f, mass);
  Body(far).SetUseGravity(false);
  Body(far).AddExplosionForce(force, {0, 20, 0}, 0, 30, ph::ForceMode::Impulse);
  EXPECT_NEAR(Body(far).velocity().magnitude(), force / mass, 1e-4f);
  EXPECT_NEAR(Body(far).velocity().y, Body(far).velocity().x, 1e-3f);  // from 30 below: 45°
}

// Torque is r × F for the lever r from the centre of mass to the point. The
// cross product and the quaternions use the same component formulas, so in
// our left-handed, y-up space the body turns about r × F by the left-hand
// rule: Euler(0, 0, 90) turns right into up, so pushing the top of a box to
// +x gives r × F = up × right = -forward and tips the top toward +x. Each row
// is checked against the analytic change of motion (an impulse J at the lever
// changes the velocity by J / m and the angular velocity by I⁻¹ (r × J)) and
// against what the push does to the pushed point: it moves along the push.
TEST_F(PhysicsTest, ForceAtAPositionTurnsTheBodyAboutTheLeverCrossTheForce) {
  struct Case {
    const char* what;
    Vector3 lever;  // from the centre of mass to the point, world
    Vector3 impulse;
    Vector3 euler;         // the body's pose
    Vector3 centerOfMass;  // local; zero keeps the automatic one
    Vector3 inertia;       // kg·m² about the centre of mass, along the body's axes
  } cases[] = {
      // A 2 kg, 1 m cube: m (a² + b²) / 12 = 1/3 about every axis through its middle.
      {"the top pushed toward +x", {0, 0.5f, 0}, {2, 0, 0}, {}, {}, {1 / 3.f, 1 / 3.f, 1 / 3.f}},
      {"the right side pushed forward", {0.5f, 0, 0}, {0, 0, 2}, {}, {}, {1 / 3.f, 1 / 3.f, 1 / 3.f}},
      {"the front pushed up", {0, 0, 0.5f}, {0, 2, 0}, {}, {}, {1 / 3.f, 1 / 3.f, 1 / 3.f}},
      {"a corner pushed along a diagonal", {0.5f, 0.5f, -0.5f}, {1, -2, 0.5f}, {}, {}, {1 / 3.f, 1 / 3.f, 1 / 3.f}},
      {"a turned body", {0.3f, -0.5f, 0.2f}, {-1, 0, 2}, {30, 45, 60}, {}, {1 / 3.f, 1 / 3.f, 1 / 3.f}},
      // Moved 0.2 m down, the centre's axes across y gain m d² = 0.08 (parallel axes).
      {"a body with its centre of mass moved", {0, 0.7f, 0}, {2, 0, 0}, {}, {0, -0.2f, 0},
       {1 / 3.f + 0.08f, 1 / 3.f, 1 / 3.f + 0.08f}},
  };
  const float mass = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject& go = Box({0, 10, 0}, Vector3::one(), mass);
    go.transform().SetRotation(Quaternion::Euler(c.euler));
    ph::Rigidbody& rb = Body(go);
    rb.SetUseGravity(false);
    rb.SetAngularDrag(0);
    if (c.centerOfMass != Vector3()) rb.SetCenterOfMass(c.centerOfMass);
    Vector3 center = rb.worldCenterOfMass();
    EXPECT_TRUE(platform::core::Approximately(rb.inertiaTensor(), c.inertia, 1e-3f)) << rb.inertiaTensor().ToString();
    // The rows with an uneven tensor are not turned, so body axes are world axes.
    Vector3 torque = Vector3::Cross(c.lever, c.impulse);
    Vector3 expectedSpin(torque.x / c.inertia.x, torque.y / c.inertia.y, torque.z / c.inertia.z);
    rb.AddForceAtPosition(c.impulse, center + c.lever, ph::ForceMode::Impulse);
    Steps(1);
    EXPECT_TRUE(platform::core::Approximately(rb.velocity(), c.impulse / mass, 1e-3f)) << rb.velocity().ToString();
    EXPECT_TRUE(platform::core::Approximately(rb.angularVelocity(), expectedSpin, 1e-2f))
        << rb.angularVelocity().ToString() << " against " << expectedSpin.ToString();
    // A short time later the lever has turned toward the push.
    Quaternion before = go.transform().rotation();
    Vector3 leverNow = c.lever;
    for (int i = 0; i < 3; ++i) {
      Steps(1);
      leverNow = go.transform().rotation() * (Quaternion::Inverse(before) * c.lever);
    }
    EXPECT_GT(Vector3::Dot(leverNow - c.lever, c.impulse), 0.f) << leverNow.ToString();
    EXPECT_GT(Vector3::Dot(rb.GetPointVelocity(rb.worldCenterOfMass() + leverNow) - rb.velocity(), c.impulse), 0.f);
    if (c.euler == Vector3() && c.lever == Vector3(0, 0.5f, 0)) {
      EXPECT_LT(rb.angularVelocity().z, 0.f) << "a turn about -forward";
      EXPECT_GT(go.transform().up().x, 0.f) << "the top tips toward +x";
    }
    engine().DestroyImmediate(&go);
  }
}

TEST_F(PhysicsTest, RotationLockKeepsABodyFromTurning) {
  for (bool locked : {false, true}) {
    GameObject& go = Box({locked ? 5.f : -5.f, 10, 0});
    ph::Rigidbody& rb = Body(go);
    rb.SetUseGravity(false);
    if (locked) rb.SetFreezeRotation(true);
    rb.AddForceAtPosition({0, 0, 5}, go.transform().position() + Vector3(0.5f, 0, 0), ph::ForceMode::Impulse);
    Steps(10);
    float turned = Quaternion::Angle(go.transform().rotation(), Quaternion::identity());
    if (locked) {
      EXPECT_LT(turned, 1e-3f);
      EXPECT_LT(rb.angularVelocity().magnitude(), 1e-6f);
    } else {
      EXPECT_GT(turned, 5.f);
    }
    EXPECT_NEAR(rb.velocity().z, 5.f, 1e-3f) << "the push still moves it";
  }
}

TEST_F(PhysicsTest, PositionLockHoldsAnAxisAgainstGravity) {
  GameObject& go = Box({0, 5, 0});
  Body(go).SetConstraints(ph::RigidbodyConstraints::FreezePositionY);
  Body(go).AddForce({3, 0, 0}, ph::ForceMode::VelocityChange);
  Steps(20);
  EXPECT_NEAR(go.transform().position().y, 5.f, 1e-4f);
  EXPECT_NEAR(go.transform().position().x, 3 * 20 * dt(), 1e-3f);
}

TEST_F(PhysicsTest, SwitchingKinematicInFlightStopsAndRestartsTheFall) {
  GameObject& go = Box({0, 50, 0});
  ph::Rigidbody& rb = Body(go);
  Steps(25);
  EXPECT_LT(rb.velocity().y, -4.f);
  rb.SetKinematic(true);
  float held = go.transform().position().y;
  Steps(25);
  EXPECT_FLOAT_EQ(go.transform().position().y, held);
  // Moved by code while kinematic, it follows.
  go.transform().SetPosition({2, 40, 0});
  Steps(1);
  EXPECT_FLOAT_EQ(go.transform().position().y, 40.f);
  rb.SetKinematic(false);
  EXPECT_NEAR(rb.velocity().magnitude(), 0.f, 1e-6f);  // starts at rest
  Steps(25);
  float fallen = 40 - go.transform().position().y;
  float expected = 0.5f * 9.81f * 0.5f * 0.5f;
  EXPECT_NEAR(fallen, expected, expected * 0.05f);
}

TEST_F(PhysicsTest, KinematicMovePositionPushesDynamicBodies) {
  Ground();
  GameObject& pusher = Box({0, 0.5f, 0}, {1, 1, 1}, 1, "Pusher");
  Body(pusher).SetKinematic(true);
  GameObject& crate = Box({1.6f, 0.5f, 0}, {1, 1, 1}, 1, "Crate");
  for (int i = 1; i <= 50; ++i) {
    Body(pusher).MovePosition({i * 0.04f, 0.5f, 0});
    Steps(1);
  }
  EXPECT_NEAR(pusher.transform().position().x, 2.f, 1e-4f);
  EXPECT_NEAR(Body(pusher).velocity().x, 2.f, 1e-3f);
  EXPECT_GT(crate.transform().position().x, 2.5f);  // pushed ahead
}

TEST_F(PhysicsTest, SettingTheTransformTeleportsADynamicBodyAndKeepsItsVelocity) {
  GameObject& go = Ball({0, 10, 0});
  ph::Rigidbody& rb = Body(go);
  rb.SetUseGravity(false);
  rb.SetVelocity({1, 0, 0});
  Steps(5);
  go.transform().SetPosition({100, 10, 0});
  Steps(1);
  EXPECT_NEAR(go.transform().position().x, 100 + dt(), 1e-4f);
  EXPECT_NEAR(rb.velocity().x, 1.f, 1e-5f);
  rb.SetPosition({-5, 10, 0});  // the body's own setter: at once
  EXPECT_EQ(go.transform().position(), Vector3(-5, 10, 0));
  EXPECT_NEAR(rb.worldCenterOfMass().x, -5.f, 1e-5f);
}

TEST_F(PhysicsTest, MovingAStaticColliderByCodeMovesItsCollision) {
  GameObject& wall = Box({0, 0, 5}, {4, 4, 1}, 0, "Wall");
  ph::RaycastHit hit;
  ASSERT_TRUE(world().Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
  wall.transform().SetPosition({0, 0, 9});
  ASSERT_TRUE(world().Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_NEAR(hit.distance, 8.5f, 1e-3f);
  // And a body falling on it meets it where it is now.
  GameObject& ball = Ball({0, 5, 9}, 0.5f);
  Steps(150);
  EXPECT_NEAR(ball.transform().position().y, 2.5f, 0.05f);
}

TEST_F(PhysicsTest, NonFiniteValuesAreRefusedWithAWarning) {
  GameObject& go = Ball({0, 10, 0});
  ph::Rigidbody& rb = Body(go);
  rb.SetUseGravity(false);
  rb.SetVelocity({1, 2, 3});
  const float nan = std::nanf(""), inf = INFINITY;
  rb.SetVelocity({nan, 0, 0});
  rb.AddForce({0, inf, 0});
  rb.AddForce({0, 0, nan}, ph::ForceMode::Impulse);
  rb.AddTorque({inf, 0, 0});
  rb.SetAngularVelocity({0, nan, 0});
  rb.AddForceAtPosition({1, 0, 0}, {nan, 0, 0});
  rb.AddExplosionForce(inf, {0, 0, 0}, 5);
  rb.MovePosition({0, inf, 0});
  EXPECT_EQ(rb.velocity(), Vector3(1, 2, 3));
  EXPECT_EQ(log_->Count("not finite", platform::core::LogLevel::Warning), 8u);
  Steps(10);
  EXPECT_TRUE(go.transform().position().IsFinite());
  EXPECT_NEAR(rb.velocity().y, 2.f, 1e-5f);
  EXPECT_TRUE(rb.angularVelocity().IsFinite());
}

TEST_F(PhysicsTest, InterpolatedPoseLiesBetweenTheLastTwoSteps) {
  GameObject& go = Ball({0, 10, 0});
  ph::Rigidbody& rb = Body(go);
  rb.SetUseGravity(false);
  rb.SetVelocity({1, 0, 0});
  rb.SetInterpolation(ph::RigidbodyInterpolation::Interpolate);
  Steps(3);
  engine().Tick(dt() * 1.5f);  // one step and half a step left over
  float x = go.transform().position().x;
  EXPECT_NEAR(rb.renderPosition().x, x - 0.5f * dt(), 1e-4f);
  rb.SetInterpolation(ph::RigidbodyInterpolation::Extrapolate);
  EXPECT_NEAR(rb.renderPosition().x, x + 0.5f * dt(), 1e-4f);
  rb.SetInterpolation(ph::RigidbodyInterpolation::None);
  EXPECT_FLOAT_EQ(rb.renderPosition().x, x);
}

// A character's look turns its body every frame; turning is no teleport, so
// the drawn position still runs between the last two steps.
TEST_F(PhysicsTest, TurningABodyByCodeKeepsItsInterpolatedPath) {
  GameObject& go = Ball({0, 10, 0});
  ph::Rigidbody& rb = Body(go);
  rb.SetUseGravity(false);
  rb.SetVelocity({1, 0, 0});
  rb.SetInterpolation(ph::RigidbodyInterpolation::Interpolate);
  Steps(3);
  engine().Tick(dt() * 1.5f);
  rb.SetRotation(Quaternion::Euler(0, 30, 0));
  float x = go.transform().position().x;
  EXPECT_NEAR(rb.renderPosition().x, x - 0.5f * dt(), 1e-4f);
  EXPECT_LT(Quaternion::Angle(rb.renderRotation(), Quaternion::Euler(0, 30, 0)), 0.01f) << "the turn shows at once";
  // Moving it is a teleport: it is drawn where it was put.
  rb.SetPosition({5, 10, 0});
  EXPECT_FLOAT_EQ(rb.renderPosition().x, 5);
}

TEST_F(PhysicsTest, TwoEnginesSteppingTheSameSceneAgreeExactly) {
  auto build = [](platform::engine::Engine& e) {
    auto& ground = e.CreateGameObject("Ground");
    ground.transform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<ph::BoxCollider>().SetSize({50, 1, 50});
    std::vector<GameObject*> boxes;
    for (int i = 0; i < 40; ++i) {
      auto& box = e.CreateGameObject("Box");
      box.transform().SetPosition({(i % 5) * 0.6f, 1 + i * 0.7f, (i % 3) * 0.4f});
      box.transform().SetRotation(Quaternion::Euler(i * 7.f, i * 13.f, 0));
      box.AddComponent<ph::BoxCollider>().SetSize({0.5f + (i % 3) * 0.2f, 0.5f, 0.5f});
      box.AddComponent<ph::Rigidbody>().SetMass(1 + i % 4);
      boxes.push_back(&box);
    }
    return boxes;
  };
  auto other = MakeEngine("other");
  auto mine = build(engine());
  auto theirs = build(*other);
  for (int i = 0; i < 200; ++i) {
    engine().Tick(dt());
    other->Tick(dt());
  }
  for (size_t i = 0; i < mine.size(); ++i) {
    EXPECT_EQ(mine[i]->transform().position(), theirs[i]->transform().position()) << i;
    EXPECT_EQ(mine[i]->transform().rotation(), theirs[i]->transform().rotation()) << i;
  }
}

TEST_F(PhysicsTest, ChildCollidersMakeOneCompoundBody) {
  Ground();
  // A dumbbell: two boxes under one body, 3 m apart.
  GameObject& root = engine().CreateGameObject("Dumbbell");
  root.transform().SetPosition({0, 2, 0});
  for (float x : {-1.5f, 1.5f}) {
    GameObject& end = engine().CreateGameObject("End");
    end.transform().SetParent(&root.transform(), false);
    end.transform().SetLocalPosition({x, 0, 0});
    end.AddComponent<ph::BoxCollider>();
  }
  ph::Rigidbody& rb = root.AddComponent<ph::Rigidbody>();
  rb.SetMass(10);
  EXPECT_NEAR(rb.centerOfMass().magnitude(), 0.f, 1e-5f);
  // Inertia about y: two 5 kg cubes at 1.5 m, plus their own.
  EXPECT_NEAR(rb.inertiaTensor().y, 2 * (5 * 1.5f * 1.5f + 5 * 2 / 12.f), 0.1f);
  Steps(150);
  EXPECT_NEAR(root.transform().position().y, 0.5f, 0.02f);
  EXPECT_LT(Quaternion::Angle(root.transform().rotation(), Quaternion::identity()), 1.f);
  // Both ends rest on the ground, moved with the body.
  for (auto* end : root.GetComponentsInChildren<ph::BoxCollider>()) EXPECT_NEAR(end->transform().position().y, 0.5f, 0.02f);
}

TEST_F(PhysicsTest, IgnoredLayerPairsPassThroughEachOther) {
  GameObject& ground = Ground();
  ground.SetLayer(platform::engine::Layers::Water);
  GameObject& box = Box({0, 2, 0});
  box.SetLayer(platform::engine::Layers::LocalPlayer);
  world().IgnoreLayerCollision(platform::engine::Layers::Water, platform::engine::Layers::LocalPlayer);
  EXPECT_TRUE(world().GetIgnoreLayerCollision(platform::engine::Layers::LocalPlayer, platform::engine::Layers::Water));
  Steps(50);
  EXPECT_LT(box.transform().position().y, -1.f);
  // Collide again: a new box on that layer lands.
  world().IgnoreLayerCollision(platform::engine::Layers::Water, platform::engine::Layers::LocalPlayer, false);
  GameObject& second = Box({5, 2, 0});
  second.SetLayer(platform::engine::Layers::LocalPlayer);
  Steps(100);
  EXPECT_NEAR(second.transform().position().y, 0.5f, 0.02f);
}

TEST_F(PhysicsTest, ColliderTurnedIntoATriggerPassesThroughAndBackCollides) {
  Ground();
  GameObject& floor = Box({0, 3, 0}, {10, 0.2f, 10}, 0, "Shelf");
  GameObject& box = Box({0, 5, 0});
  Steps(100);
  EXPECT_NEAR(box.transform().position().y, 3.6f, 0.02f);
  auto* collider = box.GetComponent<ph::BoxCollider>();
  collider->SetTrigger(true);
  Steps(25);
  EXPECT_LT(box.transform().position().y, 2.5f);  // through the shelf
  collider->SetTrigger(false);
  Steps(150);
  EXPECT_NEAR(box.transform().position().y, 0.5f, 0.02f);  // caught by the ground
  (void)floor;
}

}  // namespace
}  // namespace physics_test
