// Physics components authored as data: templates load with their fields, bad
// sizes and masses are load errors that name the file and the field, and mesh
// colliders come from primitives or vertex data.
#include <cmath>

#include "PhysicsFixture.h"

namespace physics_test {
namespace {

using platform::core::LogLevel;

// Checks physics components that come from templates, from setters called in code and from mesh
// data. A template with a bad value fails to load: LoadTemplate returns null and describes the
// problem in its error string. A setter given a bad value at run time keeps the old one and logs a
// warning, which the tests read back through log_. Good templates are instantiated, their fields
// and references compared with the expected values, and some are then stepped or hit by rays to
// show that the loaded shapes really collide.
TEST_F(PhysicsTest, BadSizesRadiiAndMassesAreLoadErrorsNamingFileAndField) {
  struct Case {
    const char* name;
    const char* file;
    const char* where;
  };
  const Case cases[] = {
      {"Bad/FlatBox", "FlatBox.template.json", "BoxCollider.size"},
      {"Bad/NegativeRadius", "NegativeRadius.template.json", "SphereCollider.radius"},
      {"Bad/ZeroCapsule", "ZeroCapsule.template.json", "CapsuleCollider.height"},
      {"Bad/ZeroMass", "ZeroMass.template.json", "Rigidbody.mass"},
      {"Bad/NegativeMass", "NegativeMass.template.json", "Rigidbody.mass"},
      {"Bad/ZeroWheel", "ZeroWheel.template.json", "WheelCollider.radius"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so text left by one row cannot satisfy the next.
    std::string error;
    EXPECT_EQ(engine().resources().LoadTemplate(c.name, error), nullptr) << c.name;
    EXPECT_NE(error.find(c.file), std::string::npos) << error;
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
    EXPECT_NE(error.find("greater than 0"), std::string::npos) << error;
  }
}

TEST_F(PhysicsTest, ShapeSettersRefuseBadSizesAtRunTime) {
  GameObject& go = engine().CreateGameObject("Shapes");
  auto& box = go.AddComponent<ph::BoxCollider>();
  auto& sphere = go.AddComponent<ph::SphereCollider>();
  auto& capsule = go.AddComponent<ph::CapsuleCollider>();
  // One bad component refuses the whole vector: the size stays (1, 1, 1) instead of taking over
  // the valid x and z.
  box.SetSize({1, 0, 1});
  box.SetCenter({0, std::nanf(""), 0});
  sphere.SetRadius(-1);
  capsule.SetHeight(INFINITY);
  capsule.SetDirection(3);
  // The expected values are the defaults of newly added colliders, since each setter call above
  // was refused.
  EXPECT_EQ(box.size(), Vector3::one());
  EXPECT_EQ(box.center(), Vector3());
  EXPECT_FLOAT_EQ(sphere.radius(), 0.5f);
  EXPECT_FLOAT_EQ(capsule.height(), 2.f);
  EXPECT_EQ(capsule.direction(), ph::CapsuleCollider::Y);
  EXPECT_TRUE(log_->Contains("BoxCollider \"Shapes\": refused size y 0", LogLevel::Warning));
  // Five bad calls, one warning each: a silent refusal or a repeated warning would both change the
  // count.
  EXPECT_EQ(log_->Count("refused", LogLevel::Warning), 5u);
}

TEST_F(PhysicsTest, CrateTemplateLoadsItsFieldsAndFallsAsOneBody) {
  Ground();
  GameObject* crate = engine().Instantiate("Props/Crate", {0, 3, 0}, Quaternion::identity());
  ASSERT_NE(crate, nullptr);
  // Stands 3 m to the side, so the two crates fall without touching.
  GameObject* second = engine().Instantiate("Props/Crate", {3, 3, 0}, Quaternion::identity());
  ph::Rigidbody& rb = Body(*crate);
  EXPECT_FLOAT_EQ(rb.mass(), 20.f);
  EXPECT_FLOAT_EQ(rb.drag(), 0.1f);
  EXPECT_EQ(rb.interpolation(), ph::RigidbodyInterpolation::Interpolate);
  EXPECT_FLOAT_EQ(crate->GetComponent<ph::BoxCollider>()->friction(), 0.8f);
  auto* handle = crate->GetComponentInChildren<ph::CapsuleCollider>();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->direction(), ph::CapsuleCollider::X);
  // The handle's collider belongs to the crate's body, which makes both shapes fall as one.
  EXPECT_EQ(handle->attachedRigidbody(), &rb);
  Steps(150);
  EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.02f);
  EXPECT_NEAR(second->transform().position().x, 3.f, 0.01f);
  // Instances of one template must not share a body.
  EXPECT_NE(second->GetComponent<ph::Rigidbody>(), &rb);
}

TEST_F(PhysicsTest, BouncyBallReboundsAndABoxDoesNot) {
  Ground();
  GameObject* ball = engine().Instantiate("Props/Ball", {0, 2, 0}, Quaternion::identity());
  ASSERT_NE(ball, nullptr);
  EXPECT_EQ(Body(*ball).collisionDetectionMode(), ph::CollisionDetectionMode::Continuous);
  GameObject& box = Box({3, 2, 0}, {0.5f, 0.5f, 0.5f}, 0.5f);
  // The lowest height starts above the drop height of 2, so the first step replaces it.
  float lowest = 10, reboundBall = 0, reboundBox = 0;
  for (int i = 0; i < 120; ++i) {
    Steps(1);
    float y = ball->transform().position().y;
    lowest = std::min(lowest, y);
    // Counts heights only once the ball has been near the ground; otherwise the start at 2 m would
    // pass for the rebound.
    if (lowest < 0.3f) reboundBall = std::max(reboundBall, y);
    // Falling 1.75 m takes about 0.6 s, or 30 steps of 0.02 s, so after step 40 the box has landed
    // and its fall is left out.
    if (i > 40) reboundBox = std::max(reboundBox, box.transform().position().y);
  }
  // Bounciness 0.8 against the ground's 0 combines to 0.4: back up to about
  // 0.4² of the 1.75 m drop above the resting height.
  EXPECT_GT(reboundBall - 0.25f, 0.15f);
  // The estimate is 0.16 * 1.75 = 0.28 m above the resting height of 0.25, and the two limits
  // leave room on either side for the solver.
  EXPECT_LT(reboundBall - 0.25f, 0.5f);
  EXPECT_LT(reboundBox, 0.3f);
}

TEST_F(PhysicsTest, MeshCollidersFromPrimitivesAndVertexDataFollowScale) {
  GameObject* ramp = engine().Instantiate("Props/Ramp", {0, 1, 0}, Quaternion::identity());
  ASSERT_NE(ramp, nullptr);
  ph::RaycastHit hit;
  ASSERT_TRUE(world().Raycast({0, 5, 0}, {0, -1, 0}, hit));
  EXPECT_NEAR(hit.point.y, 1.5f, 0.02f);
  // Halving the height scale brings the top from 0.5 to 0.25 above the ramp's origin, so from 1.5
  // to 1.25. No step runs before the next ray, so the query itself must see the new scale.
  ramp->transform().SetLocalScale({4, 0.5f, 4});
  ASSERT_TRUE(world().Raycast({1.8f, 5, 0}, {0, -1, 0}, hit));
  EXPECT_NEAR(hit.point.y, 1.25f, 0.02f);

  // A triangle mesh floor from vertex data.
  GameObject& floor = engine().CreateGameObject("Floor");
  floor.transform().SetPosition({20, 0, 0});
  auto& mesh = floor.AddComponent<ph::MeshCollider>();
  // Two triangles share the diagonal from vertex 1 to 2 and cover a 10 m square. Their winding
  // makes both face up, in line with the +y normal checked below.
  mesh.SetMesh({{-5, 0, -5}, {5, 0, -5}, {-5, 0, 5}, {5, 0, 5}}, {0, 2, 1, 1, 2, 3});
  ASSERT_TRUE(world().Raycast({21, 3, 1}, {0, -1, 0}, hit));
  EXPECT_NEAR(hit.distance, 3.f, 1e-3f);
  EXPECT_NEAR(hit.normal.y, 1.f, 1e-4f);
  GameObject& ball = Ball({21, 2, 1});
  Steps(100);
  EXPECT_NEAR(ball.transform().position().y, 0.5f, 0.03f);

  // Broken vertex data: a warning, and nothing to hit.
  GameObject& broken = engine().CreateGameObject("Broken");
  broken.transform().SetPosition({40, 0, 0});
  // Index 7 is out of range for three vertices. The ray below passes through the triangle the
  // three points would form, so its miss shows that no shape was made.
  broken.AddComponent<ph::MeshCollider>().SetMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 7});
  EXPECT_FALSE(world().Raycast({40.2f, 3, 0.2f}, {0, -1, 0}, 10.f));
  EXPECT_TRUE(log_->Contains("indexes past", LogLevel::Warning));

  // A triangle mesh on a moving body collides as its hull, with a warning.
  GameObject& rock = engine().CreateGameObject("Rock");
  rock.transform().SetPosition({21, 3, -3});
  rock.AddComponent<ph::MeshCollider>().SetPrimitive(ph::MeshPrimitive::Sphere);
  // Added after the mesh collider, so the collider must change to a hull when a body arrives.
  rock.AddComponent<ph::Rigidbody>();
  Steps(100);
  EXPECT_TRUE(log_->Contains("convex hull", LogLevel::Warning));
  // A hull built from mesh vertices is only roughly round, which the 5 cm tolerance allows for.
  EXPECT_NEAR(rock.transform().position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsTest, CarAndWalkerTemplatesLoad) {
  GameObject* car = engine().Instantiate("Vehicles/Car", {0, 0, 0}, Quaternion::identity());
  ASSERT_NE(car, nullptr);
  auto* control = car->GetComponent<ph::CarController>();
  ASSERT_NE(control, nullptr);
  // References in a template must resolve to this instance's own children, so they are compared by
  // address with what Find returns.
  EXPECT_EQ(control->frontLeftWheel.get(), car->transform().Find("FL")->gameObject().GetComponent<ph::WheelCollider>());
  EXPECT_EQ(control->rearRightWheel->model.get(), car->transform().Find("RR/Model"));
  EXPECT_EQ(control->torqueCurve.size(), 3u);
  // Set by the template; the comparison is exact.
  EXPECT_EQ(Body(*car).centerOfMass(), Vector3(0, 0.35f, 0));
  GameObject* walker = engine().Instantiate("Characters/Walker", {5, 0, 0}, Quaternion::identity());
  ASSERT_NE(walker, nullptr);
  auto* motor = walker->GetComponent<ph::CharacterMotor>();
  ASSERT_NE(motor, nullptr);
  EXPECT_FLOAT_EQ(motor->gravity, 25.f);
  EXPECT_FLOAT_EQ(motor->maxLateralSpeed, 10.f);
  // The motor carries its own gravity value, while the body's gravity is switched off.
  EXPECT_FALSE(Body(*walker).useGravity());
  EXPECT_TRUE(Body(*walker).freezeRotation());
}

}  // namespace
}  // namespace physics_test
