// The owner's health: the shield absorbing first, immortality, suicide,
// regeneration, death raised once into the ragdoll and the respawn after the
// countdown on the respawn button.
#include <vector>

#include "weapons/WeaponsFixture.h"

namespace weaponstest {
namespace {

class PlayerHealthTest : public WeaponsTest {
 protected:
  void SetUp() override {
    WeaponsTest::SetUp();
    solo_ = &Offline("solo");
    health_ = Health(*solo_);
    ASSERT_NE(health_, nullptr);
    Events(*solo_)->OnHealthChanged.Add([this](float h, float max, float shield) { changes_.push_back({h, max, shield}); });
    Events(*solo_)->OnPlayerDeath.Add([this](Vector3) { ++deaths_; });
  }
  struct Change {
    float health, max, shield;
  };
  Client* solo_ = nullptr;
  PlayerHealth* health_ = nullptr;
  std::vector<Change> changes_;
  int deaths_ = 0;
};

TEST_F(PlayerHealthTest, TheShieldTakesTheHitFirstAndPassesOnWhatItCannotHold) {
  struct Case {
    float shield, damage, healthAfter, shieldAfter;
  };
  const Case cases[] = {
      {50, 30, 100, 20},   // the shield holds it all
      {20, 50, 70, 0},     // the rest goes through
      {0, 25, 75, 0},      // no shield
      {150, 10, 100, 100}, // a shield above 100 is cut to 100 by the next hit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shield);
    health_->CurrentHealth = 100;
    health_->CurrentShield = c.shield;
    changes_.clear();
    health_->TakeDamage(c.damage);
    EXPECT_FLOAT_EQ(health_->CurrentHealth, c.healthAfter);
    EXPECT_FLOAT_EQ(health_->CurrentShield, c.shieldAfter);
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_FLOAT_EQ(changes_[0].health, c.healthAfter);
    EXPECT_FLOAT_EQ(changes_[0].max, 100);
    EXPECT_FLOAT_EQ(changes_[0].shield, c.shieldAfter);
  }
  // SetShield adds up to maxShield, Heal up to maxHealth.
  health_->CurrentShield = 0;
  health_->SetShield(60);
  health_->SetShield(60);
  EXPECT_FLOAT_EQ(health_->CurrentShield, 100);
  health_->CurrentHealth = 50;
  health_->Heal(30);
  health_->Heal(30);
  EXPECT_FLOAT_EQ(health_->CurrentHealth, 100);
}

TEST_F(PlayerHealthTest, SuicideTakesTheWholeHealthUnderTheSameRules) {
  auto suicide = [&] {
    solo_->engine->input().KeyDown(platform::engine::KeyCode::K);
    Frames(1);
    solo_->engine->input().KeyUp(platform::engine::KeyCode::K);
    Frames(1);
  };
  // A shield of 40 saves the player.
  health_->CurrentShield = 40;
  suicide();
  EXPECT_FLOAT_EQ(health_->CurrentHealth, 40);
  EXPECT_FLOAT_EQ(health_->CurrentShield, 0);
  EXPECT_EQ(deaths_, 0);
  // Immortal, nothing happens.
  health_->StartImmortalityTimer(30);
  Frames(1);
  suicide();
  EXPECT_FLOAT_EQ(health_->CurrentHealth, 40);
  EXPECT_EQ(deaths_, 0);
}

TEST_F(PlayerHealthTest, ImmortalityIgnoresDamageForItsTimeAndShowsItsCountdown) {
  auto* ui = UIController::Instance(*solo_->engine);
  health_->StartImmortalityTimer(2);
  Frames(1);
  EXPECT_TRUE(health_->Immortality());
  EXPECT_TRUE(ui->immortalityFX->activeSelf());
  EXPECT_EQ(ui->immortalTimerText->text, "00:01");
  health_->TakeDamage(500);
  EXPECT_FLOAT_EQ(health_->CurrentHealth, 100);
  Frames(110);
  EXPECT_FALSE(health_->Immortality());
  EXPECT_FALSE(ui->immortalityFX->activeSelf());
  health_->TakeDamage(10);
  EXPECT_FLOAT_EQ(health_->CurrentHealth, 90);
  ui->UpdateImmortalTimer(65);
  EXPECT_EQ(ui->immortalTimerText->text, "01:05");
}

TEST_F(PlayerHealthTest, HealthComesBackOnePointEveryHalfSecondFromTenSecondsAfterTheLastDamage) {
  health_->TakeDamage(10);
  Frames(250);  // 5 s
  health_->TakeDamage(10);  // restarts the wait
  Frames(495);  // 9.9 s
  EXPECT_FLOAT_EQ(health_->CurrentHealth, 80);
  Frames(30);   // 10.5 s: the first point
  EXPECT_FLOAT_EQ(health_->CurrentHealth, 81);
  Frames(250);  // 5 s more: ten more points
  EXPECT_FLOAT_EQ(health_->CurrentHealth, 91);
  Frames(500);
  EXPECT_FLOAT_EQ(health_->CurrentHealth, 100) << "never above the maximum";
}

TEST_F(PlayerHealthTest, DeathIsRaisedOnceIntoTheRagdollAndNotAgainOnTheNextHit) {
  health_->TakeDamage(120);
  Frames(1);
  EXPECT_EQ(deaths_, 1);
  EXPECT_TRUE(Player(*solo_)->Death);
  EXPECT_EQ(Events(*solo_)->PlayerView.Get(), ::PlayerView::Ragdoll);
  // A second lethal hit on the dead player: health keeps falling, no second death.
  health_->TakeDamage(50);
  EXPECT_FLOAT_EQ(health_->CurrentHealth, -70);
  EXPECT_EQ(deaths_, 1);
  // No regeneration while dead.
  Frames(700);
  EXPECT_FLOAT_EQ(health_->CurrentHealth, -70);
}

TEST_F(PlayerHealthTest, TheRespawnCountdownShowsEverySecondAndThenRespawnsWithFullHealth) {
  auto* ui = UIController::Instance(*solo_->engine);
  health_->CurrentShield = 30;
  health_->TakeDamage(200);
  Frames(1);
  ASSERT_TRUE(ui->respawnButton->gameObject().activeSelf());
  std::vector<std::string> labels;
  for (int i = 0; i < 330; ++i) {
    if (labels.empty() || labels.back() != ui->respawnText->text) labels.push_back(ui->respawnText->text);
    if (i < 240) {
      EXPECT_FALSE(ui->respawnButton->interactable) << i;
    }
    Frames(1);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Respawn(5)", "Respawn(4)", "Respawn(3)", "Respawn(2)", "Respawn(1)", "Respawn"}));
  EXPECT_TRUE(ui->respawnButton->interactable);
  ASSERT_TRUE(ui->respawnButton->Press());
  Frames(2);
  EXPECT_FLOAT_EQ(health_->CurrentHealth, 100);
  EXPECT_FLOAT_EQ(health_->CurrentShield, 0) << "the shield keeps what the hit left";
  EXPECT_FALSE(Player(*solo_)->Death);
  EXPECT_FALSE(ui->respawnButton->gameObject().activeSelf());
}

}  // namespace
}  // namespace weaponstest
