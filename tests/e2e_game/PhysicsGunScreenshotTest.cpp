// The physics gun in the real game program: the beam drawn on screen while a
// crate is held, and carrying, turning, pushing and freezing with the mouse
// and keys and with the on-screen buttons.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e_game/GameProgram.h"

namespace {

namespace fs = std::filesystem;
using e2egame::Picture;
using e2egame::ReadAll;
using e2egame::RunGame;

class PhysicsGunScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sandbox-e2e-physgun-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Script(const std::string& name) const { return "\"" SANDBOX_TEST_DATA_DIR "/" + name + "\""; }
  // Runs the script; with `shot` the last frame is written there. Returns the output.
  std::string Play(const std::string& script, const std::string& extra, int& code) {
    fs::path log = dir_ / (script + ".log");
    code = RunGame("--scene Track --data \"" + (dir_ / "data").string() + "\" --script " + Script(script) + " " + extra,
                   log);
    return ReadAll(log);
  }
  // Pixels of the beam's blue in the picture.
  static int BeamPixels(const Picture& p) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const unsigned char* c = p.At(x, y);
        if (c[2] > 200 && c[1] > 140 && c[0] < 140) ++n;
      }
    return n;
  }
  fs::path dir_;
};

TEST_F(PhysicsGunScreenshotTest, TheBeamIsDrawnFromTheGunToTheHeldCrate) {
  int code = 0;
  Picture with, without;
  std::string output = Play("physgun-beam.script", "--screenshot \"" + (dir_ / "beam.png").string() + "\" --frames 110", code);
  if (output.find("no OpenGL context") != std::string::npos) GTEST_SKIP() << output;
  ASSERT_EQ(code, 0) << output;
  EXPECT_NE(output.find("shown NetPlayer(Clone)/PhysicsGunBeam = yes"), std::string::npos) << output;
  ASSERT_TRUE(with.Load(dir_ / "beam.png"));
  output = Play("physgun-nobeam.script", "--screenshot \"" + (dir_ / "none.png").string() + "\" --frames 110", code);
  ASSERT_EQ(code, 0) << output;
  ASSERT_TRUE(without.Load(dir_ / "none.png"));
  EXPECT_GT(BeamPixels(with), BeamPixels(without) + 100) << BeamPixels(with) << " vs " << BeamPixels(without);
}

TEST_F(PhysicsGunScreenshotTest, CarryTurnPushAndFreezeWithTheMouseAndWithTheOnScreenButtons) {
  for (const char* run : {"physgun.script", "physgun-touch.script"}) {
    int code = 0;
    std::string touch = std::string(run) == "physgun-touch.script" ? "--headless --touch" : "--headless";
    std::string output = Play(run, touch, code);
    ASSERT_EQ(code, 0) << output;
    EXPECT_NE(output.find("1.50: shown NetPlayer(Clone)/PhysicsGunBeam = yes"), std::string::npos) << output;
    // Frozen: the beam is gone.
    EXPECT_NE(output.find(": shown NetPlayer(Clone)/PhysicsGunBeam = no"), std::string::npos) << output;
  }
}

}  // namespace
