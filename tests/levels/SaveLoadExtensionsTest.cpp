// Storage paths, save and load to files, and the atomic replacement of a save.
#include "levels/SaveLoadExtensions.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>

#include "ClaimedCountFile.h"
#include "HostileInput.h"
#include "TestFiles.h"
#include "levels/SaveLoadManager.h"
#include "platform/engine/Engine.h"
#include "levels/LevelFile.h"

namespace levels {
namespace {

namespace fs = std::filesystem;
using platform::core::VariantDict;
using testing::Exact;

// Checks how saves are stored on disk: where the folders lie, that levels and inventories read
// back equal, that a save replaces a file whole or not at all, and which names and files are
// refused. Each test gets an empty directory of its own, made before it and deleted after it, and
// hands it to SaveLoadExtensions as the storage root. Most tests call that class directly and
// expect a SaveLoadError on failure. One goes through SaveLoadManager in a real engine, where the
// same failures become a false result and a log line.
class SaveLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Test name and process id together keep tests that run at the same time in separate
    // directories. The leading "::" selects GoogleTest, since plain "testing" inside this
    // namespace means levels::testing.
    root_ = fs::temp_directory_path() /
            fmt::format("levels-{}-{}", ::testing::UnitTest::GetInstance()->current_test_info()->name(), ::getpid());
    // A run that crashed earlier under the same process id may have left files behind, which would
    // upset the directory listings.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Root() const { return root_.string(); }

  // Builds a level with predictable content: with three props the ids are 0, 1 and 2 and the
  // signals true, false, true. Each prop has runtimeData, so tests may dereference it when there
  // is at least one prop.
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

  // Directory order is unspecified, so the names are sorted. All entries are listed, whatever
  // their ending, so a leftover temporary file would show up in the comparison.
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
  // The root already ends in a slash and "/Saves/" is appended to it as it is, which gives the
  // double slash; the file system reads it as one.
  EXPECT_EQ(files.PathSaveFolder(), Root() + "/Zorbix//Saves/");
  EXPECT_FALSE(fs::exists(files.PathSaveFolder()));
  // Asking for the path creates nothing, while SaveLocation creates the folder. Code that writes
  // files there itself has to call SaveLocation first.
  EXPECT_EQ(files.SaveLocation(), files.PathSaveFolder());
  EXPECT_TRUE(fs::is_directory(files.PathSaveFolder()));
}

TEST_F(SaveLoadTest, LevelSavedInTheSaveFolderLoadsBack) {
  SaveLoadExtensions files(Root());
  SerializableLevel level = Level("Город", 3);
  // At this point not even the folder exists, and the answer is a plain false.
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
  // An empty third argument means the save folder; a given folder is used instead of it and must
  // end in a slash, as the file name is appended directly.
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
  // The second level is far shorter than the first. Writing over the old bytes without replacing
  // the file would leave the tail of the 50 props behind.
  files.Save(Level("Small", 1), "slot", "");
  SerializableLevel back = files.Load<SerializableLevel>("slot", "");
  EXPECT_EQ(back.map, "Small");
  EXPECT_EQ(back.props.size(), 1u);
  EXPECT_EQ(FilesIn(files.PathSaveFolder()), std::vector<std::string>{"slot.save"});
}

TEST_F(SaveLoadTest, AFailedSaveLeavesThePreviousFileAsItWas) {
  SaveLoadExtensions files(Root());
  files.Save(Level("Good", 2), "slot", "");
  auto before = testing::FileBytes(files.PathSaveFolder() + "slot.save");

  SerializableLevel bad = Level("Bad", 1);
  // A Vector3 is a value the level format cannot hold, so writing fails inside the props, after
  // the save has begun. The error must name the key that caused it.
  bad.props[0].runtimeData->Set("pose", platform::core::Vector3(1, 2, 3));
  try {
    files.Save(bad, "slot", "");
    FAIL() << "saved";
  } catch (const SaveLoadError& e) {
    EXPECT_NE(std::string(e.what()).find("runtimeData.pose"), std::string::npos) << e.what();
  }
  EXPECT_EQ(testing::FileBytes(files.PathSaveFolder() + "slot.save"), before);
  // The single name shows that the failed attempt left no partial file next to the good one.
  EXPECT_EQ(FilesIn(files.PathSaveFolder()), std::vector<std::string>{"slot.save"});
}

TEST_F(SaveLoadTest, LoadFailuresNameTheFileAndTheFault) {
  SaveLoadExtensions files(Root());
  files.SaveLocation();
  // Returns a marker text when nothing is thrown, so a load that wrongly succeeds fails the
  // searches below and shows why.
  auto messageOf = [&](auto load) -> std::string {
    try {
      load();
    } catch (const SaveLoadError& e) {
      return e.what();
    }
    return "(loaded)";
  };
  EXPECT_NE(messageOf([&] { files.Load<SerializableLevel>("absent", ""); }).find("absent.save"), std::string::npos);

  // An intact file of the other type: it can be decoded, but its root is an inventory list and not
  // a level.
  files.Save(InventoryList{}, "items", "");
  std::string wrongType = messageOf([&] { files.Load<SerializableLevel>("items", ""); });
  EXPECT_NE(wrongType.find("items.save: offset"), std::string::npos) << wrongType;
  EXPECT_NE(wrongType.find("not a level"), std::string::npos) << wrongType;

  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // load. Its very first byte is already wrong, hence offset 0.
  std::ofstream(files.PathSaveFolder() + "broken.save") << "not a level at all";
  try {
    files.Load<SerializableLevel>("broken", "");
    FAIL() << "loaded";
  } catch (const SaveLoadError& e) {
    EXPECT_EQ(e.offset(), 0u);
  }
}

TEST_F(SaveLoadTest, AFileOverTheSizeLimitOrNotAFileIsRefused) {
  SaveLoadExtensions files(Root(), /*maxFileSize=*/4000);
  files.Save(Level("Small", 1), "small", "");
  files.Save(Level("Big", 50), "big", "");
  // If the small file were itself over the limit, loading it would say nothing about the limit, so
  // its size is checked first.
  ASSERT_LT(fs::file_size(files.PathSaveFolder() + "small.save"), 4000u);
  EXPECT_EQ(files.Load<SerializableLevel>("small", "").map, "Small");
  auto messageOf = [&](const char* key) -> std::string {
    try {
      files.Load<SerializableLevel>(key, "");
    } catch (const SaveLoadError& e) {
      return e.what();
    }
    return "(loaded)";
  };
  std::string large = messageOf("big");
  EXPECT_NE(large.find("big.save: larger than the limit of 4000 bytes"), std::string::npos) << large;

  // A directory can carry a save's name. It does not count as an existing save, and loading it is
  // an error rather than an attempt to read it.
  fs::create_directory(files.PathSaveFolder() + "folder.save");
  EXPECT_FALSE(files.SaveExists("folder"));
  EXPECT_NE(messageOf("folder").find("folder.save: not a regular file"), std::string::npos);

  // A FIFO has no end until its writer closes it: the load must not wait for one.
  std::string fifo;
  EXPECT_TRUE(testing_hostile::ReturnsOnAFifo(files.PathSaveFolder() + "pipe.save", [&] { fifo = messageOf("pipe"); }))
      << "loading a FIFO waited for a writer";
  EXPECT_NE(fifo.find("pipe.save: not a regular file"), std::string::npos) << fifo;
}

// The level loader of the game logs what is wrong with a level and carries on.
// A hostile file that claims more props than memory can hold is one of them.
TEST_F(SaveLoadTest, TheGamesLevelLoaderLogsALevelItCannotRead) {
  platform::engine::EngineOptions options;
  options.name = "levels";
  options.assetsDir = Root() + "/no-assets";
  options.application.persistentDataPath = Root() + "/data";
  // The captured log is what the test reads, so nothing needs to go to the error stream.
  options.logToStderr = false;
  platform::engine::Engine engine(options);
  auto capture = std::make_shared<platform::core::CaptureSink>();
  engine.log().AddSink(capture);
  SaveLoadManager& loader = engine.CreateGameObject("Levels").AddComponent<SaveLoadManager>();
  // SaveLocation also creates the folder, which the plain file streams below rely on.
  std::string folder = SaveLoadManager::Files(engine).SaveLocation();

  // Unlike SaveLoadExtensions::Load, the manager does not throw: it returns false and logs the
  // message at error level.
  EXPECT_FALSE(loader.Load("absent"));
  EXPECT_TRUE(capture->Contains("absent.save", platform::core::LogLevel::Error));

  std::ofstream(folder + "broken.save") << "not a level at all";
  EXPECT_FALSE(loader.Load("broken"));
  EXPECT_TRUE(capture->Contains("broken.save: offset 0", platform::core::LogLevel::Error));

  EXPECT_FALSE(loader.Load("../escape"));
  EXPECT_TRUE(capture->Contains("not a valid save name", platform::core::LogLevel::Error));

  // Under a memory limit, in a child process: a count the file cannot back.
  auto hostile = testing::ListClaimingTwoBillionItems(false);
  std::ofstream(folder + "claimed.save", std::ios::binary)
      .write(reinterpret_cast<const char*>(hostile.data()), static_cast<long>(hostile.size()));
  // The memory limit of 256 << 20 bytes, or 256 MiB, would outlast the check, so it is set in the
  // child only. The log is also read there, because lines captured in the child never reach the
  // parent's sink. Exit code 0 needs both the false result and the logged offset; anything else
  // gives 3 or a crash.
  EXPECT_EXIT(
      {
        testing_hostile::LimitAddressSpace(256u << 20);
        bool loaded = loader.Load("claimed");
        std::exit(!loaded && capture->Contains("claimed.save: offset", platform::core::LogLevel::Error) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SaveLoadTest, SaveNamesCannotLeaveTheFolder) {
  SaveLoadExtensions files(Root() + "/store");
  // Covers both kinds of slash, names made only of dots, and the empty name. The backslash is
  // refused although it is an ordinary character in POSIX file names.
  for (const char* key : {"../outside", "a/b", "a\\b", "..", ".", ""}) {
    SCOPED_TRACE(key);
    EXPECT_THROW(files.Save(Level("x", 0), key, ""), SaveLoadError);
    EXPECT_THROW(files.Load<SerializableLevel>(key, ""), SaveLoadError);
    // A name that cannot be a save names no save: asking is not an error.
    EXPECT_FALSE(files.SaveExists(key, ""));
  }
  // The length of 3 keeps the zero byte inside the name; as a C string it would be cut to "a" and
  // pass as valid.
  EXPECT_THROW(files.Save(Level("x", 0), std::string("a\0b", 3), ""), SaveLoadError);
  EXPECT_FALSE(fs::exists(Root() + "/outside.save"));
  // Names with dots and non-Latin letters are fine.
  files.Save(Level("x", 0), "уровень v1.2", "");
  EXPECT_TRUE(files.SaveExists("уровень v1.2"));
}

TEST_F(SaveLoadTest, LevelFromLobbyBelongsToEachEngine) {
  SaveLoadExtensions first(Root() + "/a");
  SaveLoadExtensions second(Root() + "/b");
  // The pending level is a member of the object, so setting or resetting it on one instance leaves
  // the other untouched.
  first.levelFromLobby = Level("Chosen", 1);
  EXPECT_TRUE(first.levelFromLobby.has_value());
  EXPECT_FALSE(second.levelFromLobby.has_value());
  first.levelFromLobby.reset();
  EXPECT_FALSE(first.levelFromLobby.has_value());
}

}  // namespace
}  // namespace levels
