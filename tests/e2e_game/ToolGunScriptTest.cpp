// The real game program, headless, driven by a script: a tool chosen in the
// spawn menu, the view lowered, a click places the device, and the tool gun's
// information text follows the prop the view rests on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "GameProgram.h"

namespace {

using e2egame::fs::path;

TEST(ToolGunScript, TheToolChosenInTheMenuPlacesItsDeviceWhereTheViewRestsAndTheInfoTextShowsIt) {
  path dir = e2egame::fs::temp_directory_path() / ("sandbox-e2e-toolgun-" + std::to_string(::getpid()));
  e2egame::fs::remove_all(dir);
  e2egame::fs::create_directories(dir);
  path log = dir / "game.log";
  int status = e2egame::RunGame("--data \"" + (dir / "data").string() + "\" --headless --scene Track --script \"" +
                                    (path(SANDBOX_TEST_DATA_DIR) / "toolgun.script").string() + "\"",
                                log);
  std::string output = e2egame::ReadAll(log);
  e2egame::fs::remove_all(dir);
  ASSERT_EQ(status, 0) << output;
  for (const char* line : {"script 0.50: text GameCanvas(Clone)/WeaponBar/MainSlot/Name = ToolBaton\n",
                           "script 0.50: text ToolBatonInfo(Clone)/Mode/Label =  Mode: Button \n",
                           "script 0.70: prop-count = 6\n", "script 1.20: text ToolBatonInfo(Clone)/Info = \n",
                           "script 1.60: prop-count = 7\n", "script 1.70: text ToolBatonInfo(Clone)/Info = Name: Button\n"})
    EXPECT_NE(output.find(line), std::string::npos) << "missing: " << line << output;
}

}  // namespace
