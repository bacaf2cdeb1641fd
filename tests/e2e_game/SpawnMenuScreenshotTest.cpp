// The spawn menu in the real game program: opened over the game with the
// pictures of the props, spawning with a click, and the same with taps.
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

class SpawnMenuScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sandbox-e2e-spawnmenu-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Script(const char* name) const { return std::string("\"") + SANDBOX_TEST_DATA_DIR + "/" + name + "\""; }
  fs::path dir_;
};

TEST_F(SpawnMenuScreenshotTest, QOpensTheMenuWithThePicturesOfThePropsAndAClickSpawnsOne) {
  fs::path shot = dir_ / "menu.png";
  fs::path log = dir_ / "game.log";
  int code = RunGame("--scene Track --data \"" + (dir_ / "data").string() + "\" --script " + Script("spawnmenu.script") +
                         " --screenshot \"" + shot.string() + "\" --frames 40",
                     log);
  std::string output = ReadAll(log);
  if (output.find("no OpenGL context") != std::string::npos) GTEST_SKIP() << output;
  ASSERT_EQ(code, 0) << output;
  EXPECT_NE(output.find("shown GameCanvas(Clone)/SpawnMenu/Window = yes"), std::string::npos) << output;
  EXPECT_NE(output.find("script 0.40: prop-count = 6"), std::string::npos) << output;
  EXPECT_NE(output.find("script 0.60: prop-count = 7"), std::string::npos) << output;

  Picture picture;
  ASSERT_TRUE(picture.Load(shot)) << "no screenshot at " << shot;
  ASSERT_EQ(picture.width, 1280);
  ASSERT_EQ(picture.height, 720);
  // The window covers the game: its empty lower part is dark.
  for (int x : {400, 800, 1100}) {
    const unsigned char* p = picture.At(x, 620);
    EXPECT_LT(p[0] + p[1] + p[2], 200) << "window at x=" << x;
  }
  // The third button of the first sub-category is the crate: its picture is wood brown.
  int brown = 0;
  for (int y = 130; y < 236; ++y)
    for (int x = 596; x < 704; ++x) {
      const unsigned char* p = picture.At(x, y);
      if (p[0] > 110 && p[0] > p[1] + 20 && p[1] > p[2] + 10) ++brown;
    }
  EXPECT_GT(brown, 2000) << "the crate's picture";
  // Every button of the row shows a picture, not a flat tile: many colour changes along the row.
  int changes = 0;
  for (int x = 330; x < 1110; ++x)
    if (std::abs(picture.At(x, 200)[0] - picture.At(x - 1, 200)[0]) > 12) ++changes;
  EXPECT_GT(changes, 12);
}

TEST_F(SpawnMenuScreenshotTest, WithTouchATapOpensTheMenuSpawnsAPropAndTheXClosesIt) {
  fs::path log = dir_ / "game.log";
  int code = RunGame("--scene Track --headless --touch --data \"" + (dir_ / "data").string() + "\" --script " +
                         Script("spawnmenu-touch.script"),
                     log);
  std::string output = ReadAll(log);
  ASSERT_EQ(code, 0) << output;
  EXPECT_NE(output.find("script 0.30: shown GameCanvas(Clone)/SpawnMenu/Window = yes"), std::string::npos) << output;
  EXPECT_NE(output.find("script 0.40: prop-count = 6"), std::string::npos) << output;
  EXPECT_NE(output.find("script 0.70: prop-count = 7"), std::string::npos) << output;
  EXPECT_NE(output.find("script 1.00: shown GameCanvas(Clone)/SpawnMenu/Window = no"), std::string::npos) << output;
}

}  // namespace
