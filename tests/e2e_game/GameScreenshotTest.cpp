// The real game program, run with no display: it plays the first map offline
// and draws the player's view offscreen into a screenshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e_game/GameProgram.h"

namespace {

namespace fs = std::filesystem;
using e2egame::Picture;
using e2egame::ReadAll;
using e2egame::RunGame;

class GameScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sandbox-e2e-game-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(GameScreenshotTest, TheFirstMapIsDrawnWithSkyGroundPropsAndTheInterface) {
  fs::path shot = dir_ / "track.png";
  fs::path log = dir_ / "game.log";
  int code = RunGame("--scene Track --data \"" + (dir_ / "data").string() + "\" --screenshot \"" + shot.string() +
                         "\" --frames 40 --size 640x360",
                     log);
  std::string output = ReadAll(log);
  if (output.find("no OpenGL context") != std::string::npos) GTEST_SKIP() << output;
  ASSERT_EQ(code, 0) << output;
  EXPECT_NE(output.find("spawned Crate"), std::string::npos) << output;

  Picture picture;
  int channels = 0;
  picture.pixels = stbi_load(shot.c_str(), &picture.width, &picture.height, &channels, 4);
  ASSERT_NE(picture.pixels, nullptr) << "no screenshot at " << shot;
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 360);

  // Sky above the walls: blue is the strongest channel, and bright.
  for (int x : {400, 500, 600}) {
    const unsigned char* p = picture.At(x, 8);
    EXPECT_GT(p[2], p[0]) << "sky at x=" << x;
    EXPECT_GT(p[2], 150) << "sky at x=" << x;
  }
  // Ground in front of the player: green is the strongest channel.
  for (int x : {100, 320, 540}) {
    const unsigned char* p = picture.At(x, 300);
    EXPECT_GT(p[1], p[0]) << "ground at x=" << x;
    EXPECT_GT(p[1], p[2]) << "ground at x=" << x;
  }
  // The interface's title "SANDBOX" is drawn in yellow inside its bar (top left).
  int yellow = 0;
  for (int y = 8; y < 36; ++y)
    for (int x = 8; x < 158; ++x) {
      const unsigned char* p = picture.At(x, y);
      if (p[0] > 200 && p[1] > 170 && p[2] < 110) ++yellow;
    }
  EXPECT_GT(yellow, 100) << "title pixels";
  // Not a blank frame: many distinct colours.
  int changes = 0;
  for (int y = 0; y < picture.height; y += 7)
    for (int x = 1; x < picture.width; x += 7)
      if (std::abs(picture.At(x, y)[0] - picture.At(x - 1, y)[0]) > 8) ++changes;
  EXPECT_GT(changes, 50);
}

TEST_F(GameScreenshotTest, WithoutADisplayTheGameRunsHeadlessAndQuitsCleanly) {
  fs::path log = dir_ / "game.log";
  int code = RunGame("--data \"" + (dir_ / "data").string() + "\" --frames 50", log);
  std::string output = ReadAll(log);
  ASSERT_EQ(code, 0) << output;
  EXPECT_NE(output.find("headless"), std::string::npos) << output;
  EXPECT_NE(output.find("player spawned"), std::string::npos) << output;
  EXPECT_NE(output.find("quitting cleanly"), std::string::npos) << output;
}

}  // namespace
