/*
 * Exercises a typed key-value store kept in one JSON file: values are set in memory, written by
 * Save or by the destructor, and read back by another Preferences on the same path. The tests
 * check that values keep their type through the file, that unusable content is set aside or
 * skipped with a warning, and that a failed save stays pending. Several inner scopes exist only to
 * run a destructor before the file is looked at again.
 */
#include "platform/engine/Preferences.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "HostileInput.h"
#include "TempFolder.h"

using namespace platform::engine;
using platform::core::LogLevel;

namespace {

class PreferencesTest : public TempFolderTest {
 protected:
  // The fixture does not make the prefs folder. A test that writes the file by hand must create it
  // first, while saving through Preferences creates it.
  std::filesystem::path File() const { return folder / "prefs" / "prefs.json"; }
};

TEST_F(PreferencesTest, ValuesSurviveARestart) {
  {
    Preferences prefs(File(), log);
    prefs.SetInt("Coins", 250);
    prefs.SetInt("Negative", -7);
    prefs.SetFloat("Sensivity", 0.1f);
    prefs.SetFloat("Whole", 2.f);
    prefs.SetString("NickName", "Игрок \"1\"");
    prefs.SetString("Empty", "");
  }  // saved by the destructor; the folder is created
  Preferences again(File(), log);
  EXPECT_EQ(again.GetInt("Coins"), 250);
  EXPECT_EQ(again.GetInt("Negative"), -7);
  // Compared without tolerance: the digits written for 0.1f must parse back to the very same
  // float.
  EXPECT_EQ(again.GetFloat("Sensivity"), 0.1f);
  EXPECT_EQ(again.GetFloat("Whole"), 2.f) << "a float with no fraction stays a float";
  EXPECT_EQ(again.GetInt("Whole", -1), -1);
  EXPECT_EQ(again.GetString("NickName"), "Игрок \"1\"");
  EXPECT_TRUE(again.HasKey("Empty"));
  // A file the store wrote itself must load without a warning.
  EXPECT_FALSE(capture->Contains("", LogLevel::Warning));
}

TEST_F(PreferencesTest, DeletionsAndExplicitSaveAreKept) {
  Preferences prefs(File(), log);
  prefs.SetInt("a", 1);
  prefs.SetInt("b", 2);
  prefs.Save();
  prefs.DeleteKey("a");
  prefs.Save();
  // A fresh store reads the file while prefs is still alive, so this sees what Save wrote and not
  // what prefs holds in memory.
  EXPECT_FALSE(Preferences(File(), log).HasKey("a"));
  EXPECT_EQ(Preferences(File(), log).GetInt("b"), 2);
  prefs.DeleteAll();
  prefs.Save();
  EXPECT_FALSE(Preferences(File(), log).HasKey("b"));
  EXPECT_FALSE(std::filesystem::exists(File().string() + ".tmp"));
}

TEST_F(PreferencesTest, ReadingWithAnotherTypeGivesTheDefault) {
  Preferences prefs(File(), log);
  prefs.SetString("text", "5");
  prefs.SetInt("int", 5);
  prefs.SetFloat("float", 5.5f);
  // Nothing is converted: the text "5" is not parsed, the integer 5 is not widened and 5.5 is not
  // cut to 5. A mismatch gives the caller's default, just as a missing key does.
  EXPECT_EQ(prefs.GetInt("text", 9), 9);
  EXPECT_EQ(prefs.GetFloat("text", 1.5f), 1.5f);
  EXPECT_EQ(prefs.GetFloat("int", 2.5f), 2.5f);
  EXPECT_EQ(prefs.GetString("int", "none"), "none");
  EXPECT_EQ(prefs.GetInt("float", 3), 3);
  EXPECT_EQ(prefs.GetInt("missing", 4), 4);
  // Setting with another type replaces the value and its type.
  prefs.SetFloat("int", 0.5f);
  EXPECT_EQ(prefs.GetFloat("int"), 0.5f);
  EXPECT_EQ(prefs.GetInt("int", -1), -1);
}

TEST_F(PreferencesTest, CorruptFileIsSetAsideWithAWarning) {
  std::filesystem::create_directories(File().parent_path());
  // Among these are an object cut off before its brace, valid JSON whose root is an array, and
  // bytes that are not UTF-8. Each is refused as a whole.
  for (const char* content : {"{\"Coins\": 25", "", "[1, 2]", "\xff\xfe garbage"}) {
    SCOPED_TRACE(content);
    // Warnings left from the previous round would otherwise satisfy the checks of this one.
    capture->Clear();
    Write(File(), content);
    {
      Preferences prefs(File(), log);
      EXPECT_FALSE(prefs.HasKey("Coins"));
      EXPECT_TRUE(capture->Contains("prefs.json", LogLevel::Warning));
      EXPECT_TRUE(capture->Contains(".corrupt", LogLevel::Warning));
      // The .corrupt file is not removed between rounds, so this also shows that a newer broken
      // file replaces an older one.
      EXPECT_EQ(Read(File().string() + ".corrupt"), content) << "the latest broken file is kept";
      EXPECT_FALSE(std::filesystem::exists(File()));
      // Gives the destructor a change to save; the broken file has been moved away, so the save
      // makes a new one.
      prefs.SetInt("Coins", 1);
    }
    EXPECT_EQ(Preferences(File(), log).GetInt("Coins"), 1) << "the next save writes a good file";
    std::filesystem::remove(File());
  }
}

TEST_F(PreferencesTest, UnusableEntriesAreSkippedAndTheRestKept) {
  std::filesystem::create_directories(File().parent_path());
  Write(File(), R"({"good": 3, "flag": true, "list": [1], "huge": 99999999999, "none": null, "name": "x"})");
  Preferences prefs(File(), log);
  EXPECT_EQ(prefs.GetInt("good"), 3);
  EXPECT_EQ(prefs.GetString("name"), "x");
  EXPECT_FALSE(prefs.HasKey("flag"));
  EXPECT_FALSE(prefs.HasKey("huge"));
  // One warning for each skipped entry: flag, list, huge and none. The huge number, 99999999999,
  // is beyond 2147483647, the largest 32-bit signed integer.
  EXPECT_EQ(capture->Count("", LogLevel::Warning), 4u);
  EXPECT_TRUE(capture->Contains("\"huge\"", LogLevel::Warning));
  // A file that parses as an object stays in place, even when some of its entries are unusable.
  EXPECT_FALSE(std::filesystem::exists(File().string() + ".corrupt"));
}

TEST_F(PreferencesTest, FailedSaveIsReportedAndRetriedLater) {
  // A file where the folder should be: the folder cannot be made.
  Write(folder / "prefs", "not a folder");
  {
    Preferences prefs(File(), log);
    prefs.SetInt("x", 1);
    prefs.Save();
    EXPECT_TRUE(capture->Contains("could not save preferences", LogLevel::Error));
    // With the blocking file gone the folder can be made, so the second attempt can succeed
    // without another Set call.
    std::filesystem::remove(folder / "prefs");
  }  // still pending, so the destructor saves
  EXPECT_EQ(Preferences(File(), log).GetInt("x"), 1);
}

// A preferences file that is not a regular file, or one over the size limit,
// is unusable like a corrupt one: set aside, and the game starts with empty
// preferences instead of waiting for a FIFO's writer or reading a device.
TEST_F(PreferencesTest, AFileThatIsNotARegularFileOrTooLargeIsSetAside) {
  std::filesystem::create_directories(File().parent_path());
  // The store is opened inside the callback, so a constructor that blocks shows up as a false
  // result.
  bool returned = testing_hostile::ReturnsOnAFifo(File(), [&] {
    Preferences prefs(File(), log);
    EXPECT_FALSE(prefs.HasKey("Coins"));
  });
  EXPECT_TRUE(returned) << "reading preferences waited for the FIFO's writer";
  EXPECT_TRUE(capture->Contains("not a regular file", LogLevel::Warning));
  // Opening a FIFO for writing blocks until a reader comes, so one left at this path would stall
  // the Write below.
  std::filesystem::remove(File());
  std::filesystem::remove(File().string() + ".corrupt");

  capture->Clear();
  Write(File(), R"({"Coins": 25, "NickName": "a long enough name"})");
  {
    // The content is valid JSON of 47 bytes, so only the 16-byte limit can refuse it. Opened later
    // under the default limit, the same text yields Coins.
    Preferences prefs(File(), log, /*maxFileSize=*/16);
    EXPECT_FALSE(prefs.HasKey("Coins"));
    EXPECT_TRUE(capture->Contains("larger than the limit of 16 bytes", LogLevel::Warning));
  }
  EXPECT_EQ(Preferences(File().string() + ".corrupt", log).GetInt("Coins"), 25) << "the large file is kept aside";
}

// The preferences file linked to /dev/zero: an endless file. Read in a child
// process under a memory limit, which reading it whole would exceed.
TEST_F(PreferencesTest, AnEndlessDeviceIsNotReadWhole) {
  std::filesystem::create_directories(File().parent_path());
  std::filesystem::create_symlink("/dev/zero", File());
  // The statement runs in a child process, so the address space limit does not touch the other
  // tests. The child exits with 0 only if its peak memory grew by less than 16 MiB and the warning
  // was logged, otherwise with 3. The growth is printed to stderr because that is where the
  // pattern is matched.
  EXPECT_EXIT(
      {
        const size_t before = testing_hostile::PeakResidentBytes();
        testing_hostile::LimitAddressSpace(512u << 20);
        { Preferences prefs(File(), log); }
        const size_t grown = testing_hostile::PeakResidentBytes() - before;
        std::fprintf(stderr, "grew by %zu bytes\n", grown);
        std::exit(grown < (16u << 20) && capture->Contains("not a regular file", LogLevel::Warning) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "grew by");
}

}  // namespace
