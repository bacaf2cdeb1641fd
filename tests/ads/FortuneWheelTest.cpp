// The lobby's fortune wheel: its button shows the panel, the wheel turns half
// a second later along t³(10 + t(6t − 15)) for four seconds, stops after five
// full turns on a multiple of 60 degrees, and the panel closes one second
// after it stopped.
#include <cmath>
#include <set>

#include "ads/AdsManager.h"
#include "lobby/LobbyFixture.h"

namespace lobbytest {
namespace {

TEST(FortuneWheelEase, TheCurveStartsAndEndsAtRestAndIsHalfWayAtHalfTime) {
  EXPECT_FLOAT_EQ(AdsManager::Ease(0), 0);
  EXPECT_FLOAT_EQ(AdsManager::Ease(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(AdsManager::Ease(1), 1);
  float previous = 0;
  for (int i = 1; i <= 100; ++i) {
    float value = AdsManager::Ease(i / 100.f);
    EXPECT_GE(value, previous);
    previous = value;
  }
  // Slow at both ends: the first and last tenths cover under 1 % each.
  EXPECT_LT(AdsManager::Ease(0.1f), 0.01f);
  EXPECT_GT(AdsManager::Ease(0.9f), 0.99f);
}

TEST_F(LobbyTest, TheFortuneWheelSpinsLandsOnASectorEdgeAfterFiveTurnsAndCloses) {
  Client& ann = AddClient("ann");
  auto* wheel = ann.engine->FindObjectOfType<AdsManager>();
  ASSERT_NE(wheel, nullptr);
  ASSERT_TRUE(wheel->panel && wheel->circle);
  EXPECT_FALSE(ann.ui->IsShown("Canvas/FortuneWheel"));
  std::set<float> landings;
  for (int spin = 0; spin < 6; ++spin) {
    SCOPED_TRACE("spin " + std::to_string(spin + 1));
    ASSERT_TRUE(ann.ui->Click("Canvas/MainMenu/Fortune"));
    EXPECT_TRUE(ann.ui->IsShown("Canvas/FortuneWheel"));
    Frames(24);  // 0.48 s
    EXPECT_FALSE(wheel->isStarted);
    ASSERT_TRUE(RunUntil([&] { return wheel->isStarted; }, 3));

    // It turns clockwise along the curve from where it stood (its last stop,
    // within one turn), never back.
    const float from = wheel->startAngle;
    EXPECT_EQ(from, spin == 0 ? 0.f : std::fmod(wheel->wheelAngle(), 360.f));
    const float to = wheel->finalAngle;
    float last = from;
    int frames = 0;
    while (wheel->isStarted && frames < 400) {
      Frames(1);
      ++frames;
      const float t = wheel->currentLerpRotationTime / wheel->rotationTime;
      const float expected = wheel->isStarted ? from + (to - from) * AdsManager::Ease(t) : to;
      EXPECT_NEAR(wheel->wheelAngle(), expected, 1e-3f);
      EXPECT_LE(wheel->wheelAngle(), last + 1e-3f);
      last = wheel->wheelAngle();
    }
    EXPECT_NEAR(frames * 0.02f, 4.f, 0.05f);
    EXPECT_EQ(wheel->wheelAngle(), to);
    // Five full turns and one of the six sectors, ending on a multiple of 60.
    const float turned = -to;
    EXPECT_GE(turned, 5 * 360 + 60);
    EXPECT_LE(turned, 5 * 360 + 360);
    EXPECT_EQ(std::fmod(turned, 60.f), 0.f);
    EXPECT_EQ(wheel->startAngle, std::fmod(to, 360.f));
    landings.insert(wheel->startAngle);

    // The panel closes one second after the stop.
    Frames(48);
    EXPECT_TRUE(ann.ui->IsShown("Canvas/FortuneWheel"));
    Frames(3);
    EXPECT_FALSE(ann.ui->IsShown("Canvas/FortuneWheel"));
  }
  EXPECT_GT(landings.size(), 1u);  // the sector is drawn at random
}

TEST_F(LobbyTest, TheVKeyTurnsTheWheelOnlyWhileItStands) {
  Client& ann = AddClient("ann");
  auto* wheel = ann.engine->FindObjectOfType<AdsManager>();
  ASSERT_NE(wheel, nullptr);
  auto& script = ann.engine->input().Script();
  const int64_t frame = ann.engine->time().frameCount;
  script.Tap(frame + 1, "V");
  Frames(3);
  ASSERT_TRUE(wheel->isStarted);
  const float target = wheel->finalAngle;
  Frames(50);
  script.Tap(ann.engine->time().frameCount + 1, "V");  // while turning: ignored
  Frames(3);
  EXPECT_EQ(wheel->finalAngle, target);
  EXPECT_GT(wheel->currentLerpRotationTime, 1.f);
}

}  // namespace
}  // namespace lobbytest
