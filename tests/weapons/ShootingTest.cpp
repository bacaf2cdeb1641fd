// One player offline with the weapons in hand: the weapons made from the
// catalogue, the fire rate, the spread, the reload arithmetic, the shot's
// nearest hit, seats, the draw and the sway.
#include <cmath>
#include <functional>
#include <set>

#include "platform/engine/Layers.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"
#include "weapons/WeaponDatabase.h"
#include "weapons/WeaponSway.h"
#include "weapons/WeaponsFixture.h"
#include "world/TemplateNames.h"

namespace weaponstest {
namespace {

using platform::engine::GameObject;

class ShootingTest : public WeaponsTest {};

TEST_F(ShootingTest, EveryCatalogueEntryGetsBothModelsAndTheDefaultsFillTheBarWithThePhysicsGunInHand) {
  Client& solo = Offline("solo");
  Frames(2);
  PlayerWeaponManager* weapons = Weapons(solo);
  ASSERT_NE(weapons, nullptr);
  const auto& entries = weapons->weaponDatabase->Entries(*solo.engine);
  ASSERT_GE(entries.size(), 8u);
  ASSERT_EQ(weapons->localWeapons.size(), entries.size());
  ASSERT_EQ(weapons->networkWeapons.size(), entries.size());
  std::set<TypeWeapon> kinds;
  for (size_t i = 0; i < entries.size(); ++i) {
    LocalWeapon* local = weapons->localWeapons[i].get();
    EXPECT_EQ(local->gameObject().name(), entries[i]->Name());
    EXPECT_EQ(weapons->networkWeapons[i]->gameObject().name(), entries[i]->Name());
    kinds.insert(local->type);
    std::function<void(platform::engine::Transform&)> onFirstView = [&](platform::engine::Transform& t) {
      EXPECT_EQ(t.gameObject().layer(), platform::engine::Layers::FirstView) << t.gameObject().name();
      for (auto* child : t.children()) onFirstView(*child);
    };
    onFirstView(local->transform());
    // A fresh weapon: a full clip and five more in reserve.
    EXPECT_EQ(local->ammoInClip, entries[i]->clipSize) << entries[i]->Name();
    EXPECT_EQ(local->hasAmmo, entries[i]->clipSize * 5) << entries[i]->Name();
    // Its sounds, icon and clips are there.
    for (const std::string& clip : {entries[i]->fireSound, entries[i]->reloadSound, entries[i]->drawSound})
      if (!clip.empty()) {
        EXPECT_NE(solo.engine->Service<platform::scene::AudioClips>().Get(clip), nullptr) << clip;
      }
    if (!entries[i]->icon.empty()) {
      EXPECT_NE(solo.engine->resources().LoadPicture(entries[i]->icon), nullptr);
    }
    // Every weapon but "Empty" runs the first-person controller with its clips.
    EXPECT_EQ(local->animatorOverrideController != nullptr, local->type != TypeWeapon::Empty) << entries[i]->Name();
  }
  // A rifle, a shotgun and a melee weapon at least.
  EXPECT_TRUE(kinds.count(TypeWeapon::Rifle) && kinds.count(TypeWeapon::Shotgun) && kinds.count(TypeWeapon::Melee));
  for (const char* name : {"PhysicsGun", "ToolBaton", "Hands", "Pistol", "Empty"}) EXPECT_NE(weapons->FindLocalWeapon(name), nullptr);

  WeaponSelection* bar = Bar(solo);
  ASSERT_EQ(bar->weaponSlotElements.size(), 4u);
  const char* defaults[] = {"PhysicsGun", "ToolBaton", "Hands", "Pistol"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bar->weaponSlotElements[i]->gameObject().name(), defaults[i]);
  EXPECT_EQ(bar->CurrentWeapon, "PhysicsGun");
  ASSERT_NE(InHand(solo), nullptr);
  EXPECT_EQ(InHand(solo)->gameObject().name(), "PhysicsGun");
  for (auto& w : weapons->localWeapons) EXPECT_EQ(w->gameObject().activeSelf(), w.get() == InHand(solo));
  // In first person the owner does not see its third-person models.
  for (auto& w : weapons->networkWeapons)
    for (auto& r : w->meshRenderers) EXPECT_FALSE(r->enabled());
}

TEST_F(ShootingTest, HoldingFireShootsAtTheWeaponsRateAndAMeleeWeaponSwingsAtItsOwn) {
  Client& solo = Offline("solo");
  struct Case {
    const char* weapon;
    float rate;
  };
  for (Case c : {Case{"Rifle", 10}, Case{"Hands", 2}, Case{"Pistol", 5}}) {
    Select(solo, c.weapon);
    LocalWeapon* w = InHand(solo);
    w->hasAmmo = 1000;
    w->ammoInClip = w->clipSize;
    std::vector<float> shots;
    float last = w->lastFired;
    HoldFire(solo, true);
    for (int i = 0; i < 100; ++i) {  // 2 s
      Frames(1);
      if (w->lastFired != last) shots.push_back(last = w->lastFired);
      if (w->IsAmmoWeapon() && w->ammoInClip == 0) w->ammoInClip = w->clipSize;
    }
    HoldFire(solo, false);
    Frames(5);
    // Never two shots closer than 1 / rate, and about rate shots a second.
    for (size_t i = 1; i < shots.size(); ++i) EXPECT_GT(shots[i] - shots[i - 1], 1 / c.rate - 1e-4f) << c.weapon;
    EXPECT_GE(static_cast<float>(shots.size()), 2 * c.rate * 0.8f) << c.weapon;
    EXPECT_LE(static_cast<float>(shots.size()), 2 * c.rate + 1) << c.weapon;
  }
  // The physics gun and "Empty" never shoot.
  for (const char* name : {"PhysicsGun", "Empty"}) {
    Select(solo, name);
    float before = InHand(solo)->lastFired;
    HoldFire(solo, true);
    Frames(20);
    HoldFire(solo, false);
    EXPECT_EQ(InHand(solo)->lastFired, before) << name;
  }
}

TEST_F(ShootingTest, ReloadingMovesCartridgesFromTheReserveIntoTheClip) {
  Client& solo = Offline("solo");
  struct Case {
    const char* weapon;
    int clip, reserve;
    bool byFiring;  // the reload is started by trying to fire with an empty clip
    bool reloads;
    int clipAfter, reserveAfter;
  };
  const Case cases[] = {
      {"Rifle", 10, 5, false, true, 15, 0},       // the reserve runs out
      {"Rifle", 10, 100, false, true, 30, 80},    // a full clip
      {"Rifle", 30, 50, false, false, 30, 50},    // full already: no reload
      {"Rifle", 0, 0, true, false, 0, 0},         // nothing to load: neither fires nor reloads
      {"Pistol", 0, 60, true, true, 12, 48},      // the first try with an empty clip reloads
      {"Shotgun", 2, 10, false, true, 6, 6},      // shells go into the clip too
      {"Shotgun", 2, 3, false, true, 5, 0},
      {"Shotgun", 0, 4, true, true, 4, 0},
      {"Hands", 0, 0, false, false, 0, 0},        // a melee weapon never reloads
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.weapon) + " " + std::to_string(c.clip) + "/" + std::to_string(c.reserve));
    Select(solo, c.weapon);
    LocalWeapon* w = InHand(solo);
    PlayerWeaponManager* weapons = Weapons(solo);
    Frames(30);  // the draw is over
    w->ammoInClip = c.clip;
    w->hasAmmo = c.reserve;
    float before = w->lastFired;
    if (c.byFiring) {
      HoldFire(solo, true);
      Frames(1);
      HoldFire(solo, false);
      EXPECT_EQ(w->lastFired, before) << "an empty clip does not fire";
    } else {
      PressReload(solo);
    }
    EXPECT_EQ(weapons->reload || weapons->needReload, c.reloads);
    ASSERT_TRUE(FinishReload(solo));
    Frames(2);
    EXPECT_EQ(w->ammoInClip, c.clipAfter);
    EXPECT_EQ(w->hasAmmo, c.reserveAfter);
    auto* ui = UIController::Instance(*solo.engine);
    if (w->IsAmmoWeapon() && c.reloads) {
      EXPECT_EQ(ui->ammo->text, std::to_string(c.clipAfter) + " | " + std::to_string(c.reserveAfter));
    }
  }
}

TEST_F(ShootingTest, ARifleDoesNotFireWhileItReloadsButAShotgunWithShellsLeftDoes) {
  Client& solo = Offline("solo");
  for (const char* name : {"Rifle", "Shotgun"}) {
    Select(solo, name);
    Frames(40);
    LocalWeapon* w = InHand(solo);
    w->ammoInClip = 2;
    PressReload(solo);
    Frames(3);
    ASSERT_TRUE(w->IsReloading()) << name;
    float before = w->lastFired;
    HoldFire(solo, true);
    Frames(2);
    HoldFire(solo, false);
    EXPECT_EQ(w->lastFired != before, w->type == TypeWeapon::Shotgun) << name;
    ASSERT_TRUE(FinishReload(solo));
  }
}

TEST_F(ShootingTest, NothingFiresWhileTheSpawnMenuIsOpenAndAPickUpAddsOneClip) {
  Client& solo = Offline("solo");
  Select(solo, "Pistol");
  Frames(30);
  auto* ui = UIController::Instance(*solo.engine);
  ui->SpawnMenuIsOpen = true;
  HoldFire(solo, true);
  Frames(20);
  EXPECT_EQ(InHand(solo)->ammoInClip, 12);
  ui->SpawnMenuIsOpen = false;
  Frames(2);
  HoldFire(solo, false);
  EXPECT_LT(InHand(solo)->ammoInClip, 12);
  Weapons(solo)->AddAmmo();
  EXPECT_EQ(InHand(solo)->hasAmmo, 72);
  EXPECT_EQ(ui->ammo->text, std::to_string(InHand(solo)->ammoInClip) + " | 72");
}

TEST_F(ShootingTest, ShotsSpreadWithinTheirConeOverManySeededShots) {
  // The table: for each spread factor, many shots from the same view; every
  // direction's offset along the view's up and right stays within the
  // factor, and the offsets fill the cone (none is always zero).
  Client& solo = Offline("solo");
  Select(solo, "Rifle");
  Frames(30);
  PlayerWeaponManager* weapons = Weapons(solo);
  LocalWeapon* w = InHand(solo);
  auto& camera = *Player(solo)->worldCamera;
  Aim(solo, camera.position() + Vector3(0.3f, 0.4f, 1));
  for (float inaccuracy : {0.f, 0.01f, 0.03f, 0.1f, 0.4f}) {
    SCOPED_TRACE(inaccuracy);
    w->inaccuracy = inaccuracy;
    float maxUp = 0, maxRight = 0;
    for (int shot = 0; shot < 150; ++shot) {
      w->ammoInClip = w->clipSize;
      w->lastFired = -100;
      weapons->FireRayCast();
      Vector3 d = weapons->networkFireDirection;
      Vector3 forward = camera.forward(), up = camera.up(), right = camera.right();
      // The direction is forward + up * r1 + right * r2.
      EXPECT_NEAR(Vector3::Dot(d, forward), 1, 1e-4f);
      float r1 = Vector3::Dot(d, up), r2 = Vector3::Dot(d, right);
      EXPECT_LE(std::abs(r1), inaccuracy + 1e-5f);
      EXPECT_LE(std::abs(r2), inaccuracy + 1e-5f);
      maxUp = std::max(maxUp, std::abs(r1));
      maxRight = std::max(maxRight, std::abs(r2));
      EXPECT_EQ(weapons->networkFirePosition, camera.position());
    }
    EXPECT_GE(maxUp, inaccuracy * 0.8f);
    EXPECT_GE(maxRight, inaccuracy * 0.8f);
  }
}

TEST_F(ShootingTest, TheShotHitsTheNearestThingPastTheShootersOwnBodyAndMarksIt) {
  Client& solo = Offline("solo");
  Select(solo, "Pistol");
  Frames(30);
  auto& e = *solo.engine;
  PlayerWeaponManager* weapons = Weapons(solo);
  InHand(solo)->inaccuracy = 0;
  Vector3 eye = Player(solo)->worldCamera->position();
  // Two crates along the line of sight, the far one first in the scene.
  Vector3 ahead = Player(solo)->transform().forward();
  ahead.y = 0;
  ahead = ahead.normalized();
  GameObject* far = e.Instantiate(world::ResolveTemplateName(e, "Crate"), eye + ahead * 8, Quaternion::identity());
  GameObject* nearCrate = e.Instantiate(world::ResolveTemplateName(e, "Crate"), eye + ahead * 4, Quaternion::identity());
  ASSERT_TRUE(far && nearCrate);
  for (auto* c : {far, nearCrate}) c->GetComponent<platform::physics::Rigidbody>()->SetKinematic(true);
  Frames(1);
  // Aimed down through its own body first: the own hit boxes and capsule are passed.
  Aim(solo, eye + ahead * 4);
  platform::physics::RaycastHit hit;
  ASSERT_TRUE(PlayerWeaponManager::NearestHitIgnoring(e, eye - ahead * 0.5f, ahead, 20, weapons->localFireMask,
                                                      &Player(solo)->transform(), hit));
  EXPECT_EQ(&hit.transform->gameObject(), nearCrate);
  InHand(solo)->lastFired = -100;
  weapons->FireRayCast();
  // The mark of the shot sits on the near crate, facing back along the ray.
  GameObject* mark = weapons->impactPool.objects.empty() ? nullptr : weapons->impactPool.objects.back().get();
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->transform().parent(), &nearCrate->transform());
  EXPECT_LT(Vector3::Distance(mark->transform().position(), eye), 4.f);
  // The ring of marks holds 20 and reuses the oldest.
  for (int i = 0; i < 25; ++i) {
    InHand(solo)->lastFired = -100;
    InHand(solo)->ammoInClip = 12;
    weapons->FireRayCast();
  }
  EXPECT_EQ(weapons->impactPool.objects.size(), 20u);
}

TEST_F(ShootingTest, InThirdPersonTheOwnerSeesTheModelInTheBodysHands) {
  Client& solo = Offline("solo");
  Select(solo, "Rifle");
  PlayerWeaponManager* weapons = Weapons(solo);
  Events(solo)->PlayerView.Set(::PlayerView::ThirdPerson);
  Frames(1);
  ASSERT_TRUE(weapons->currentNetworkWeapon);
  NetworkWeapon* model = weapons->currentNetworkWeapon.get();
  EXPECT_EQ(model->gameObject().name(), "Rifle");
  EXPECT_TRUE(model->transform().IsChildOf(*Player(solo)->networkWeaponRoot));
  for (auto& w : weapons->networkWeapons) EXPECT_EQ(w->gameObject().activeSelf(), w.get() == model);
  ASSERT_FALSE(model->meshRenderers.empty());
  for (auto& r : model->meshRenderers) EXPECT_TRUE(r->enabled());
  // The body holds it: the animation's weapon type and the third-person muzzle.
  EXPECT_FLOAT_EQ(Player(solo)->animator->GetFloat("WeaponType"), 1);
  EXPECT_TRUE(weapons->networkMuzzleFlash->transform().IsChildOf(*model->muzzleFlashPoint));
  Events(solo)->PlayerView.Set(::PlayerView::FirstPerson);
  Frames(1);
  for (auto& r : model->meshRenderers) EXPECT_FALSE(r->enabled());
}

TEST_F(ShootingTest, TakingASeatHoldsNothingAndStandingUpReturnsThePreviousWeapon) {
  Client& solo = Offline("solo");
  Select(solo, "Shotgun");
  Events(solo)->PlayerState.Set(::PlayerState::Sit);
  Frames(1);
  EXPECT_EQ(InHand(solo)->gameObject().name(), "Empty");
  HoldFire(solo, true);
  Frames(10);
  HoldFire(solo, false);
  EXPECT_LT(InHand(solo)->lastFired, 0) << "nothing shoots from a seat";
  Events(solo)->PlayerState.Set(::PlayerState::Stand);
  Frames(1);
  EXPECT_EQ(InHand(solo)->gameObject().name(), "Shotgun");
}

TEST_F(ShootingTest, RespawnRefillsEveryWeaponAndRebuildsTheBarWithTheDefaults) {
  Client& solo = Offline("solo");
  Bar(solo)->AddWeapon("Rifle", true);
  Frames(1);
  InHand(solo)->ammoInClip = 3;
  InHand(solo)->hasAmmo = 1;
  Weapons(solo)->FindLocalWeapon("Pistol")->ammoInClip = 0;
  ASSERT_EQ(Bar(solo)->weaponSlotElements.size(), 5u);
  Events(solo)->OnPlayerRespawn.Invoke();
  Frames(2);
  EXPECT_EQ(Weapons(solo)->FindLocalWeapon("Rifle")->ammoInClip, 30);
  EXPECT_EQ(Weapons(solo)->FindLocalWeapon("Rifle")->hasAmmo, 150);
  EXPECT_EQ(Weapons(solo)->FindLocalWeapon("Pistol")->ammoInClip, 12);
  EXPECT_EQ(Weapons(solo)->FindLocalWeapon("Pistol")->hasAmmo, 60);
  ASSERT_EQ(Bar(solo)->weaponSlotElements.size(), 4u);
  EXPECT_EQ(InHand(solo)->gameObject().name(), "PhysicsGun");
}

TEST_F(ShootingTest, ReselectingASimpleDrawWeaponRestartsItsScaleUp) {
  Client& solo = Offline("solo");
  Select(solo, "Pistol");
  LocalWeapon* pistol = InHand(solo);
  ASSERT_TRUE(pistol->simpleDraw);
  Frames(3);
  EXPECT_GT(pistol->transform().localScale().y, 0.8f);
  Frames(60);
  EXPECT_EQ(pistol->transform().localScale(), Vector3::one());
  // Selected again: the scale-up starts over at (1, 0.8, 1), also halfway through.
  Select(solo, "Hands");
  Bar(solo)->AddWeapon("Pistol", true);
  EXPECT_EQ(pistol->transform().localScale(), Vector3(1, 0.8f, 1));
  Frames(2);
  EXPECT_GT(pistol->transform().localScale().y, 0.85f);
  Select(solo, "Hands");
  Bar(solo)->AddWeapon("Pistol", true);
  EXPECT_EQ(pistol->transform().localScale(), Vector3(1, 0.8f, 1));
}

TEST_F(ShootingTest, TheWeaponsLagBehindTheLookWithinTheirLimit) {
  Client& solo = Offline("solo");
  auto* sway = Player(solo)->GetComponentInChildren<Gunsway>(true);
  ASSERT_NE(sway, nullptr);
  auto& input = solo.engine->input();
  input.Script().SetAxis(solo.engine->time().frameCount + 1, "Mouse X", 5);
  Frames(120);
  // Turning right pulls the weapons left, by at most maxAmount.
  EXPECT_NEAR(sway->factor.x, -sway->maxAmount, 1e-6f);
  EXPECT_NEAR(sway->transform().localPosition().x, sway->def.x - sway->maxAmount, 2e-3f);
  input.Script().SetAxis(solo.engine->time().frameCount + 1, "Mouse X", 0);
  Frames(200);
  EXPECT_NEAR(sway->transform().localPosition().x, sway->def.x, 1e-3f) << "back in place";
  // Not while the spawn menu is open.
  UIController::Instance(*solo.engine)->SpawnMenuIsOpen = true;
  input.Script().SetAxis(solo.engine->time().frameCount + 1, "Mouse X", 5);
  Frames(30);
  EXPECT_NEAR(sway->transform().localPosition().x, sway->def.x, 1e-3f);
}

TEST_F(ShootingTest, StandingStillTheWeaponBobsSlowerAndSmallerThanWalking) {
  Client& solo = Offline("solo");
  auto* sway = Player(solo)->GetComponentInChildren<WalkSway>(true);
  ASSERT_NE(sway, nullptr);
  sway->Step(true, false, 0.02f);
  float before = sway->timer;
  sway->Step(true, false, 0.02f);
  EXPECT_NEAR(sway->timer - before, 0.1f, 1e-5f);
  EXPECT_NEAR(sway->BobbingAmount, 0.03f, 1e-6f);
  sway->Step(true, true, 0.02f);
  before = sway->timer;
  sway->Step(true, true, 0.02f);
  EXPECT_NEAR(sway->timer - before, 0.21f, 1e-5f);
  EXPECT_NEAR(sway->BobbingAmount, 0.1f, 1e-6f);
  // Many walking steps: the bob stays within its amplitude around the midpoint.
  for (int i = 0; i < 500; ++i) {
    sway->Step(true, true, 0.02f);
    EXPECT_LE(std::abs(sway->transform().localPosition().x - sway->midpoint.x), 0.1f + 1e-4f);
    EXPECT_LE(sway->timer, 2 * platform::core::Mathf::PI + 0.21f);
  }
}

}  // namespace
}  // namespace weaponstest
