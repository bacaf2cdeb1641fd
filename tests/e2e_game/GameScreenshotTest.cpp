// The real game program, run with no display: it plays the first map offline
// and draws the player's view offscreen into a screenshot.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Picture {
  int width = 0, height = 0;
  unsigned char* pixels = nullptr;
  ~Picture() { stbi_image_free(pixels); }
  const unsigned char* At(int x, int y) const { return pixels + (static_cast<size_t>(y) * width + x) * 4; }
};

// Runs the game and returns its exit code; the output goes to `logFile`.
int RunGame(const std::string& arguments, const fs::path& logFile) {
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY \"" SANDBOX_GAME_PROGRAM "\" --assets \"" SANDBOX_ASSETS_DIR
                        "\" " + arguments + " > \"" + logFile.string() + "\" 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const fs::path& file) {
  std::string text;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

class GameScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sandbox-e2e-game-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Plays the first map for 40 frames at 640x360 and loads the last frame
  // into `picture`, the game's output into `output`. Skips the test where
  // there is no OpenGL.
  void Screenshot(Picture& picture, std::string& output) {
    fs::path shot = dir_ / "shot.png";
    fs::path log = dir_ / "game.log";
    int code = RunGame("--scene Track --data \"" + (dir_ / "data").string() + "\" --screenshot \"" + shot.string() +
                           "\" --frames 40 --size 640x360",
                       log);
    output = ReadAll(log);
    if (output.find("no OpenGL context") != std::string::npos) GTEST_SKIP() << output;
    EXPECT_EQ(code, 0) << output;
    int channels = 0;
    picture.pixels = stbi_load(shot.c_str(), &picture.width, &picture.height, &channels, 4);
    EXPECT_NE(picture.pixels, nullptr) << "no screenshot at " << shot;
  }
  fs::path dir_;
};

TEST_F(GameScreenshotTest, TheFirstMapIsDrawnWithSkyGroundPropsAndTheInterface) {
  Picture picture;
  std::string output;
  Screenshot(picture, output);
  if (IsSkipped() || !picture.pixels) return;
  EXPECT_NE(output.find("spawned Crate"), std::string::npos) << output;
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

// The share of the pixels of a box (x0..x1, y0..y1, from the top left) that pass `test`.
template <class Test>
float Share(const Picture& picture, int x0, int x1, int y0, int y1, Test test) {
  int hits = 0, all = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++all)
      if (test(picture.At(x, y))) ++hits;
  return all ? static_cast<float>(hits) / all : 0.f;
}

// The first skin's orange clothes (not the brown of the crates) and its skin
// tone, lit or in shadow: the arms raised to hold a weapon shade the head, and
// the spawn point, and so the sun behind or before the player, varies.
bool Clothes(const unsigned char* p) { return p[0] > 60 && p[0] > 1.7f * p[1] && p[0] > 3.f * p[2]; }
bool SkinTone(const unsigned char* p) { return p[0] > 80 && p[0] > 1.2f * p[2] && p[0] >= 0.95f * p[1]; }

// "ChangeView" (V) puts the camera behind the player's shoulder: the body
// stands on the map in front of it, where the first-person view, inside the
// body, shows only the ground.
TEST_F(GameScreenshotTest, TheThirdPersonViewShowsThePlayerStandingOnTheMap) {
  fs::path script = dir_ / "third.script";
  std::ofstream(script) << "0.1 button ChangeView down\n0.2 button ChangeView up\n"
                           "0.3 axis Mouse Y 1\n0.5 axis Mouse Y 0\n";
  struct Shot {
    bool third;
    fs::path file;
    Picture picture;
  } shots[] = {{true, dir_ / "third.png", {}}, {false, dir_ / "first.png", {}}};
  for (Shot& shot : shots) {
    fs::path log = dir_ / "game.log";
    std::string run = "--scene Track --data \"" + (dir_ / "data").string() + "\" --screenshot \"" + shot.file.string() +
                      "\" --frames 40 --size 640x360";
    if (shot.third) run += " --script \"" + script.string() + "\"";
    int code = RunGame(run, log);
    std::string output = ReadAll(log);
    if (output.find("no OpenGL context") != std::string::npos) GTEST_SKIP() << output;
    ASSERT_EQ(code, 0) << output;
    int channels = 0;
    shot.picture.pixels = stbi_load(shot.file.c_str(), &shot.picture.width, &shot.picture.height, &channels, 4);
    ASSERT_NE(shot.picture.pixels, nullptr) << "no screenshot at " << shot.file;
    ASSERT_EQ(shot.picture.width, 640);
  }
  const Picture& third = shots[0].picture;
  const Picture& first = shots[1].picture;
  // The back, the legs and the head, a little left of the centre (the camera
  // is over the right shoulder); clear ground beside the body.
  EXPECT_GT(Share(third, 255, 290, 215, 290, Clothes), 0.8f) << "back";
  EXPECT_GT(Share(third, 258, 288, 295, 320, Clothes), 0.3f) << "legs";
  EXPECT_GT(Share(third, 262, 276, 192, 206, SkinTone), 0.6f) << "head";
  EXPECT_LT(Share(third, 330, 400, 240, 330, Clothes), 0.01f) << "beside the body";
  // Feet on the ground: the ground is just below them.
  EXPECT_LT(Share(third, 240, 310, 340, 355, Clothes), 0.01f) << "below the feet";
  // First person: the camera is inside the body, which the owner does not see;
  // only the arms holding the weapon come in from the bottom right.
  EXPECT_LT(Share(first, 240, 330, 220, 360, Clothes), 0.01f) << "first person";
  EXPECT_GT(Share(first, 430, 490, 315, 345, SkinTone), 0.2f) << "the right hand on the grip";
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

TEST_F(GameScreenshotTest, TheFirstPersonViewShowsTheWeaponInHandTheCrosshairAndTheWeaponBar) {
  Picture picture;
  std::string output;
  Screenshot(picture, output);
  if (IsSkipped() || !picture.pixels) return;
  auto count = [&](int x0, int y0, int x1, int y1, auto&& match) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (match(picture.At(x, y))) ++n;
    return n;
  };
  // The physics gun, in hand from the start, is drawn in orange plastic below
  // and right of the middle of the view.
  auto orange = [](const unsigned char* p) { return p[0] > 190 && p[1] > 70 && p[1] < 160 && p[2] < 60 && p[0] - p[1] > 70; };
  EXPECT_GT(count(340, 200, 640, 360, orange), 1500) << "weapon pixels";
  EXPECT_LT(count(0, 0, 320, 180, orange), 50) << "nothing orange in the upper left";
  // The weapon bar's main slot, left of the bottom middle, shows its icon.
  EXPECT_GT(count(186, 304, 234, 352, orange), 20) << "icon pixels";
  // The crosshair is white in the middle.
  auto white = [](const unsigned char* p) { return p[0] > 170 && p[1] > 170 && p[2] > 170; };
  EXPECT_GT(count(306, 166, 334, 194, white), 2) << "crosshair pixels";
}

}  // namespace

// The driver's view: E at the parked car seats the player as its driver, the
// chase camera shows the car from behind and the dashboard sits at the bottom.
TEST_F(GameScreenshotTest, TheDriverSeesTheCarFromBehindWithTheDashboard) {
  fs::path shot = dir_ / "drive.png";
  fs::path log = dir_ / "game.log";
  int code = RunGame("--scene Track --data \"" + (dir_ / "data").string() + "\" --vehicle SmallCar --script \"" SANDBOX_TEST_DATA_DIR
                         "/drive.script\" --screenshot \"" + shot.string() + "\" --frames 200 --size 640x360",
                     log);
  std::string output = ReadAll(log);
  if (output.find("no OpenGL context") != std::string::npos) GTEST_SKIP() << output;
  ASSERT_EQ(code, 0) << output;
  EXPECT_NE(output.find("vehicle = SmallCar"), std::string::npos) << output;
  EXPECT_NE(output.find("player.view = Vehicle"), std::string::npos) << output;
  EXPECT_NE(output.find("shown CarDashboard(Clone)/Gauges = yes"), std::string::npos) << output;

  Picture picture;
  int channels = 0;
  picture.pixels = stbi_load(shot.c_str(), &picture.width, &picture.height, &channels, 4);
  ASSERT_NE(picture.pixels, nullptr) << "no screenshot at " << shot;
  ASSERT_EQ(picture.width, 640);

  // The red car ahead of the camera, in the middle of the picture.
  int red = 0;
  for (int y = 120; y < 260; y += 4)
    for (int x = 220; x < 420; x += 4) {
      const unsigned char* p = picture.At(x, y);
      if (p[0] > p[1] + 60 && p[0] > p[2] + 60) ++red;
    }
  EXPECT_GT(red, 30) << "red car pixels in the middle";
  // The dashboard's two dark dials at the bottom, left and right of the gear.
  for (int x : {255, 385}) {
    const unsigned char* p = picture.At(x, 335);
    EXPECT_LT(p[0], 80) << "dial at x=" << x;
    EXPECT_GE(p[2], p[0]) << "dial at x=" << x;
  }
  // The gear in yellow between them.
  int yellow = 0;
  for (int y = 285; y < 320; ++y)
    for (int x = 300; x < 340; ++x) {
      const unsigned char* p = picture.At(x, y);
      if (p[0] > 180 && p[1] > 150 && p[2] < 110) ++yellow;
    }
  EXPECT_GT(yellow, 10) << "the gear digit";
}
