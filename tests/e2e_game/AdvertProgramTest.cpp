// The real game program's adverts: the provider chosen by --ads, the
// placeholder advert over a game that starts beneath it, and the lobby's
// fortune wheel, drawn offscreen and read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "GameProgram.h"

namespace {

using e2egame::Picture;
using e2egame::ReadAll;
using e2egame::RunGame;
namespace fs = e2egame::fs;

class AdvertProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sandbox-e2e-adverts-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the game from the lobby with a script of `lines` and `arguments`; the output lands in output_.
  int Run(const std::string& lines, const std::string& arguments) {
    const fs::path script = dir_ / "adverts.script";
    std::ofstream(script) << lines;
    int code = RunGame("--data \"" + (dir_ / "data").string() + "\" --script \"" + script.string() + "\" " + arguments,
                       dir_ / "game.log");
    output_ = ReadAll(dir_ / "game.log");
    return code;
  }
  bool Has(const std::string& line) const { return output_.find("\n" + line + "\n") != std::string::npos; }

  fs::path dir_;
  std::string output_;
};

const char* const kSinglePlayer =
    "0.2 click Canvas/MainMenu/SinglePlayer\n"
    "0.5 click Canvas/SinglePlayer/Play\n"
    "1.5 print scene\n"
    "1.5 print shown [Advert]\n";

TEST_F(AdvertProgramTest, TheProviderSettingDecidesWhetherAGameStartShowsTheAdvert) {
  struct Case {
    const char* provider;
    bool shown;
  } cases[] = {{"local", true}, {"local-skip", true}, {"local-no-fill", false}, {"local-fail-init", false},
               {"none", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    EXPECT_EQ(Run(std::string(kSinglePlayer) + "1.6 quit\n", std::string("--headless --ads ") + c.provider), 0) << output_;
    EXPECT_TRUE(Has("script 1.50: scene = Track")) << output_;  // the game did not wait for the advert
    EXPECT_EQ(Has("script 1.50: shown [Advert] = yes"), c.shown) << output_;
  }
  EXPECT_EQ(Run("0.1 quit\n", "--headless --ads nonsense"), 2);
  EXPECT_NE(output_.find("sandbox: --ads: \"nonsense\" is not local"), std::string::npos) << output_;
}

TEST_F(AdvertProgramTest, TheAdvertClosesWithItsButtonOnceItHasPlayed) {
  EXPECT_EQ(Run(std::string(kSinglePlayer) +
                    "1.5 print shown [Advert]/Panel/Close\n"
                    "3.0 print shown [Advert]/Panel/Close\n"
                    "3.1 click [Advert]/Panel/Close\n"
                    "3.3 print shown [Advert]\n",
                "--headless --touch --ads-close-after 2"),
            0)
      << output_;
  EXPECT_TRUE(Has("script 1.50: shown [Advert]/Panel/Close = no")) << output_;
  EXPECT_TRUE(Has("script 3.00: shown [Advert]/Panel/Close = yes")) << output_;
  EXPECT_NE(output_.find("script 3.30: shown [Advert]: no object"), std::string::npos) << output_;
}

TEST_F(AdvertProgramTest, ThePlaceholderAdvertAndTheWheelAreDrawnOverTheirScreens) {
  const fs::path advert = dir_ / "advert.png";
  ASSERT_EQ(Run(kSinglePlayer, "--frames 100 --screenshot \"" + advert.string() + "\""), 0) << output_;
  Picture shot;
  ASSERT_TRUE(shot.Load(advert));
  ASSERT_EQ(shot.width, 1280);
  // The dark panel covers the map; the word "Advert" is gold at the middle.
  const unsigned char* corner = shot.At(40, 680);
  EXPECT_LT(corner[0] + corner[1] + corner[2], 90);
  int gold = 0;
  for (int x = 420; x < 860; x += 4)
    if (const unsigned char* p = shot.At(x, 270); p[0] > 200 && p[1] > 170 && p[2] < 110) ++gold;
  EXPECT_GT(gold, 10);

  const fs::path wheel = dir_ / "wheel.png";
  ASSERT_EQ(Run("0.2 click Canvas/MainMenu/Fortune\n", "--frames 30 --screenshot \"" + wheel.string() + "\""), 0)
      << output_;
  Picture wheelShot;
  ASSERT_TRUE(wheelShot.Load(wheel));
  // Before it turns, the gold sector stands under the white pointer, above the hub.
  const unsigned char* sector = wheelShot.At(640, 270);
  EXPECT_GT(sector[0], 200);
  EXPECT_GT(sector[1], 170);
  EXPECT_LT(sector[2], 110);
  const unsigned char* pointer = wheelShot.At(640, 196);
  EXPECT_GT(pointer[0] + pointer[1] + pointer[2], 700);
}

}  // namespace
