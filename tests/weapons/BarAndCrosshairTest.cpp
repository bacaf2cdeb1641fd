// The weapon bar (slots added, chosen by clicks, the list opening and
// closing), the crosshair (its kind per weapon, widening on shots and
// springing back, the hit marker) and the fire helper of the touch controls.
#include <algorithm>

#include "platform/ui/OnScreenControl.h"
#include "platform/ui/UISystem.h"
#include "weapons/WeaponsFixture.h"

namespace weaponstest {
namespace {

class BarAndCrosshairTest : public WeaponsTest {
 protected:
  bool Logged(const std::string& text) {
    const auto& lines = log_->Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.text.find(text) != std::string::npos; });
  }
};

TEST_F(BarAndCrosshairTest, SlotsAreAddedOnceAndClickingOneTakesItsWeapon) {
  Client& solo = Offline("solo");
  WeaponSelection* bar = Bar(solo);
  auto* ui = UIController::Instance(*solo.engine);
  std::vector<std::string> raised;
  bar->OnSelectWeapon.Add([&](const std::string& name) { raised.push_back(name); });

  // Already carried, without selection: nothing changes.
  bar->AddWeapon("Pistol", false);
  EXPECT_EQ(bar->weaponSlotElements.size(), 4u);
  EXPECT_TRUE(raised.empty());
  // A new weapon with selection: a slot at the end, in hand, on the main slot.
  bar->AddWeapon("Shotgun", true);
  Frames(1);
  ASSERT_EQ(bar->weaponSlotElements.size(), 5u);
  WeaponSlotEntity* slot = bar->weaponSlotElements.back().get();
  EXPECT_EQ(slot->gameObject().name(), "Shotgun");
  EXPECT_EQ(slot->iconName->text, "Shotgun");
  EXPECT_EQ(slot->icon->sprite, "UI/Weapons/Shotgun");
  EXPECT_EQ(slot->transform().parent(), ui->weaponSlotsRoot.get());
  EXPECT_EQ(raised, std::vector<std::string>{"Shotgun"});
  EXPECT_EQ(InHand(solo)->gameObject().name(), "Shotgun");
  EXPECT_EQ(ui->weaponSlotText->text, "Shotgun");
  EXPECT_EQ(ui->weaponSlotImage->sprite, "UI/Weapons/Shotgun");

  // The main slot opens the list; a click on a slot takes that weapon and closes it.
  ASSERT_TRUE(bar->mainSlotButton->Press());
  EXPECT_TRUE(ui->weaponSlotsRoot->gameObject().activeSelf());
  ASSERT_TRUE(bar->FindSlot("Hands")->GetComponent<platform::ui::Button>()->Press());
  Frames(1);
  EXPECT_EQ(InHand(solo)->gameObject().name(), "Hands");
  EXPECT_FALSE(ui->weaponSlotsRoot->gameObject().activeSelf());
  // Choosing the weapon in hand only closes the list, with no event.
  bar->mainSlotButton->Press();
  raised.clear();
  bar->FindSlot("Hands")->GetComponent<platform::ui::Button>()->Press();
  EXPECT_TRUE(raised.empty());
  EXPECT_FALSE(ui->weaponSlotsRoot->gameObject().activeSelf());

  // A name the catalogue does not have: refused with the error, no slot.
  bar->AddWeapon("Bazooka", true);
  EXPECT_TRUE(Logged("Оружие не найдено Bazooka"));
  EXPECT_EQ(bar->weaponSlotElements.size(), 5u);
  bar->RemoveWeapon("Shotgun");
  EXPECT_EQ(bar->weaponSlotElements.size(), 4u);
  EXPECT_EQ(bar->FindSlot("Shotgun"), nullptr);
  bar->RemoveWeapon("Shotgun");
  EXPECT_TRUE(Logged("Оружие не найдено Shotgun"));
  // A weapon with no first-person copy keeps the one in hand.
  Weapons(solo)->ChangeLocalWeapon("Bazooka");
  EXPECT_TRUE(Logged("Оружие не найдено"));
  EXPECT_EQ(InHand(solo)->gameObject().name(), "Hands");
}

TEST_F(BarAndCrosshairTest, AMouseClickOnTheBarIsNoShot) {
  Client& solo = Offline("solo");
  Select(solo, "Pistol");
  Frames(30);
  auto& input = solo.engine->input();
  // Over the main slot (left of the bottom middle), then over the open view.
  input.MouseMove(platform::core::Vector2(420, 64));
  Frames(1);
  ASSERT_TRUE(solo.engine->Service<platform::ui::UISystem>().IsPointerOverUI(platform::ui::UISystem::kMousePointer));
  HoldFire(solo, true);
  Frames(10);
  HoldFire(solo, false);
  Frames(1);
  EXPECT_EQ(InHand(solo)->ammoInClip, 12);
  input.MouseMove(platform::core::Vector2(640, 500));
  Frames(1);
  HoldFire(solo, true);
  Frames(10);
  HoldFire(solo, false);
  EXPECT_LT(InHand(solo)->ammoInClip, 12);
}

TEST_F(BarAndCrosshairTest, TheCrosshairFollowsTheWeaponWidensOncePerRateAndSpringsBack) {
  Client& solo = Offline("solo");
  ::Crosshair* cross = Cross(solo);
  ASSERT_NE(cross, nullptr);
  ASSERT_EQ(cross->Crosshairs.size(), 2u);
  EXPECT_EQ(cross->currentCross, 0) << "the physics gun is no ammunition weapon";
  Select(solo, "Rifle");
  EXPECT_EQ(cross->currentCross, 1);
  EXPECT_TRUE(cross->Crosshairs[1]->gameObject().activeSelf());
  EXPECT_FALSE(cross->Crosshairs[0]->gameObject().activeSelf());
  Frames(30);
  platform::core::Vector2 rest = cross->InitSizeDelta;
  EXPECT_NEAR(cross->RootContent->sizeDelta.x, rest.x, 0.5f);

  // Firing every frame (0.02 s): the crosshair jumps to its fire size at most once per 0.1 s.
  InHand(solo)->hasAmmo = 500;
  int widened = 0;
  float fireSize = cross->Crosshairs[1]->OnFireScaleAmount;
  for (int i = 0; i < 50; ++i) {
    float before = cross->RootContent->sizeDelta.x;
    cross->OnFire();
    float after = cross->RootContent->sizeDelta.x;
    if (after != before) {
      ++widened;
      EXPECT_FLOAT_EQ(after, fireSize);
    }
    Frames(1);
    EXPECT_LT(cross->RootContent->sizeDelta.x, fireSize) << "shrinking back between shots";
  }
  EXPECT_GE(widened, 8);
  EXPECT_LE(widened, 10);
  Frames(120);
  EXPECT_NEAR(cross->RootContent->sizeDelta.x, rest.x, 0.5f) << "sprung back";

  Select(solo, "Hands");
  EXPECT_EQ(cross->currentCross, 0);
  // A list with a single crosshair refuses id 1.
  cross->Crosshairs.resize(1);
  cross->Change(1);
  EXPECT_TRUE(Logged("the id is more bigger that cross hair list length!"));
  EXPECT_EQ(cross->currentCross, 0);
}

TEST_F(BarAndCrosshairTest, TheHitMarkerFlashesOnADamagingHitAndRestartsOnTheNext) {
  Client& solo = Offline("solo");
  ::Crosshair* cross = Cross(solo);
  EXPECT_FLOAT_EQ(cross->m_HitAlpha->alpha, 0);
  cross->OnHit();
  Frames(1);
  EXPECT_GT(cross->m_HitAlpha->alpha, 0.9f);
  Frames(20);
  float fading = cross->m_HitAlpha->alpha;
  EXPECT_LT(fading, 0.9f);
  EXPECT_GT(cross->HitMarkerRoot->sizeDelta.x, cross->defaultHitSize.x + 1) << "growing toward its end size";
  EXPECT_LE(cross->HitMarkerRoot->sizeDelta.x, cross->IncreaseAmount);
  cross->OnHit();
  EXPECT_FLOAT_EQ(cross->m_HitAlpha->alpha, 1);
  EXPECT_EQ(cross->HitMarkerRoot->sizeDelta, cross->defaultHitSize);
  Frames(80);
  EXPECT_LT(cross->m_HitAlpha->alpha, 0.05f);
}

TEST_F(BarAndCrosshairTest, HoldingFireHandsTheLookToTheFireButtonsPad) {
  Client& solo = Offline("solo");
  auto& e = *solo.engine;
  platform::engine::GameObject& root = e.CreateGameObject("Controls");
  auto& main = e.CreateGameObject("Look").AddComponent<platform::ui::OnScreenTouchpad>();
  auto& fire = e.CreateGameObject("Fire").AddComponent<platform::ui::OnScreenTouchpad>();
  auto& helper = root.AddComponent<TouchpadFireHelper>();
  helper.mainTouchpad.Reset(&main);
  helper.fireTouchpad.Reset(&fire);
  fire.SetEnabled(false);
  HoldFire(solo, true);
  Frames(1);
  EXPECT_FALSE(main.enabled());
  EXPECT_TRUE(fire.enabled());
  HoldFire(solo, false);
  Frames(1);
  EXPECT_TRUE(main.enabled());
  EXPECT_FALSE(fire.enabled());
}

}  // namespace
}  // namespace weaponstest
