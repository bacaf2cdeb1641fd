// Shots between clients of a public room: the shooter's client finds the hit
// and sends the damage to the victim's owner, whose copy alone changes its
// health; other clients replay the shot as sound, flash and marks without
// damage; with "PvP" off player damage is refused with the notice while
// other damageable things still take it.
#include <cmath>
#include <limits>

#include "platform/net/NetworkView.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"
#include "player/PlayerSync.h"
#include "weapons/WeaponsFixture.h"
#include "world/ParticleManager.h"
#include "world/TemplateNames.h"

namespace weaponstest {

// A damageable thing that is no player (a vehicle, an exploding prop).
class DamageProbe : public platform::engine::Component, public ITakeDamage {
 public:
  float taken = 0;
  int hits = 0;
  void TakeDamage(float damage) override {
    taken += damage;
    ++hits;
  }
  bool CanDamage() const override { return true; }
  bool IsBoby() const override { return false; }
};
SANDBOX_COMPONENT(DamageProbe) {}

namespace {

using platform::engine::GameObject;
using platform::core::Variant;
using platform::core::VariantDict;

class DamageTest : public WeaponsTest {
 protected:
  // Shooter `a` and victim `b` face each other 4 m apart; `c` watches.
  void Meet(VariantDict room) {
    a_ = &AddClient("a");
    b_ = &AddClient("b");
    c_ = &AddClient("c");
    PublicRoom({a_, b_, c_}, std::move(room));
    ASSERT_TRUE(Player(*a_) && Player(*b_) && Player(*c_));
    Place(*a_, Vector3(0, 1.2f, -2), 1);
    Place(*b_, Vector3(0, 1.2f, 2), 1);
    Place(*c_, Vector3(6, 1.2f, 0), 60);
    ASSERT_TRUE(CopyOf(*a_, *b_));
    Select(*a_, "Pistol");
    Frames(30);
    InHand(*a_)->inaccuracy = 0;
  }
  // `a` shoots once at `part` of its copy of `b`.
  void ShootAt(const std::string& part) {
    Aim(*a_, PartCentre(*CopyOf(*a_, *b_), part));
    InHand(*a_)->lastFired = -100;
    Weapons(*a_)->FireRayCast();
    Frames(10);
  }
  static float HealthOf(::PlayerManager* copy) { return copy->GetComponent<PlayerHealth>()->CurrentHealth; }

  Client* a_ = nullptr;
  Client* b_ = nullptr;
  Client* c_ = nullptr;
};

TEST_F(DamageTest, AHitReachesTheVictimsOwnerAloneWithTheHeadTripled) {
  Meet({});
  EXPECT_FLOAT_EQ(Cross(*a_)->m_HitAlpha->alpha, 0);
  ShootAt("Spine");
  EXPECT_GT(Cross(*a_)->m_HitAlpha->alpha, 0.2f) << "the hit marker flashes on the shooter's screen";
  EXPECT_FLOAT_EQ(Cross(*b_)->m_HitAlpha->alpha, 0);
  // The owner's copy took 20; the copies on the shooter and the watcher did not change.
  EXPECT_FLOAT_EQ(Health(*b_)->CurrentHealth, 80);
  EXPECT_FLOAT_EQ(HealthOf(CopyOf(*a_, *b_)), 100);
  EXPECT_FLOAT_EQ(HealthOf(CopyOf(*c_, *b_)), 100);
  EXPECT_FLOAT_EQ(Health(*a_)->CurrentHealth, 100) << "never the shooter";
  // Flesh bleeds: a pooled blood effect shows, no bullet mark.
  auto* effects = ParticleManager::Instance(*a_->engine);
  ASSERT_NE(effects, nullptr);
  ASSERT_TRUE(effects->bloodParticlePool.parent);
  bool bleeding = false;
  for (int i = 0; i < effects->bloodParticlePool.parent->childCount(); ++i)
    bleeding = bleeding || effects->bloodParticlePool.parent->GetChild(i)->gameObject().activeSelf();
  EXPECT_TRUE(bleeding);
  EXPECT_TRUE(Weapons(*a_)->impactPool.objects.empty());

  ShootAt("Head");
  EXPECT_FLOAT_EQ(Health(*b_)->CurrentHealth, 20);
  ShootAt("LeftUpperLeg");
  EXPECT_FLOAT_EQ(Health(*b_)->CurrentHealth, 0);
  EXPECT_TRUE(Player(*b_)->Death);
}

TEST_F(DamageTest, OtherClientsReplayTheShotAsSoundAndMarksButDealNoDamage) {
  Meet({});
  // A crate behind the victim's side, off the line to the victim.
  GameObject* crate = a_->engine->Instantiate(world::ResolveTemplateName(*a_->engine, "Crate"), Vector3(3, 1.2f, 6), Quaternion::identity());
  GameObject* crateOnB = b_->engine->Instantiate(world::ResolveTemplateName(*b_->engine, "Crate"), Vector3(3, 1.2f, 6), Quaternion::identity());
  for (auto* c : {crate, crateOnB}) c->GetComponent<platform::physics::Rigidbody>()->SetKinematic(true);
  Frames(2);
  Aim(*a_, Vector3(3, 1.2f, 6));
  InHand(*a_)->lastFired = -100;
  Weapons(*a_)->FireRayCast();
  ::PlayerManager* shooterOnB = CopyOf(*b_, *a_);
  auto* replay = shooterOnB->GetComponent<PlayerWeaponManager>();
  ASSERT_TRUE(RunUntil([&] { return !replay->impactPool.objects.empty(); }, 60));
  // The other client knows the weapon in hand and played its sound.
  ASSERT_TRUE(replay->currentNetworkWeapon);
  EXPECT_EQ(replay->currentNetworkWeapon->gameObject().name(), "Pistol");
  EXPECT_GT(shooterOnB->audioSource->oneShotCount(), 0);
  // The replayed mark is on b's crate.
  EXPECT_EQ(replay->impactPool.objects.back()->transform().parent(), &crateOnB->transform());
  // A replay straight through b's own body hurts nobody.
  replay->SyncShotingNetwork(Player(*b_)->worldCamera->position() - Vector3(0, 0, 3), Vector3(0, 0, 1));
  Frames(5);
  EXPECT_FLOAT_EQ(Health(*b_)->CurrentHealth, 100);
  EXPECT_FLOAT_EQ(Health(*a_)->CurrentHealth, 100);
  // The shooter's reload shows on its body everywhere.
  PressReload(*a_);
  ASSERT_TRUE(Weapons(*a_)->reload);
  EXPECT_TRUE(RunUntil([&] { return shooterOnB->playerSync->Reload(); }, 30));
  ASSERT_TRUE(FinishReload(*a_));
  EXPECT_TRUE(RunUntil([&] { return !shooterOnB->playerSync->Reload(); }, 30));
}

TEST_F(DamageTest, WithPvPOffPlayerDamageIsRefusedWithTheNoticeWhileOtherThingsStillTakeIt) {
  Meet(VariantDict{{"PvP", Variant(false)}});
  ShootAt("Spine");
  EXPECT_FLOAT_EQ(Health(*b_)->CurrentHealth, 100);
  EXPECT_TRUE(a_->ChatSaw("<color=red>No pvp</color>"));
  EXPECT_FALSE(b_->ChatSaw("<color=red>No pvp</color>"));
  // A damageable thing that is no player still takes the shot.
  GameObject& target = a_->engine->CreateGameObject("Target");
  target.transform().SetPosition(Vector3(-3, 1.2f, 4));
  target.AddComponent<platform::physics::BoxCollider>();
  auto& probe = target.AddComponent<DamageProbe>();
  Frames(1);
  Aim(*a_, Vector3(-3, 1.2f, 4));
  InHand(*a_)->lastFired = -100;
  Weapons(*a_)->FireRayCast();
  EXPECT_EQ(probe.hits, 1);
  EXPECT_FLOAT_EQ(probe.taken, 20);
  // A client that sends the damage anyway is refused by the owner.
  CopyOf(*a_, *b_)->networkView()->RpcTo("TakeDamage", b_->actor(), 30.f);
  Frames(10);
  EXPECT_FLOAT_EQ(Health(*b_)->CurrentHealth, 100);
}

TEST_F(DamageTest, TheOwnerRefusesDamageThatIsNoAmount) {
  Meet({});
  auto* view = CopyOf(*a_, *b_)->networkView();
  for (float bad : {-40.f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    view->RpcTo("TakeDamage", b_->actor(), bad);
  Frames(10);
  EXPECT_FLOAT_EQ(Health(*b_)->CurrentHealth, 100);
  view->RpcTo("TakeDamage", b_->actor(), 12.5f);
  Frames(10);
  EXPECT_FLOAT_EQ(Health(*b_)->CurrentHealth, 87.5f);
}

}  // namespace
}  // namespace weaponstest
