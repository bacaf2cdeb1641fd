// The file store: atomic replacement, bounded reads of regular files only,
// listing and deleting, and messages that name the file.
#include "platform/files/FileStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HostileInput.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own; the process id in its name keeps test programs
// running at the same time apart.
class FileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("sandbox-files-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Path(const std::string& name) const { return folder_ / name; }
  // Names regular files directly in the folder. Subfolders do not appear, and a failed listing
  // counts as empty.
  std::vector<std::string> Names() const { return List(folder_).value_or({}); }

  // Turns both outcomes into one string, so a table can compare them: a ten-byte file gives "(read
  // 10 bytes)", a refusal gives its message.
  static std::string ErrorOfRead(const fs::path& file, uint64_t maxSize = kDefaultMaxFileSize) {
    auto text = ReadText(file, maxSize);
    return text ? "(read " + std::to_string(text->size()) + " bytes)" : text.error();
  }

  fs::path folder_;
};

TEST_F(FileStoreTest, AWriteReplacesTheWholeFileAndLeavesNothingElse) {
  ASSERT_TRUE(Write(Path("a.txt"), "a much longer first text").ok());
  // Shorter than the first text on purpose: overwriting in place without truncating would leave
  // the old tail behind.
  auto replaced = Write(Path("a.txt"), "short");
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(ReadText(Path("a.txt")).value_or("(unread)"), "short");

  // The zero bytes and 0xff would expose a path that stops at a terminator or treats the data as
  // text.
  const std::vector<uint8_t> bytes{0, 1, 2, 0xff};
  ASSERT_TRUE(Write(Path("b.bin"), bytes).ok());
  EXPECT_EQ(ReadBytes(Path("b.bin")).value_or({}), bytes);
  ASSERT_TRUE(Write(Path("empty"), std::string_view()).ok());
  // The fallback differs from the expected value, so a failed read cannot pass for an empty file.
  EXPECT_EQ(ReadText(Path("empty")).value_or("(unread)"), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.bin", "empty"})) << "no temporary file is left";
}

TEST_F(FileStoreTest, AFailedWriteLeavesWhatWasThere) {
  // The folder must exist: a write does not make one.
  auto missing = Write(Path("missing/slot.save"), "x");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("missing/slot.save: cannot write"), std::string::npos) << missing.error();
  EXPECT_FALSE(fs::exists(Path("missing")));

  // A folder where the file should be cannot be replaced by a file.
  fs::create_directory(Path("taken"));
  // The file inside shows that a refused write does not empty the folder to make room for itself.
  std::ofstream(Path("taken") / "inside") << "kept";
  auto taken = Write(Path("taken"), "x");
  EXPECT_FALSE(taken.ok());
  EXPECT_NE(taken.error().find("taken: cannot replace"), std::string::npos) << taken.error();
  EXPECT_EQ(ReadText(Path("taken") / "inside").value_or(""), "kept");
  // The folder "taken" is not a regular file and so is not listed; any name here would be a
  // leftover of the failed write.
  EXPECT_EQ(Names(), std::vector<std::string>{}) << "the temporary file is removed";

  // Unlike Write, CreateFolder makes missing parents: both "made" and "deep" come from this call.
  ASSERT_TRUE(CreateFolder(Path("made/deep")).ok());
  EXPECT_TRUE(Write(Path("made/deep/slot.save"), "x").ok());
  // slot.save is a regular file by now, so no folder can be made below it.
  auto overFile = CreateFolder(Path("made/deep/slot.save/below"));
  EXPECT_FALSE(overFile.ok());
  EXPECT_NE(overFile.error().find("cannot create the folder"), std::string::npos) << overFile.error();
}

TEST_F(FileStoreTest, ReadsTakeRegularFilesWithinTheLimitOnly) {
  std::ofstream(Path("ten")) << "0123456789";
  fs::create_symlink(Path("ten"), Path("link"));
  fs::create_directory(Path("folder"));
  struct Case {
    fs::path file;
    uint64_t maxSize;
    std::string result;
  };
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9. A link is judged by
  // its target. The devices are refused for their type, before size matters, so even /dev/null
  // does not read as an empty file.
  const Case cases[] = {
      {Path("ten"), 10, "(read 10 bytes)"},
      {Path("link"), 10, "(read 10 bytes)"},
      {Path("ten"), 9, Path("ten").string() + ": larger than the limit of 9 bytes (10 bytes)"},
      {Path("absent"), 10, Path("absent").string() + ": no such file"},
      {Path("folder"), 10, Path("folder").string() + ": not a regular file"},
      {"/dev/zero", kDefaultMaxFileSize, "/dev/zero: not a regular file"},
      {"/dev/null", kDefaultMaxFileSize, "/dev/null: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    EXPECT_EQ(ErrorOfRead(c.file, c.maxSize), c.result);
    // ReadBytes must accept and refuse the same files as ReadText, so only success or failure is
    // compared here.
    auto bytes = ReadBytes(c.file, c.maxSize);
    EXPECT_EQ(bytes.ok(), c.result.starts_with("(read")) << bytes.error();
  }

  // A FIFO is refused at once instead of waiting for a writer.
  std::string fifo;
  // The helper reports only whether the call came back, so the message is carried out through a
  // captured variable.
  EXPECT_TRUE(testing_hostile::ReturnsOnAFifo(Path("pipe"), [&] { fifo = ErrorOfRead(Path("pipe")); }));
  EXPECT_EQ(fifo, Path("pipe").string() + ": not a regular file");
}

TEST_F(FileStoreTest, ListingDeletingAndMoving) {
  // Created out of alphabetical order to test the sorting. Each file holds its own name, which
  // later tells which one was moved.
  for (const char* name : {"b.save", "a.save", "notes.txt", "a.save.tmp1234abcd"}) std::ofstream(Path(name)) << name;
  fs::create_directory(Path("folder.save"));
  // The suffix has to end the name, so a.save.tmp1234abcd is left out, and folder.save is left out
  // because it is a folder.
  EXPECT_EQ(List(folder_, ".save").value_or({}), (std::vector<std::string>{"a.save", "b.save"}));
  EXPECT_EQ(List(folder_).value_or({}).size(), 4u) << "every regular file, no folder";
  EXPECT_TRUE(List(Path("absent")).ok()) << "a missing folder holds nothing";
  EXPECT_TRUE(List(Path("absent"))->empty());
  // A path that exists but is not a folder is an error, unlike a missing one.
  auto notAFolder = List(Path("notes.txt"));
  EXPECT_FALSE(notAFolder.ok());
  EXPECT_NE(notAFolder.error().find("notes.txt: cannot list the folder"), std::string::npos) << notAFolder.error();

  fs::create_directory(Path("[2]b"));
  fs::create_directory(Path("[1]a"));
  EXPECT_EQ(ListFolders(folder_).value_or({}), (std::vector<std::string>{"[1]a", "[2]b", "folder.save"}))
      << "folders only, sorted";
  EXPECT_TRUE(ListFolders(Path("absent")).ok() && ListFolders(Path("absent"))->empty());
  EXPECT_FALSE(ListFolders(Path("notes.txt")).ok());

  EXPECT_TRUE(IsFile(Path("a.save")));
  EXPECT_TRUE(Remove(Path("a.save")).ok());
  EXPECT_FALSE(IsFile(Path("a.save")));
  // Remove promises that the file is absent afterwards, so a second call succeeds too.
  EXPECT_TRUE(Remove(Path("a.save")).ok()) << "already gone";
  EXPECT_FALSE(IsFile(Path("folder.save")));

  // Move replaces an existing target: notes.txt now holds the text "b.save".
  EXPECT_TRUE(Move(Path("b.save"), Path("notes.txt")).ok());
  EXPECT_EQ(ReadText(Path("notes.txt")).value_or(""), "b.save");
  EXPECT_FALSE(IsFile(Path("b.save")));
  // The first move took b.save away, so this one has no source and must fail.
  auto nothing = Move(Path("b.save"), Path("c.save"));
  EXPECT_FALSE(nothing.ok());
  EXPECT_NE(nothing.error().find("b.save: cannot move to"), std::string::npos) << nothing.error();
}

}  // namespace
}  // namespace platform::files
