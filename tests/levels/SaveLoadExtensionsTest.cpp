// Storage paths, save and load to files, and the atomic replacement of a save.
#include "levels/SaveLoadExtensions.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>

#include "TestFiles.h"
#include "levels/LevelFile.h"

namespace levels {
namespace {

namespace fs = std::filesystem;
using platform::core::VariantDict;
using testing::Exact;

class SaveLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            fmt::format("levels-{}-{}", ::testing::UnitTest::GetInstance()->current_test_info()->name(), ::getpid());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Root() const { return root_.string(); }

  static SerializableLevel Level(const std::string& map, int props) {
    SerializableLevel level;
    level.map = map;
    for (int i = 0; i < props; ++i) {
      SerializableProp prop;
      prop.name = "Crate";
      prop.uniqueId = static_cast<float>(i);
      prop.runtimeData = VariantDict{{"signal", i % 2 == 0}};
      level.props.push_back(prop);
    }
    return level;
  }

  static std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
};

TEST_F(SaveLoadTest, StorageAndSaveFolders) {
  EXPECT_EQ(SaveLoadExtensions::StorageDirectoryFor("/data/user/0/app/files", true), "/data/user/0/app/files");
  EXPECT_EQ(SaveLoadExtensions::StorageDirectoryFor("/home/p/.local/share/game", false),
            "/home/p/.local/share/game/Zorbix/");
  SaveLoadExtensions files(Root() + "/Zorbix/");
  EXPECT_EQ(files.PathSaveFolder(), Root() + "/Zorbix//Saves/");
  EXPECT_FALSE(fs::exists(files.PathSaveFolder()));
  EXPECT_EQ(files.SaveLocation(), files.PathSaveFolder());
  EXPECT_TRUE(fs::is_directory(files.PathSaveFolder()));
}

TEST_F(SaveLoadTest, LevelSavedInTheSaveFolderLoadsBack) {
  SaveLoadExtensions files(Root());
  SerializableLevel level = Level("Город", 3);
  EXPECT_FALSE(files.SaveExists("My level"));
  files.Save(level, "My level", "");
  EXPECT_TRUE(fs::is_regular_file(files.PathSaveFolder() + "My level.save"));
  EXPECT_TRUE(files.SaveExists("My level"));
  EXPECT_TRUE(files.SaveExists("My level", files.PathSaveFolder()));
  EXPECT_EQ(Exact(files.Load<SerializableLevel>("My level", "")), Exact(level));
}

TEST_F(SaveLoadTest, OfflineInventoryInAGivenFolder) {
  SaveLoadExtensions files(Root() + "/Zorbix/");
  std::string folder = Root() + "/";  // the persistent data folder with "/" appended
  InventoryList items{{"Medkit", "A1", "Item", 4, 250, "GM", ""}};
  files.Save(items, "OfflineItems", folder);
  EXPECT_TRUE(fs::is_regular_file(Root() + "/OfflineItems.save"));
  EXPECT_TRUE(files.SaveExists("OfflineItems", folder));
  EXPECT_EQ(Exact(files.Load<InventoryList>("OfflineItems", folder)), Exact(items));
  // The save folder was not created for it.
  EXPECT_FALSE(fs::exists(files.PathSaveFolder()));
}

TEST_F(SaveLoadTest, SavingUnderAnExistingNameReplacesTheWholeFile) {
  SaveLoadExtensions files(Root());
  files.Save(Level("Big", 50), "slot", "");
  files.Save(Level("Small", 1), "slot", "");
  SerializableLevel back = files.Load<SerializableLevel>("slot", "");
  EXPECT_EQ(back.map, "Small");
  EXPECT_EQ(back.props.size(), 1u);
  EXPECT_EQ(FilesIn(files.PathSaveFolder()), std::vector<std::string>{"slot.save"});
}

TEST_F(SaveLoadTest, AFailedSaveLeavesThePreviousFileAsItWas) {
  SaveLoadExtensions files(Root());
  files.Save(Level("Good", 2), "slot", "");
  auto before = ReadWholeFile(files.PathSaveFolder() + "slot.save");

  SerializableLevel bad = Level("Bad", 1);
  bad.props[0].runtimeData->Set("pose", platform::core::Vector3(1, 2, 3));
  try {
    files.Save(bad, "slot", "");
    FAIL() << "saved";
  } catch (const SaveLoadError& e) {
    EXPECT_NE(std::string(e.what()).find("runtimeData.pose"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadWholeFile(files.PathSaveFolder() + "slot.save"), before);
  EXPECT_EQ(FilesIn(files.PathSaveFolder()), std::vector<std::string>{"slot.save"});
}

TEST_F(SaveLoadTest, AtomicWriteIntoAMissingFolderFailsWithoutLeavingAnything) {
  std::string target = Root() + "/missing/slot.save";
  EXPECT_THROW(WriteFileAtomically(target, std::vector<uint8_t>{1, 2, 3}), SaveLoadError);
  EXPECT_FALSE(fs::exists(Root() + "/missing"));
  WriteFileAtomically(Root() + "/slot.save", std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ(ReadWholeFile(Root() + "/slot.save"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(FilesIn(Root()), std::vector<std::string>{"slot.save"});
}

TEST_F(SaveLoadTest, LoadFailuresNameTheFileAndTheFault) {
  SaveLoadExtensions files(Root());
  files.SaveLocation();
  auto messageOf = [&](auto load) -> std::string {
    try {
      load();
    } catch (const SaveLoadError& e) {
      return e.what();
    }
    return "(loaded)";
  };
  EXPECT_NE(messageOf([&] { files.Load<SerializableLevel>("absent", ""); }).find("absent.save"), std::string::npos);

  files.Save(InventoryList{}, "items", "");
  std::string wrongType = messageOf([&] { files.Load<SerializableLevel>("items", ""); });
  EXPECT_NE(wrongType.find("items.save: offset"), std::string::npos) << wrongType;
  EXPECT_NE(wrongType.find("not a level"), std::string::npos) << wrongType;

  std::ofstream(files.PathSaveFolder() + "broken.save") << "not a level at all";
  try {
    files.Load<SerializableLevel>("broken", "");
    FAIL() << "loaded";
  } catch (const SaveLoadError& e) {
    EXPECT_EQ(e.offset(), 0u);
  }
}

TEST_F(SaveLoadTest, SaveNamesCannotLeaveTheFolder) {
  SaveLoadExtensions files(Root() + "/store");
  for (const char* key : {"../outside", "a/b", "a\\b", "..", ".", ""}) {
    SCOPED_TRACE(key);
    EXPECT_THROW(files.Save(Level("x", 0), key, ""), SaveLoadError);
    EXPECT_THROW(files.Load<SerializableLevel>(key, ""), SaveLoadError);
    EXPECT_THROW(files.SaveExists(key, ""), SaveLoadError);
  }
  EXPECT_THROW(files.Save(Level("x", 0), std::string("a\0b", 3), ""), SaveLoadError);
  EXPECT_FALSE(fs::exists(Root() + "/outside.save"));
  // Names with dots and non-Latin letters are fine.
  files.Save(Level("x", 0), "уровень v1.2", "");
  EXPECT_TRUE(files.SaveExists("уровень v1.2"));
}

TEST_F(SaveLoadTest, LevelFromLobbyBelongsToEachEngine) {
  SaveLoadExtensions first(Root() + "/a");
  SaveLoadExtensions second(Root() + "/b");
  first.levelFromLobby = Level("Chosen", 1);
  EXPECT_TRUE(first.levelFromLobby.has_value());
  EXPECT_FALSE(second.levelFromLobby.has_value());
  first.levelFromLobby.reset();
  EXPECT_FALSE(first.levelFromLobby.has_value());
}

}  // namespace
}  // namespace levels
