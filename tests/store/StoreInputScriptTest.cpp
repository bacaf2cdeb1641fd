// The game program itself, headless, played by an input script: with
// `--touch` a finger opens the inventory and picks a skin, the mouse picks a
// beam colour, and the choices are in the preferences file the next game reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "e2e_game/GameProgram.h"
#include "levels/SaveLoadExtensions.h"

namespace {

namespace fs = std::filesystem;

// Runs the game headless on `data` with the script's lines; its output.
std::string Play(const fs::path& dir, const std::string& flags, const std::string& script) {
  std::ofstream(dir / "store.script") << script;
  const int code = e2egame::RunGame(flags + " --headless --data \"" + (dir / "data").string() + "\" --script \"" +
                                        (dir / "store.script").string() + "\"",
                                    dir / "log.txt");
  const std::string log = e2egame::ReadAll(dir / "log.txt");
  EXPECT_EQ(code, 0) << log;
  return log;
}

bool Says(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

TEST(StoreInputScript, AFingerAndTheMouseChooseASkinAndAColourInTheInventory) {
  const fs::path dir = fs::temp_directory_path() / ("sandbox-store-script-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  // What a player owns offline: a skin and a colour beside the free ones.
  levels::InventoryList owned;
  for (const char* id : {"Robot", "Red"}) {
    platform::backend::ItemInstance item;
    item.ItemId = id;
    owned.push_back(item);
  }
  levels::SaveLoadExtensions("unused").Save(owned, "OfflineItems", (dir / "data").string() + "/");

  // Pixels from the bottom left of the 1280x720 screen: the main menu's
  // Inventory button, then the first two cards of the inventory's grid
  // (Robot, Red, then the free Prisoner and Blue).
  std::string log = Play(dir, "--touch",
                         "0.2 touch 332 212 down\n"
                         "0.3 touch 332 212 up\n"
                         "0.5 print shown Canvas/Store/InventoryPage\n"
                         "0.6 touch 109 452 down\n"
                         "0.7 touch 109 452 up\n"
                         "0.9 print shown Canvas/Store/InventoryPage/Scroll/Items/Robot/Bought\n");
  EXPECT_TRUE(Says(log, "shown Canvas/Store/InventoryPage = yes")) << log;
  EXPECT_TRUE(Says(log, "Items/Robot/Bought = yes")) << log;

  log = Play(dir, "",
             "0.2 mouse 332 212\n"
             "0.25 button Mouse0 down\n"
             "0.3 button Mouse0 up\n"
             "0.5 mouse 269 452\n"
             "0.55 button Mouse0 down\n"
             "0.6 button Mouse0 up\n"
             "0.8 print shown Canvas/Store/InventoryPage/Scroll/Items/Red/Bought\n"
             "0.8 print shown Canvas/Store/InventoryPage/Scroll/Items/Blue/Bought\n"
             "0.8 print shown Canvas/Store/InventoryPage/Scroll/Items/Robot/Bought\n");
  EXPECT_TRUE(Says(log, "Items/Red/Bought = yes")) << log;
  EXPECT_TRUE(Says(log, "Items/Blue/Bought = no")) << log;
  // The skin chosen in the first run is still the chosen one.
  EXPECT_TRUE(Says(log, "Items/Robot/Bought = yes")) << log;

  const std::string prefs = e2egame::ReadAll(dir / "data" / "prefs.json");
  EXPECT_TRUE(Says(prefs, "\"Skin\": \"Robot\"")) << prefs;
  EXPECT_TRUE(Says(prefs, "\"PhysicGunColor\": \"Red\"")) << prefs;
  fs::remove_all(dir);
}

}  // namespace
