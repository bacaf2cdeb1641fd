// Idle detection on the in-game interface, with the game time moved forward
// by hand: the warning at 570 s of idleness, the exit at 600 s, and what
// counts as input.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "engine/EngineFixture.h"
#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Input.h"
#include "platform/net/NetworkClient.h"
#include "platform/ui/Button.h"
#include "social/AFKDetector.h"
#include "ui/UIController.h"

namespace {

using platform::engine::KeyCode;
using platform::engine::RuntimePlatform;

class AFKDetectorTest : public EngineTest {
 protected:
  std::filesystem::path AssetsDir() const override { return SANDBOX_ASSETS_DIR; }

  // The game's interface in an offline game scene on `platform`.
  void Start(RuntimePlatform platform = RuntimePlatform::LinuxPlayer) {
    platform::engine::EngineOptions options;
    options.name = "idle";
    options.assetsDir = SANDBOX_ASSETS_DIR;
    options.application.persistentDataPath = dataDir_ / "idle";
    options.application.platform = platform;
    options.randomSeed = 7;
    options.logToStderr = false;
    engine_ = std::make_unique<platform::engine::Engine>(options);
    engine_->log().AddSink(log_);
    engine_->Service<platform::net::NetworkClient>().SetOfflineMode(true);
    ASSERT_TRUE(engine_->LoadScene("Track"));
    Frames(1);
    ASSERT_NE(engine_->Instantiate("GameCanvas", {}, {}), nullptr);
    Frames(1);
    detector_ = engine_->FindObjectOfType<AFKDetector>();
    ASSERT_NE(detector_, nullptr);
  }
  // Idle for `seconds` more of game time, then one frame.
  void Idle(double seconds) {
    engine_->time().time += seconds;
    Frames(1);
  }
  bool WarningShown() const { return detector_->panel->activeInHierarchy(); }
  size_t LeaveLines() const {
    auto lines = log_->Lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.text == "leave"; }));
  }
  void Press(KeyCode key) {
    engine_->input().KeyDown(key);
    Frames(1);
    engine_->input().KeyUp(key);
    Frames(1);
  }

  AFKDetector* detector_ = nullptr;
};

TEST_F(AFKDetectorTest, AfterTheWarningLeadTheWindowCountsDownAndOnlyItsButtonKeepsThePlayer) {
  Start();
  Idle(560);
  EXPECT_FALSE(WarningShown());
  EXPECT_TRUE(detector_->Watching);
  Idle(11);  // 571 s
  ASSERT_TRUE(WarningShown());
  EXPECT_EQ(detector_->timer->text, "29");
  // The window lies inside the interface's area.
  const auto area = detector_->mainRect->rect();
  const auto position = detector_->panelRect->localPosition();
  const auto window = detector_->panelRect->rect();
  EXPECT_GE(position.x + window.xMin(), area.xMin() - 0.01f);
  EXPECT_LE(position.y + window.yMax(), area.yMax() + 0.01f);

  // Keys do not close it.
  Press(KeyCode::W);
  EXPECT_TRUE(WarningShown());
  Idle(5);
  EXPECT_EQ(detector_->timer->text, "24");

  ASSERT_TRUE(detector_->imHereButton->Press());
  Frames(1);
  EXPECT_FALSE(WarningShown());
  EXPECT_FALSE(detector_->Watching);
  Idle(569);
  EXPECT_FALSE(WarningShown()) << "the button starts the idle time again";
  EXPECT_EQ(LeaveLines(), 0u);
}

TEST_F(AFKDetectorTest, InputBeforeTheWarningStartsTheIdleTimeAgain) {
  Start();
  Idle(500);
  Press(KeyCode::Space);
  EXPECT_FALSE(detector_->Watching);
  Idle(560);
  EXPECT_FALSE(WarningShown());
  engine_->input().MouseButton(0, true);
  Frames(1);
  engine_->input().MouseButton(0, false);
  Idle(565);
  EXPECT_FALSE(WarningShown()) << "a mouse button is input too";
  Idle(10);
  EXPECT_TRUE(WarningShown());
}

TEST_F(AFKDetectorTest, APlayerIdleForTheWholeLimitIsSentToTheLobbyOnce) {
  Start();
  Idle(580);
  ASSERT_TRUE(WarningShown());
  // Offline the lobby loads at once and takes the interface, the detector with
  // it, away: read it through a handle that knows when it is gone.
  platform::engine::Ref<AFKDetector> detector(detector_);
  Idle(21);  // 601 s
  EXPECT_EQ(LeaveLines(), 1u);
  if (detector) EXPECT_TRUE(detector->Leaving);
  Frames(3);
  EXPECT_EQ(engine_->activeSceneName(), "Lobby");
  EXPECT_EQ(LeaveLines(), 1u);
}

TEST_F(AFKDetectorTest, OnAndroidOneFingerIsNoInputButTwoAre) {
  Start(RuntimePlatform::Android);
  Idle(300);
  engine_->input().TouchDown(0, {100, 100});
  Idle(271);  // 571 s with one finger resting on the screen
  EXPECT_TRUE(WarningShown());
  ASSERT_TRUE(detector_->imHereButton->Press());
  Frames(1);

  Idle(500);
  engine_->input().TouchDown(1, {300, 100});
  Frames(1);
  engine_->input().TouchUp(1, {300, 100});
  engine_->input().TouchUp(0, {100, 100});
  Idle(560);
  EXPECT_FALSE(WarningShown()) << "two fingers were input";
  EXPECT_FALSE(engine_->input().anyKey());
}

}  // namespace
