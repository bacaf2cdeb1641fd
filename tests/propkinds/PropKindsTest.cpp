// Exploding props, the ammunition box, store-only props and the pooled
// effects, between the clients of a public room (and offline).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"
#include "weapons/PickUpProp.h"
#include "weapons/WeaponsFixture.h"
#include "world/ExplodeProp.h"
#include "world/ITakeDamage.h"
#include "world/ParticleManager.h"
#include "world/Providers.h"
#include "world/StoreProp.h"
#include "world/TemplateNames.h"

// A stand-in for a vehicle or anything else that takes damage: records each hit.
class BlastProbe : public platform::engine::Component, public ITakeDamage {
 public:
  std::vector<float> taken;
  void TakeDamage(float damage) override { taken.push_back(damage); }
  bool CanDamage() const override { return true; }
  bool IsBoby() const override { return false; }
};
SANDBOX_COMPONENT(BlastProbe) {}

// The account's inventory of one client.
class OwnedItems : public platform::engine::Component, public world::Inventory {
 public:
  std::set<std::string> items;
  void Awake() override { world::Provide<world::Inventory>(*this, *this); }
  bool InInventory(const std::string& itemId) override { return items.count(itemId) > 0; }
};
SANDBOX_COMPONENT(OwnedItems) {}

namespace propkindstest {
namespace {

using platform::core::Variant;
using platform::core::VariantDict;
using platform::engine::GameObject;
using platform::core::Vector3;
using weaponstest::WeaponsTest;

class PropKindsTest : public WeaponsTest {
 protected:
  template <class T>
  static T* Get(Client& c, int32_t id) {
    Prop* p = c.prop(id);
    return p ? p->GetComponent<T>() : nullptr;
  }
  // A plain object (no network view) with a collider and a probe, on one client.
  static BlastProbe& Probe(Client& c, Vector3 at) {
    GameObject& target = c.engine->CreateGameObject("Vehicle stand-in");
    target.transform().SetPosition(at);
    target.AddComponent<platform::physics::BoxCollider>();
    return target.AddComponent<BlastProbe>();
  }
  static int ActiveChildren(const ObjectPool& pool) {
    int n = 0;
    if (pool.parent)
      for (int i = 0; i < pool.parent->childCount(); ++i) n += pool.parent->GetChild(i)->gameObject().activeSelf();
    return n;
  }
};

// Hit once for 10 on a client that does not own it, the barrel burns down on
// its own and explodes once, everywhere: the player 3 m away loses the whole
// damage, the stand-in vehicle at 8 m damage / 8 (dealt once, by the owner),
// the crate in range is pushed, and the barrel is removed destoyTime later.
// Damage arriving after the explosion explodes nothing again.
TEST_F(PropKindsTest, ABurningBarrelExplodesOnceDamagingWhatIsInRangeByDistance) {
  Client& owner = AddClient("owner");
  Client& victim = AddClient("victim");
  Client& watcher = AddClient("watcher");
  PublicRoom({&owner, &victim, &watcher});
  Vector3 at(10, 0.5f, 10);
  int32_t barrel = SpawnEverywhere(owner, "FuelBarrel", at, true);
  ASSERT_NE(barrel, 0);
  int32_t crate = SpawnEverywhere(owner, "Crate", at + Vector3(-2.5f, 0.5f, 0));
  ASSERT_NE(crate, 0);
  Place(victim, at + Vector3(0, 0.5f, 3), 30);
  auto* boom = Get<ExplodeProp>(owner, barrel);
  ASSERT_NE(boom, nullptr);
  std::vector<BlastProbe*> probes;
  for (Client* c : {&owner, &victim, &watcher}) probes.push_back(&Probe(*c, boom->transform().position() + Vector3(8, 0, 0)));
  boom->radius = 9;
  for (Client* c : {&victim, &watcher}) Get<ExplodeProp>(*c, barrel)->radius = 9;
  Frames(5);

  Get<ExplodeProp>(watcher, barrel)->TakeDamage(10);
  ASSERT_TRUE(RunUntil([&] { return boom->burning; }, 20)) << "the owner got the damage and burns";
  EXPECT_LT(boom->hp, 100);
  ASSERT_TRUE(RunUntil([&] { return Get<ExplodeProp>(watcher, barrel)->burning; }, 20)) << "the fire shows everywhere";
  ASSERT_TRUE(RunUntil([&] { return boom->explosions == 1; }, 400));
  ASSERT_TRUE(RunUntil([&] {
    return Get<ExplodeProp>(victim, barrel)->explosions == 1 && Get<ExplodeProp>(watcher, barrel)->explosions == 1;
  }, 50));
  Frames(5);
  EXPECT_FALSE(boom->visualObject->activeSelf());
  EXPECT_FLOAT_EQ(Health(victim)->CurrentHealth, 100 - boom->damage) << "within 4 m the whole damage";
  EXPECT_FLOAT_EQ(Health(owner)->CurrentHealth, 100) << "the owner stood far away";
  ASSERT_EQ(probes[0]->taken.size(), 1u);
  EXPECT_NEAR(probes[0]->taken[0], boom->damage / 8, 0.1f);
  EXPECT_TRUE(probes[1]->taken.empty() && probes[2]->taken.empty()) << "only the owner deals the blast's damage";
  EXPECT_GT(owner.prop(crate)->rigidbody->velocity().magnitude(), 0.5f) << "the crate in range was pushed";

  // Late damage, from the owner and from another client: no second explosion.
  boom->TakeDamage(50);
  Get<ExplodeProp>(victim, barrel)->TakeDamage(50);
  Frames(10);
  for (Client* c : {&owner, &victim, &watcher})
    if (auto* copy = Get<ExplodeProp>(*c, barrel)) EXPECT_EQ(copy->explosions, 1) << c->name;
  EXPECT_EQ(probes[0]->taken.size(), 1u);
  EXPECT_FLOAT_EQ(Health(victim)->CurrentHealth, 100 - boom->damage);
  ASSERT_TRUE(RunUntil([&] { return Everywhere(barrel, false); }, 200)) << "removed after destoyTime";
}

// A prop made of several colliders under one root is damaged and pushed once.
TEST_F(PropKindsTest, AnObjectOfSeveralCollidersIsHitOncePerExplosion) {
  Client& c = Offline("solo");
  int32_t canister = SpawnEverywhere(c, "GasCanister", Vector3(-12, 0.5f, 12), true);
  auto* boom = Get<ExplodeProp>(c, canister);
  ASSERT_NE(boom, nullptr);
  GameObject& root = c.engine->CreateGameObject("Two-part thing");
  root.transform().SetPosition(boom->transform().position() + Vector3(2, 0, 0));
  auto& probe = root.AddComponent<BlastProbe>();
  for (float dz : {-0.6f, 0.6f}) {
    GameObject& part = c.engine->CreateGameObject("Part");
    part.transform().SetParent(&root.transform(), false);
    part.transform().SetLocalPosition({0, 0, dz});
    part.AddComponent<platform::physics::BoxCollider>();
  }
  Frames(2);
  boom->Explode();
  boom->Explode();
  ASSERT_EQ(probe.taken.size(), 1u);
  EXPECT_FLOAT_EQ(probe.taken[0], boom->damage);
  EXPECT_EQ(boom->explosions, 1);
}

// Two players walk into the box in the same frame: one of them gets the
// ammunition, the box disappears on every client and is removed once.
TEST_F(PropKindsTest, AmmunitionIsPickedUpOnceWhenTwoPlayersTouchItInTheSameFrame) {
  Client& owner = AddClient("owner");
  Client& a = AddClient("a");
  Client& b = AddClient("b");
  PublicRoom({&owner, &a, &b});
  int32_t box = SpawnEverywhere(owner, "AmmoBox", Vector3(-15, 0.2f, -15), true);
  ASSERT_NE(box, 0);
  Select(a, "Pistol");
  Select(b, "Pistol");
  Frames(10);
  int before_a = InHand(a)->hasAmmo, before_b = InHand(b)->hasAmmo;
  // Each client sees its own player enter the trigger in the same frame.
  for (Client* c : {&a, &b}) {
    auto* collider = Player(*c)->GetComponentInChildren<platform::physics::Collider>();
    ASSERT_NE(collider, nullptr);
    Get<PickUpProp>(*c, box)->OnTriggerEnter(*collider);
  }
  Frames(10);
  int given = Get<PickUpProp>(a, box)->ammoGiven + Get<PickUpProp>(b, box)->ammoGiven;
  EXPECT_EQ(given, 1);
  EXPECT_EQ(InHand(a)->hasAmmo - before_a + InHand(b)->hasAmmo - before_b, InHand(a)->clipSize);
  for (Client* c : {&owner, &a, &b}) {
    auto* copy = Get<PickUpProp>(*c, box);
    EXPECT_FALSE(copy->visualObject->activeSelf()) << c->name;
    EXPECT_FALSE(copy->trigerColiider->enabled()) << c->name;
  }
  EXPECT_TRUE(Get<PickUpProp>(owner, box)->destroyProcces);
  ASSERT_TRUE(RunUntil([&] { return Everywhere(box, false); }, 200));
}

// Offline, walking into the box collects it without any remote call.
TEST_F(PropKindsTest, OfflineAPickUpNeedsNoRemoteCall) {
  Client& c = Offline("solo");
  Select(c, "Pistol");
  Frames(10);
  int before = InHand(c)->hasAmmo;
  Vector3 spot = Player(c)->transform().position() + Vector3(0, 0, 3);
  int32_t box = SpawnEverywhere(c, "AmmoBox", spot, true);
  ASSERT_NE(box, 0);
  Place(c, spot + Vector3(0, 0.2f, 0), 20);
  ASSERT_TRUE(RunUntil([&] { return !c.prop(box) || Get<PickUpProp>(c, box)->pickUps == 1; }, 100));
  EXPECT_EQ(InHand(c)->hasAmmo, before + InHand(c)->clipSize);
  ASSERT_TRUE(RunUntil([&] { return !c.prop(box); }, 200));
}

// The golden crate is sold in the store: the client whose account owns it may
// spawn it, one whose account does not (or with no account known) may not.
TEST_F(PropKindsTest, AStoreOnlyPropIsRefusedToAPlayerWhoDoesNotOwnIt) {
  Client& buyer = AddClient("buyer");
  Client& other = AddClient("other");
  Client& guest = AddClient("guest");
  PublicRoom({&buyer, &other, &guest});
  buyer.engine->CreateGameObject("Account").AddComponent<OwnedItems>().items = {"GoldenCrate"};
  other.engine->CreateGameObject("Account").AddComponent<OwnedItems>().items = {"SomethingElse"};
  auto ownsIt = [](Client& c) {
    const std::string& name = world::TemplateNames::Of(*c.engine).Resolve("GoldenCrate");
    GameObject* prototype = c.engine->resources().LoadTemplate(name);
    auto* store = prototype ? prototype->GetComponent<StoreProp>() : nullptr;
    return store && store->IsInInvetory();
  };
  EXPECT_TRUE(ownsIt(buyer));
  EXPECT_FALSE(ownsIt(other));
  EXPECT_FALSE(ownsIt(guest));
}

// After one warm-up burst of 100 explosions has come back to the pool, the
// next burst of 100 makes no new effect objects.
TEST_F(PropKindsTest, PooledEffectsAreReusedAfterWarmUp) {
  Client& c = Offline("solo");
  auto* effects = ParticleManager::Instance(*c.engine);
  ASSERT_NE(effects, nullptr);
  auto burst = [&] {
    for (int i = 0; i < 100; ++i) ASSERT_NE(effects->InstantiateExplodeParticle(Vector3(i * 0.1f, 2, 0)), nullptr);
  };
  burst();
  ASSERT_TRUE(effects->explodeParticlePool.parent);
  int made = effects->explodeParticlePool.parent->childCount();
  EXPECT_EQ(made, 100);
  EXPECT_EQ(ActiveChildren(effects->explodeParticlePool), 100);
  ASSERT_TRUE(RunUntil([&] { return effects->explodeParticlePool.idleCount() == 100; }, 400)) << "back after 3 s";
  EXPECT_EQ(ActiveChildren(effects->explodeParticlePool), 0);
  size_t objects = c.engine->FindObjectsOfType<platform::engine::Transform>(true).size();
  burst();
  EXPECT_EQ(effects->explodeParticlePool.parent->childCount(), made);
  EXPECT_EQ(c.engine->FindObjectsOfType<platform::engine::Transform>(true).size(), objects);
  // Blood likewise: back after 1 s.
  effects->InstantiateBloodParticle(Vector3(0, 1, 0), Vector3(0, 90, 0));
  EXPECT_EQ(ActiveChildren(effects->bloodParticlePool), 1);
  ASSERT_TRUE(RunUntil([&] { return ActiveChildren(effects->bloodParticlePool) == 0; }, 100));
}

}  // namespace
}  // namespace propkindstest
