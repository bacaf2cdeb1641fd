// Ray casts, sphere casts and overlaps: layer masks, triggers on request, and
// hits on child colliders reporting the body's transform.
#include <algorithm>

#include "PhysicsFixture.h"

namespace physics_test {
namespace {

using platform::engine::LayerMask;
using platform::engine::Layers::IgnoreRaycast;
using platform::engine::Layers::Water;

// Places boxes and balls in the fixture's world, then queries it straight away and checks what
// comes back. In all but one test nothing is stepped between placing and querying, so the expected
// numbers follow directly from the placed positions and sizes. Row supplies a line of four boxes
// on different layers, and Names turns a hit list into object names in the order reported. The
// single-hit queries return a bool and fill a RaycastHit, whose collider may only be read after a
// hit, hence the ASSERT_TRUE in front of most reads.
class QueryTest : public PhysicsTest {
 protected:
  // Unit boxes on the +x axis at x = 3 (Default), 6 (Water), 9 (Default), 12 (Ignore Raycast).
  void Row() {
    Box({3, 0, 0}, Vector3::one(), 0, "A");
    Box({6, 0, 0}, Vector3::one(), 0, "B").SetLayer(Water);
    Box({9, 0, 0}, Vector3::one(), 0, "C");
    Box({12, 0, 0}, Vector3::one(), 0, "D").SetLayer(IgnoreRaycast);
  }
  // Keeps the order of the hits, so comparing the result with a list checks the sorting as well as
  // the set.
  static std::vector<std::string> Names(const std::vector<ph::RaycastHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.collider->gameObject().name());
    return out;
  }
};

TEST_F(QueryTest, RayFindsTheNearestHitOnTheMaskedLayers) {
  Row();
  struct Case {
    LayerMask mask;
    const char* expected;
    float distance;
  };
  // A unit box's near face lies half a metre before its centre: A at 3 is hit at 2.5, B at 6 at
  // 5.5 and D at 12 at 11.5. C never shows up, since A is on the same layer and nearer.
  const Case cases[] = {
      {platform::engine::kDefaultRaycastLayers, "A", 2.5f},
      {LayerMask::Of(Water), "B", 5.5f},
      {LayerMask::Of(IgnoreRaycast), "D", 11.5f},
      {LayerMask::All(), "A", 2.5f},
  };
  for (const Case& c : cases) {
    ph::RaycastHit hit;
    ASSERT_TRUE(world().Raycast({0, 0, 0}, {1, 0, 0}, hit, 100, c.mask)) << c.expected;
    EXPECT_EQ(hit.collider->gameObject().name(), c.expected);
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
    // The ray starts at the origin and runs along +x, so the hit point's x equals the distance.
    EXPECT_NEAR(hit.point.x, c.distance, 1e-3f);
    EXPECT_NEAR(hit.normal.x, -1.f, 1e-4f);
    // Mass 0 gives these boxes no rigid body, so the hit falls back to the collider's own
    // transform.
    EXPECT_EQ(hit.transform.get(), &hit.collider->transform());
    EXPECT_EQ(hit.rigidbody.get(), nullptr);
  }
  EXPECT_FALSE(world().Raycast({0, 0, 0}, {1, 0, 0}, 2.4f));        // too short
  EXPECT_FALSE(world().Raycast({0, 0, 0}, {-1, 0, 0}, 100.f));      // nothing behind
  // A default-constructed mask holds no layer, so even a ray through all four boxes hits nothing.
  EXPECT_FALSE(world().Raycast({0, 0, 0}, {1, 0, 0}, 100.f, LayerMask()));
}

TEST_F(QueryTest, RaysMeasureExactDistancesToLargeShapes) {
  // Bullet's default ray test against a 1 km box is centimetres off, which
  // made wheels on such a ground bounce.
  Ground(0, 1000);
  // The ground's top is at y = 0, so a ray cast straight down must report its own starting height.
  // The points reach from the middle out to x = 260, z = 182.
  for (float x : {0.f, 0.8f, -3.3f, 17.f, 260.f})
    for (float height : {0.3f, 0.55f, 2.f}) {
      ph::RaycastHit hit;
      ASSERT_TRUE(world().Raycast({x, height, x * 0.7f}, {0, -1, 0}, hit, 10));
      EXPECT_NEAR(hit.distance, height, 1e-4f) << x << " " << height;
    }
}

TEST_F(QueryTest, RayAllReportsEveryColliderAlongTheRayNearestFirst) {
  Row();
  auto hits = world().RaycastAll({0, 0, 0}, {1, 0, 0}, 100);
  EXPECT_EQ(Names(hits), (std::vector<std::string>{"A", "B", "C"}));
  // Guards the index below: a shorter list ends the test here instead of being read past its end.
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_NEAR(hits[1].distance, 5.5f, 1e-3f);
  // The inverted mask holds every layer but Water, Ignore Raycast included, so D appears here
  // although the default mask above left it out.
  EXPECT_EQ(Names(world().RaycastAll({0, 0, 0}, {1, 0, 0}, 100, ~LayerMask::Of(Water))),
            (std::vector<std::string>{"A", "C", "D"}));
  // The near faces are at 2.5, 5.5 and 8.5, so a length of 7 takes in two of them.
  EXPECT_EQ(Names(world().RaycastAll({0, 0, 0}, {1, 0, 0}, 7)), (std::vector<std::string>{"A", "B"}));
  // Dropping the shooter's own hits, the nearest of the rest counts.
  auto rest = world().RaycastAll({0, 0, 0}, {1, 0, 0}, 100);
  // erase_if keeps the order of what remains, so the front is still the nearest.
  std::erase_if(rest, [](const ph::RaycastHit& h) { return h.collider->gameObject().name() == "A"; });
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.front().collider->gameObject().name(), "B");
}

TEST_F(QueryTest, TriggersAreHitOrIgnoredOnRequest) {
  GameObject& volume = Box({0, 0, 4}, {2, 2, 2}, 0, "Volume");
  volume.GetComponent<ph::BoxCollider>()->SetTrigger(true);
  Box({0, 0, 10}, Vector3::one(), 0, "Wall");
  // Returns a value, so it has to use EXPECT_TRUE: the ASSERT macros return without one. The
  // volume's face at z = 3 comes before the wall's at 9.5.
  auto nearest = [&](ph::QueryTriggerInteraction q) {
    ph::RaycastHit hit;
    EXPECT_TRUE(world().Raycast({0, 0, 0}, {0, 0, 1}, hit, 100, platform::engine::kDefaultRaycastLayers, q));
    return hit.collider->gameObject().name();
  };
  EXPECT_EQ(nearest(ph::QueryTriggerInteraction::Collide), "Volume");
  EXPECT_EQ(nearest(ph::QueryTriggerInteraction::Ignore), "Wall");
  EXPECT_EQ(nearest(ph::QueryTriggerInteraction::UseGlobal), "Volume");
  // Only UseGlobal follows this flag; an explicit Collide still finds the trigger. The RaycastAll
  // without an interaction argument follows it too and returns just the wall.
  world().queriesHitTriggers = false;
  EXPECT_EQ(nearest(ph::QueryTriggerInteraction::UseGlobal), "Wall");
  EXPECT_EQ(nearest(ph::QueryTriggerInteraction::Collide), "Volume");
  EXPECT_EQ(world().RaycastAll({0, 0, 0}, {0, 0, 1}, 100).size(), 1u);
  EXPECT_EQ(world()
                .RaycastAll({0, 0, 0}, {0, 0, 1}, 100, platform::engine::kDefaultRaycastLayers,
                            ph::QueryTriggerInteraction::Collide)
                .size(),
            2u);
}

TEST_F(QueryTest, HitOnAChildColliderReportsTheBodysTransform) {
  GameObject& car = engine().CreateGameObject("Car");
  car.transform().SetPosition({0, 0, 10});
  ph::Rigidbody& rb = car.AddComponent<ph::Rigidbody>();
  rb.SetKinematic(true);
  GameObject& door = engine().CreateGameObject("Door");
  door.transform().SetParent(&car.transform(), false);
  // In world space the door is at (0, 2, 9), its near face at z = 8.5. A ray at y = 2 passes over
  // the car's own box, which ends at y = 0.5.
  door.transform().SetLocalPosition({0, 2, -1});
  door.SetLayer(Water);
  auto& doorCollider = door.AddComponent<ph::BoxCollider>();
  car.AddComponent<ph::BoxCollider>();

  ph::RaycastHit hit;
  ASSERT_TRUE(world().Raycast({0, 2, 0}, {0, 0, 1}, hit, 100));
  EXPECT_EQ(hit.collider.get(), &doorCollider);
  EXPECT_EQ(hit.rigidbody.get(), &rb);
  EXPECT_EQ(hit.transform.get(), &car.transform());
  EXPECT_NEAR(hit.distance, 8.5f, 1e-3f);
  // The child's own layer decides the mask.
  EXPECT_FALSE(world().Raycast({0, 2, 0}, {0, 0, 1}, 100.f, ~LayerMask::Of(Water)));
  ASSERT_TRUE(world().Raycast({0, 0, 0}, {0, 0, 1}, hit, 100, ~LayerMask::Of(Water)));
  EXPECT_EQ(hit.collider->gameObject().name(), "Car");
  // A trigger on the body is the body's too.
  GameObject& sensor = engine().CreateGameObject("Sensor");
  sensor.transform().SetParent(&car.transform(), false);
  sensor.transform().SetLocalPosition({0, -3, 0});
  // The sensor has no body of its own, so the hit must find the car's through the parent.
  sensor.AddComponent<ph::SphereCollider>().SetTrigger(true);
  ASSERT_TRUE(world().Raycast({0, -3, 0}, {0, 0, 1}, hit, 100));
  EXPECT_EQ(hit.collider->gameObject().name(), "Sensor");
  EXPECT_EQ(hit.transform.get(), &car.transform());
}

TEST_F(QueryTest, HitHandlesReadNullOnceTheirTargetIsDestroyed) {
  // Mass 1 gives the box a body, so all three handles start out with a target.
  GameObject& box = Box({0, 0, 3}, Vector3::one(), 1, "Prop");
  ph::RaycastHit hit;
  ASSERT_TRUE(world().Raycast({0, 0, 0}, {0, 0, 1}, hit));
  ASSERT_TRUE(hit.rigidbody);
  engine().Destroy(&box);
  // The handles are read after a step, so the test does not ask Destroy to act at once.
  Steps(1);
  EXPECT_FALSE(hit.collider);
  EXPECT_FALSE(hit.rigidbody);
  EXPECT_FALSE(hit.transform);
  EXPECT_FALSE(world().Raycast({0, 0, 0}, {0, 0, 1}, hit));
}

TEST_F(QueryTest, SphereCastTouchesWhatARayWouldMiss) {
  Box({5, 0, 0}, Vector3::one(), 0, "Near");
  Box({9, 0, 0}, Vector3::one(), 0, "Far");
  // 0.8 above the boxes' centres a ray passes over them; a sphere of radius 0.5
  // first touches the near box's top edge when its centre is at x = 4.5 - 0.4
  // (a little later: box edges are rounded by the collision margin, 4 cm).
  EXPECT_FALSE(world().Raycast({0, 0.8f, 0}, {1, 0, 0}, 100.f));
  ph::RaycastHit hit;
  ASSERT_TRUE(world().SphereCast({0, 0.8f, 0}, 0.5f, {1, 0, 0}, hit, 100));
  EXPECT_EQ(hit.collider->gameObject().name(), "Near");
  // The centre passes 0.8 - 0.5 = 0.3 above the box's top, so contact comes sqrt(0.5² - 0.3²) =
  // 0.4 before the edge at 4.5. The distance is how far the centre travelled, not the gap to the
  // contact point.
  EXPECT_NEAR(hit.distance, 4.1f, 0.03f);
  EXPECT_NEAR(hit.point.x, 4.5f, 0.03f);
  EXPECT_NEAR(hit.point.y, 0.5f, 0.03f);
  auto all = world().SphereCastAll({0, 0.8f, 0}, 0.5f, {1, 0, 0}, 100);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].collider->gameObject().name(), "Near");
  EXPECT_EQ(all[1].collider->gameObject().name(), "Far");
  // The same 0.4 before the far box's edge at 8.5.
  EXPECT_NEAR(all[1].distance, 8.1f, 0.03f);
  // A thin sphere passes over both.
  EXPECT_FALSE(world().SphereCast({0, 0.8f, 0}, 0.1f, {1, 0, 0}, hit, 100));
  // A short cast stops before the near box.
  EXPECT_FALSE(world().SphereCast({0, 0.8f, 0}, 0.5f, {1, 0, 0}, hit, 4.0f));
}

TEST_F(QueryTest, OverlapSphereFindsCollidersTouchingOrInside) {
  Box({0, 0, 0}, Vector3::one(), 0, "Centre");
  Box({2.4f, 0, 0}, Vector3::one(), 1, "Touching");   // its face is 1.9 away
  Box({4, 0, 0}, Vector3::one(), 0, "Outside");
  Box({0, 0, 2}, Vector3::one(), 0, "Water").SetLayer(Water);
  GameObject& volume = Ball({0, 2, 0}, 0.5f, 0, "Volume");
  volume.GetComponent<ph::SphereCollider>()->SetTrigger(true);
  // Sorts the names, so the test relies on no order from OverlapSphere; the expected lists must be
  // alphabetical.
  auto names = [](std::vector<ph::Collider*> found) {
    std::vector<std::string> out;
    for (auto* c : found) out.push_back(c->gameObject().name());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(world().OverlapSphere({0, 0, 0}, 2)),
            (std::vector<std::string>{"Centre", "Touching", "Volume", "Water"}));
  // The mask drops the box on the Water layer and Ignore drops the trigger ball.
  EXPECT_EQ(names(world().OverlapSphere({0, 0, 0}, 2, ~LayerMask::Of(Water), ph::QueryTriggerInteraction::Ignore)),
            (std::vector<std::string>{"Centre", "Touching"}));
  // This sphere lies wholly inside the box and reaches none of its faces, so containment alone
  // must count as overlap.
  EXPECT_EQ(names(world().OverlapSphere({0, 0, 0}, 0.2f)), (std::vector<std::string>{"Centre"}));
  EXPECT_TRUE(world().OverlapSphere({0, 50, 0}, 1).empty());
}

TEST_F(QueryTest, QueriesFromAnEngineReachThatEnginesWorldOnly) {
  Box({0, 0, 3}, Vector3::one(), 0, "Mine");
  // The second engine has its own, empty world, so the same ray must miss there.
  auto other = MakeEngine("other");
  ph::RaycastHit hit;
  EXPECT_TRUE(ph::Physics::Raycast(engine(), {0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_FALSE(ph::Physics::Raycast(*other, {0, 0, 0}, {0, 0, 1}, hit));
}

}  // namespace
}  // namespace physics_test
