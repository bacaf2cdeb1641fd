// Contact and trigger hooks: enter, stay once per step per pair, exit, and the
// exit a trigger hears when a body inside it is destroyed or disabled.
#include <algorithm>

#include "PhysicsFixture.h"

namespace physics_test {
namespace {

using platform::engine::Ref;

class EventTest : public PhysicsTest {
 protected:
  // A 2 m trigger cube at the origin, listening.
  HookRecorder& Volume() {
    GameObject& go = Box({0, 0, 0}, {2, 2, 2}, 0, "Volume");
    go.GetComponent<ph::BoxCollider>()->SetTrigger(true);
    return go.AddComponent<HookRecorder>();
  }
  // A ball moving at `speed` along +x through the volume, without gravity.
  GameObject& Mover(float x, float speed) {
    GameObject& ball = Ball({x, 0, 0}, 0.25f, 1, "Mover");
    Body(ball).SetUseGravity(false);
    Body(ball).SetVelocity({speed, 0, 0});
    return ball;
  }
};

TEST_F(EventTest, TriggerHearsEnterOneStayPerStepAndExit) {
  HookRecorder& volume = Volume();
  GameObject& ball = Mover(-3, 5);
  HookRecorder& ballHooks = ball.AddComponent<HookRecorder>();
  Steps(80);  // 1.6 s: crosses from x = -3 to x = 5

  ASSERT_EQ(volume.Count("TriggerEnter"), 1u);
  ASSERT_EQ(volume.Count("TriggerExit"), 1u);
  const auto* enter = volume.Last("TriggerEnter");
  const auto* exit = volume.Last("TriggerExit");
  EXPECT_EQ(enter->other, ball.GetComponent<ph::Collider>());
  EXPECT_TRUE(enter->otherHadBody);
  // Inside while |x| <= 1.25: 2.5 m at 5 m/s is 25 steps, give or take one at each end.
  size_t stays = volume.Count("TriggerStay");
  EXPECT_GE(stays, 23u);
  EXPECT_LE(stays, 26u);
  // One stay in each step between enter and exit, none outside.
  uint64_t expected = enter->step + 1;
  for (const auto& e : volume.entries) {
    if (e.kind != "TriggerStay") continue;
    EXPECT_EQ(e.step, expected++);
  }
  EXPECT_EQ(exit->step, expected);
  // The body's side hears it too, about the trigger.
  EXPECT_EQ(ballHooks.Count("TriggerEnter"), 1u);
  EXPECT_EQ(ballHooks.Count("TriggerExit"), 1u);
  EXPECT_EQ(ballHooks.Last("TriggerEnter")->other->gameObject().name(), "Volume");
  // Triggers never collide.
  EXPECT_EQ(volume.Count("CollisionEnter"), 0u);
  EXPECT_NEAR(Body(ball).velocity().x, 5.f, 1e-4f);
}

TEST_F(EventTest, StaticCollidersInAStaticTriggerRaiseNothing) {
  HookRecorder& volume = Volume();
  Box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 0, "Static");
  Steps(5);
  EXPECT_TRUE(volume.entries.empty());
}

TEST_F(EventTest, TriggerHearsExitWhenABodyInsideIsDestroyed) {
  HookRecorder& volume = Volume();
  GameObject& ball = Mover(0, 0);
  Steps(3);
  ASSERT_EQ(volume.Count("TriggerEnter"), 1u);
  ASSERT_EQ(volume.Count("TriggerStay"), 2u);
  ph::Collider* inside = ball.GetComponent<ph::Collider>();
  engine().Destroy(&ball);
  Steps(1);  // the frame's step still sees it; it goes at the end of the frame
  ASSERT_EQ(volume.Count("TriggerExit"), 1u);
  EXPECT_EQ(volume.Last("TriggerExit")->other, inside);
  EXPECT_TRUE(volume.Last("TriggerExit")->otherHadBody);
  size_t before = volume.entries.size();
  Steps(3);
  EXPECT_EQ(volume.entries.size(), before);
}

TEST_F(EventTest, TriggerHearsExitWhenAColliderInsideIsDisabledAndEnterWhenBack) {
  HookRecorder& volume = Volume();
  GameObject& ball = Mover(0, 0);
  Steps(2);
  auto* collider = ball.GetComponent<ph::Collider>();
  collider->SetEnabled(false);
  EXPECT_EQ(volume.Count("TriggerExit"), 1u);  // at once
  Steps(2);
  EXPECT_EQ(volume.Count("TriggerStay"), 1u);
  collider->SetEnabled(true);
  Steps(1);
  EXPECT_EQ(volume.Count("TriggerEnter"), 2u);
  // Deactivating the object ends it too.
  ball.SetActive(false);
  EXPECT_EQ(volume.Count("TriggerExit"), 2u);
}

TEST_F(EventTest, TriggerSizedAndCentredAtCreationCoversItsBox) {
  // The trigger device: size s, centre raised by s / 2 so the cube sits on its base.
  GameObject& device = engine().CreateGameObject("Trigger");
  auto& box = device.AddComponent<ph::BoxCollider>();
  box.SetTrigger(true);
  box.SetSize({2, 2, 2});
  box.SetCenter({0, 1, 0});
  HookRecorder& hooks = device.AddComponent<HookRecorder>();
  GameObject& low = Ball({0, 1.5f, 0}, 0.2f, 1, "Inside");
  Body(low).SetUseGravity(false);
  GameObject& high = Ball({0, 2.6f, 0}, 0.2f, 1, "Above");
  Body(high).SetUseGravity(false);
  Steps(2);
  ASSERT_EQ(hooks.Count("TriggerEnter"), 1u);
  EXPECT_EQ(hooks.Last("TriggerEnter")->other->gameObject().name(), "Inside");
  auto bounds = box.bounds();
  EXPECT_NEAR(bounds.min.y, 0.f, 0.05f);
  EXPECT_NEAR(bounds.max.y, 2.f, 0.05f);
}

TEST_F(EventTest, BoxLandingOnTheGroundHearsEnterStayAndExit) {
  GameObject& ground = Ground();
  HookRecorder& groundHooks = ground.AddComponent<HookRecorder>();
  GameObject& box = Box({0, 1.5f, 0});
  HookRecorder& hooks = box.AddComponent<HookRecorder>();
  Steps(60);
  ASSERT_EQ(hooks.Count("CollisionEnter"), 1u);
  EXPECT_GT(hooks.Count("CollisionStay"), 30u);
  const auto* enter = hooks.Last("CollisionEnter");
  EXPECT_EQ(enter->other, ground.GetComponent<ph::Collider>());
  EXPECT_FALSE(enter->otherHadBody);
  EXPECT_GT(enter->contacts, 0u);
  EXPECT_NEAR(enter->normal.y, 1.f, 1e-3f);  // from the ground toward the box
  ASSERT_EQ(groundHooks.Count("CollisionEnter"), 1u);
  EXPECT_NEAR(groundHooks.Last("CollisionEnter")->normal.y, -1.f, 1e-3f);
  EXPECT_TRUE(groundHooks.Last("CollisionEnter")->otherHadBody);
  // Lifted away by code: exit.
  box.transform().SetPosition({0, 10, 0});
  Steps(2);
  EXPECT_EQ(hooks.Count("CollisionExit"), 1u);
  EXPECT_EQ(groundHooks.Count("CollisionExit"), 1u);
}

TEST_F(EventTest, CollisionReportsTheImpulseAndRelativeVelocity) {
  Ground();
  GameObject& box = Box({0, 0.5f + 1.25f, 0}, Vector3::one(), 2);
  HookRecorder& hooks = box.AddComponent<HookRecorder>();
  struct Grab : platform::engine::Component {
    Vector3 impulse, relative;
    void OnCollisionEnter(const ph::Collision& c) override {
      impulse = c.impulse;
      relative = c.relativeVelocity;
    }
  };
  Grab& grab = box.AddComponent<Grab>();
  Steps(40);
  ASSERT_EQ(hooks.Count("CollisionEnter"), 1u);
  // Landing at about 5 m/s: the ground moves up relative to the box, the
  // impulse pushes the box up by about its momentum.
  EXPECT_GT(grab.relative.y, 3.f);
  EXPECT_GT(grab.impulse.y, 0.f);
}

TEST_F(EventTest, HookThatDisablesAColliderEndsItsPairsWithoutFurtherEvents) {
  HookRecorder& volume = Volume();
  struct SwitchOff : platform::engine::Component {
    void OnTriggerEnter(ph::Collider& other) override { GetComponent<ph::Collider>()->SetEnabled(false); }
  };
  GameObject& ball = Mover(0, 0);
  ball.AddComponent<SwitchOff>();
  HookRecorder& ballHooks = ball.AddComponent<HookRecorder>();
  Steps(3);
  // Whichever side heard first, every enter heard has its exit, and nothing stays.
  EXPECT_EQ(ballHooks.Count("TriggerEnter"), 1u);
  EXPECT_LE(volume.Count("TriggerEnter"), 1u);
  EXPECT_EQ(volume.Count("TriggerExit"), volume.Count("TriggerEnter"));
  EXPECT_EQ(volume.Count("TriggerStay"), 0u);
  EXPECT_EQ(ballHooks.Count("TriggerStay"), 0u);
}

// On whichever side hears an enter first, takes a collider out of the
// simulation from inside that hook (once, shared by both sides).
class FirstHearerAct : public platform::engine::Component {
 public:
  enum class Act { OwnColliderOff, OtherColliderOff, OtherObjectOff, OtherObjectDestroyedAtOnce };
  Act act = Act::OwnColliderOff;
  const FirstHearerAct** first = nullptr;  // who acted, shared by the pair
  ph::Collider* other = nullptr;

  void OnTriggerEnter(ph::Collider&) override { Run(); }
  void OnCollisionEnter(const ph::Collision&) override { Run(); }

 private:
  void Run() {
    if (*first) return;
    *first = this;
    switch (act) {
      case Act::OwnColliderOff: GetComponent<ph::Collider>()->SetEnabled(false); break;
      case Act::OtherColliderOff: other->SetEnabled(false); break;
      case Act::OtherObjectOff: other->gameObject().SetActive(false); break;
      case Act::OtherObjectDestroyedAtOnce: engine().DestroyImmediate(&other->gameObject()); break;
    }
  }
};

// A ball flies into a box; the first side to hear the enter takes a collider
// out from inside that hook, so the other side never hears it. Exactly the
// side that heard the enter hears the exit, and after the enter (a recorder
// placed after the acting component sees them in that order).
TEST_F(EventTest, WhenOnlyOneSideHeardTheEnterExactlyThatSideHearsTheExit) {
  enum class Kind { Trigger, StaticCollider, TwoBodies };
  using Act = FirstHearerAct::Act;
  struct Case {
    const char* what;
    Kind kind;
    Act act;
  } cases[] = {
      {"trigger, the first hearer switches its own collider off", Kind::Trigger, Act::OwnColliderOff},
      {"trigger, the first hearer switches the other's collider off", Kind::Trigger, Act::OtherColliderOff},
      {"trigger, the first hearer deactivates the other", Kind::Trigger, Act::OtherObjectOff},
      {"trigger, the first hearer destroys the other at once", Kind::Trigger, Act::OtherObjectDestroyedAtOnce},
      {"static collider, the first hearer switches its own collider off", Kind::StaticCollider, Act::OwnColliderOff},
      {"static collider, the first hearer switches the other's collider off", Kind::StaticCollider,
       Act::OtherColliderOff},
      {"static collider, the first hearer deactivates the other", Kind::StaticCollider, Act::OtherObjectOff},
      {"two bodies, the first hearer switches its own collider off", Kind::TwoBodies, Act::OwnColliderOff},
      {"two bodies, the first hearer switches the other's collider off", Kind::TwoBodies, Act::OtherColliderOff},
      {"two bodies, the first hearer deactivates the other", Kind::TwoBodies, Act::OtherObjectOff},
      {"two bodies, the first hearer destroys the other at once", Kind::TwoBodies, Act::OtherObjectDestroyedAtOnce},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject& box = Box({0, 0, 0}, {2, 2, 2}, c.kind == Kind::TwoBodies ? 1.f : 0.f, "Box");
    if (c.kind == Kind::Trigger) box.GetComponent<ph::BoxCollider>()->SetTrigger(true);
    if (c.kind == Kind::TwoBodies) Body(box).SetUseGravity(false);
    GameObject& ball = Mover(-3, 5);
    const FirstHearerAct* first = nullptr;
    struct Side {
      GameObject* go;
      FirstHearerAct* actor;
      HookRecorder* hooks;
    } sides[2] = {{&box, nullptr, nullptr}, {&ball, nullptr, nullptr}};
    for (int i = 0; i < 2; ++i) {
      Side& side = sides[i];
      side.actor = &side.go->AddComponent<FirstHearerAct>();
      side.actor->act = c.act;
      side.actor->first = &first;
      side.actor->other = sides[1 - i].go->GetComponent<ph::Collider>();
      side.hooks = &side.go->AddComponent<HookRecorder>();
    }
    Ref<GameObject> boxRef(&box), ballRef(&ball);
    Steps(60);
    ASSERT_NE(first, nullptr) << "nobody heard an enter";
    const std::string enter = c.kind == Kind::Trigger ? "TriggerEnter" : "CollisionEnter";
    const std::string exit = c.kind == Kind::Trigger ? "TriggerExit" : "CollisionExit";
    for (const Side& side : sides) {
      if (!(side.go == &box ? boxRef : ballRef)) continue;  // destroyed by the other side
      const std::string name = side.go->name();
      const auto& entries = side.hooks->entries;
      if (side.actor == first) {
        ASSERT_EQ(side.hooks->Count(enter), 1u) << name;
        EXPECT_EQ(side.hooks->Count(exit), 1u) << name << " heard the enter";
        auto at = [&](const std::string& kind) {
          return std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.kind == kind; });
        };
        EXPECT_LT(at(enter), at(exit)) << name << " heard the exit before the enter";
      } else {
        EXPECT_EQ(side.hooks->Count(enter), 0u) << name;
        EXPECT_EQ(side.hooks->Count(exit), 0u) << name << " never heard the enter";
      }
    }
    engine().DestroyImmediate(boxRef.get());
    engine().DestroyImmediate(ballRef.get());
    Steps(1);
  }
}

// A DestroyImmediate from a contact or trigger hook waits until the step's
// events are all told: the events still to come name the doomed colliders.
TEST_F(EventTest, ADestroyImmediateFromATriggerHookWaitsUntilTheStepsEventsAreTold) {
  HookRecorder& volume = Volume();
  std::vector<GameObject*> balls;
  for (float x : {-0.5f, 0.f, 0.5f}) balls.push_back(&Mover(x, 0));
  struct DestroyOthers : platform::engine::Component {
    std::vector<GameObject*> balls;
    bool done = false;
    void OnTriggerEnter(ph::Collider& other) override {
      if (std::exchange(done, true)) return;
      for (GameObject* ball : balls)
        if (ball != &other.gameObject()) {
          engine().DestroyImmediate(ball);
          EXPECT_TRUE(ball->isDestroying());
        }
    }
  };
  volume.gameObject().AddComponent<DestroyOthers>().balls = balls;
  std::vector<Ref<GameObject>> refs(balls.begin(), balls.end());
  Steps(1);
  EXPECT_EQ(std::count_if(refs.begin(), refs.end(), [](const Ref<GameObject>& r) { return bool(r); }), 1);
  // Every ball was still there for the step's enters; the two that went left.
  EXPECT_EQ(volume.Count("TriggerEnter"), 3u);
  EXPECT_EQ(volume.Count("TriggerExit"), 2u);
  Steps(2);
  EXPECT_EQ(volume.Count("TriggerStay"), 2u);
  EXPECT_EQ(volume.Count("TriggerExit"), 2u);
}

}  // namespace
}  // namespace physics_test
