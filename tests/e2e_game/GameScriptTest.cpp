// The real game program driven headless by a timed input script: touches and
// clicks reach its on-screen controls, and the script's prints come out as
// lines a test or a bot can read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class GameScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sandbox-e2e-script-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `sandbox --headless --script FILE` (plus `arguments`); the output
  // lands in output_. Returns the exit code.
  int RunScript(const fs::path& script, const std::string& arguments = "") {
    const fs::path log = dir_ / "game.log";
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY \"" SANDBOX_GAME_PROGRAM "\" --assets \"" SANDBOX_ASSETS_DIR
                          "\" --data \"" + (dir_ / "data").string() + "\" --headless --scene Track --script \"" + script.string() +
                          "\" " + arguments + " > \"" + log.string() + "\" 2>&1";
    int status = std::system(command.c_str());
    output_ = ReadAll(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path Write(const std::string& name, const std::string& text) {
    fs::path file = dir_ / name;
    std::ofstream(file) << text;
    return file;
  }
  void ExpectLine(const std::string& line) {
    EXPECT_NE(output_.find("\n" + line + "\n"), std::string::npos) << "missing: " << line << "\n" << output_;
  }

  fs::path dir_;
  std::string output_;
};

TEST_F(GameScriptTest, ATouchAndAClickDriveTheOnScreenControlsAndThePrintsComeOutInOrder) {
  ASSERT_EQ(RunScript(fs::path(SANDBOX_TEST_DATA_DIR) / "walk.script", "--touch"), 0) << output_;
  ExpectLine("script 0.00: prop-count = 6");  // the demo's five props and its ball
  ExpectLine("script 0.00: frame = 62");      // the demo's frames before the script: the run is stepped, not timed
  ExpectLine("script 0.50: axis Horizontal = 1");
  ExpectLine("script 1.10: button Jump = held");  // the finger is on the Jump button
  ExpectLine("script 1.54: button Fire3 = down");  // the click on Run, as the game sees it
  ExpectLine("script 2.00: position Wall North = (0.00, 2.00, 30.00)");
  ExpectLine("script 3.00: shown TouchControls(Clone)/Jump = yes");
  ExpectLine("script 3.00: button Jump = released");  // the finger was lifted
  EXPECT_NE(output_.find("script 2.00: player.position = ("), std::string::npos) << output_;
  EXPECT_LT(output_.find("script 0.00: prop-count"), output_.find("script 3.00: button Jump"));
  EXPECT_NE(output_.find("the script quits"), std::string::npos) << output_;
}

TEST_F(GameScriptTest, TapsChooseAWeaponOnTheBarTheFireButtonShootsAndReloadRefillsTheClip) {
  ASSERT_EQ(RunScript(fs::path(SANDBOX_TEST_DATA_DIR) / "weapons.script", "--touch"), 0) << output_;
  ExpectLine("script 0.30: shown GameCanvas(Clone)/WeaponBar/Slots = yes");
  ExpectLine("script 0.70: text GameCanvas(Clone)/WeaponBar/MainSlot/Name = Pistol");
  ExpectLine("script 0.70: shown GameCanvas(Clone)/WeaponBar/Slots = no");
  ExpectLine("script 0.80: text GameCanvas(Clone)/Ammo = 12 | 60");
  // Half a second at five shots a second.
  ExpectLine("script 1.60: text GameCanvas(Clone)/Ammo = 9 | 60");
  ExpectLine("script 3.50: text GameCanvas(Clone)/Ammo = 12 | 57");
}

// Where the script's print at `time` put the player: "script T: player.position = (x, y, z)".
bool PrintedPosition(const std::string& output, const std::string& time, float xyz[3]) {
  std::string key = "script " + time + ": player.position = (";
  size_t at = output.find(key);
  return at != std::string::npos &&
         std::sscanf(output.c_str() + at + key.size(), "%f, %f, %f", &xyz[0], &xyz[1], &xyz[2]) == 3;
}

// On a phone's screen: the joystick walks the player, a swipe on the touchpad
// turns it, and the next walk goes the new way.
TEST_F(GameScriptTest, TheOnScreenJoystickWalksAndTheTouchpadTurnsThePlayer) {
  fs::path script = Write("touch.script",
                          "0 print player.position\n"
                          "0.1 touch 190 190 down\n"
                          "0.2 touch 190 290 move\n"  // the stick pushed fully up: forward
                          "1.2 touch 190 290 up\n"
                          "1.4 print player.position\n"
                          "1.5 touch 900 360 down 1\n"
                          "1.6 touch 1200 360 move 1\n"  // 300 px to the right: 30 degrees
                          "1.7 touch 1200 360 up 1\n"
                          "1.8 touch 190 190 down\n"
                          "1.9 touch 190 290 move\n"
                          "2.9 touch 190 290 up\n"
                          "3.1 print player.position\n");
  ASSERT_EQ(RunScript(script, "--touch"), 0) << output_;
  float start[3], first[3], second[3];
  ASSERT_TRUE(PrintedPosition(output_, "0.00", start)) << output_;
  ASSERT_TRUE(PrintedPosition(output_, "1.40", first)) << output_;
  ASSERT_TRUE(PrintedPosition(output_, "3.10", second)) << output_;
  auto heading = [](const float* a, const float* b) { return std::atan2(b[0] - a[0], b[2] - a[2]) * 57.2958f; };
  auto distance = [](const float* a, const float* b) { return std::hypot(b[0] - a[0], b[2] - a[2]); };
  // A second of the walking speed, 5 m/s, less the start and the stop.
  EXPECT_GT(distance(start, first), 4.f) << output_;
  EXPECT_LT(distance(start, first), 6.f) << output_;
  EXPECT_GT(distance(first, second), 4.f) << output_;
  float turned = heading(first, second) - heading(start, first);
  EXPECT_NEAR(turned, 30, 3) << output_;
}

TEST_F(GameScriptTest, AnUnknownFactAndARefusedClickAreReportedAndFailTheRun) {
  fs::path script = Write("wrong.script",
                          "0 print player.mood\n"
                          "0 click GameCanvas(Clone)/Nothing\n"
                          "0.1 print prop-count\n");
  EXPECT_EQ(RunScript(script), 1) << output_;
  EXPECT_NE(output_.find("script 0.00: player.mood: unknown fact \"player.mood\" (known: "), std::string::npos)
      << output_;
  EXPECT_NE(output_.find("wrong.script:1: unknown fact"), std::string::npos) << output_;
  EXPECT_NE(output_.find("wrong.script:2: the click on \"GameCanvas(Clone)/Nothing\" was refused"), std::string::npos)
      << output_;
  // The script runs on to its end after them.
  ExpectLine("script 0.10: prop-count = 6");
}

TEST_F(GameScriptTest, ABadScriptIsRefusedBeforeTheGameStartsNamingTheFileAndLine) {
  fs::path script = Write("bad.script", "# a walk\n0 axis Vertical 1\n1 walk forward\n");
  EXPECT_EQ(RunScript(script), 2) << output_;
  EXPECT_NE(output_.find("bad.script:3: unknown command \"walk\""), std::string::npos) << output_;
  EXPECT_EQ(output_.find("playing"), std::string::npos) << output_;
}

TEST_F(GameScriptTest, OnATouchScreenTheUseButtonSeatsThePlayerAndTheGasPedalDrivesTheCar) {
  ASSERT_EQ(RunScript(fs::path(SANDBOX_TEST_DATA_DIR) / "drive-touch.script", "--touch --vehicle SmallCar"), 0)
      << output_;
  ExpectLine("script 1.50: vehicle = SmallCar");
  ExpectLine("script 1.50: shown TouchControls(Clone)/Fire = no");  // the pedals took its place
  const size_t at = output_.find("script 3.40: vehicle.speed = ");
  ASSERT_NE(at, std::string::npos) << output_;
  EXPECT_GT(std::stof(output_.substr(at + std::string("script 3.40: vehicle.speed = ").size())), 10.f) << output_;
  ExpectLine("script 4.00: player.state = Stand");
  ExpectLine("script 4.00: shown TouchControls(Clone)/Fire = yes");
}

}  // namespace

namespace {

// The numbers of "(x, y, z)" after `prefix` in `text`; false when absent.
bool ReadPosition(const std::string& text, const std::string& prefix, float out[3]) {
  size_t at = text.find(prefix);
  return at != std::string::npos &&
         std::sscanf(text.c_str() + at + prefix.size(), "(%f, %f, %f)", &out[0], &out[1], &out[2]) == 3;
}

TEST_F(GameScriptTest, AScriptedWalkAroundThePropsEndsWhereTheRouteLeadsInThirdPerson) {
  ASSERT_EQ(RunScript(fs::path(SANDBOX_TEST_DATA_DIR) / "route.script"), 0) << output_;
  float start[3], turn[3], end[3];
  ASSERT_TRUE(ReadPosition(output_, "script 0.00: player.position = ", start)) << output_;
  ASSERT_TRUE(ReadPosition(output_, "script 1.60: player.position = ", turn)) << output_;
  ASSERT_TRUE(ReadPosition(output_, "script 4.50: player.position = ", end)) << output_;
  // 1.5 s to the right at the strafe speed, then 2 s forward at the walking
  // speed (4 and 5 m/s, less the speeding up and the slowing down), at a right
  // angle, on the ground all the way.
  const float right[2] = {turn[0] - start[0], turn[2] - start[2]};
  const float ahead[2] = {end[0] - turn[0], end[2] - turn[2]};
  const float rightLength = std::hypot(right[0], right[1]), aheadLength = std::hypot(ahead[0], ahead[1]);
  EXPECT_GT(rightLength, 5.f) << output_;
  EXPECT_LT(rightLength, 6.5f) << output_;
  EXPECT_GT(aheadLength, 9.f) << output_;
  EXPECT_LT(aheadLength, 10.5f) << output_;
  EXPECT_LT(std::abs(right[0] * ahead[0] + right[1] * ahead[1]) / (rightLength * aheadLength), 0.05f) << output_;
  EXPECT_NEAR(end[1], start[1], 0.05f) << output_;
  ExpectLine("script 4.50: player.view = ThirdPerson");
  ExpectLine("script 4.50: player.state = Stand");
}

}  // namespace
