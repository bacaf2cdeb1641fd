// The JSON form and the sandbox-level tool built on it.
#include "levels/LevelJson.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "TestFiles.h"

namespace levels {
namespace {

namespace fs = std::filesystem;
using platform::core::FloatList;
using platform::core::VariantDict;
using testing::Exact;
using testing::Fixture;
using testing::Tool;
using testing::ToolRun;

// These tests turn level and inventory records into JSON text and back, first through DumpJson and
// ParseJson in the same process, then through the command line tool run as a separate program. The
// in-process tests check that no float changes and that a parse error names the path to the bad
// field. The tool tests work in a temporary directory made by ToolTest and judge a run by its exit
// status and output. Status 0 means success, 1 a refused input and 2 a wrong command line.
TEST(LevelJson, DumpThenParseGivesTheSameRecords) {
  for (const char* name : {"level-mixed.save", "level-capacity-300.save", "level-empty.save", "offline-items.save",
                           "offline-items-empty.save"}) {
    SCOPED_TRACE(name);
    LevelFileContent content = ReadLevelFile(Fixture(name));
    std::string json = DumpJson(content);
    // The text is parsed and dumped again, and both texts must be equal. This covers key order and
    // number spelling as well as the values.
    EXPECT_EQ(DumpJson(ParseJson(json)), json);
  }
}

TEST(LevelJson, EveryFloatSurvivesTheTextForm) {
  // The seed is fixed and the output of mt19937 is defined by the standard, so each run tests the
  // same floats and a failure can be repeated.
  std::mt19937 random(7);
  FloatList floats{-0.0f, 0.f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(), 0.1f,
                   std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (int i = 0; i < 20000; ++i) {
    // Taking random bits as a float spreads the samples over all exponents, from subnormal to
    // huge. Drawing random values from a range would hardly reach the tiny ones.
    float f = std::bit_cast<float>(static_cast<uint32_t>(random()));
    // The final check compares bits, so NaNs are left out. They are about 1 in 256 of the
    // patterns, roughly 78 of the 20000.
    if (!std::isnan(f)) floats.push_back(f);
  }
  SerializableLevel level;
  level.props.push_back({});
  level.props[0].runtimeData = VariantDict{{"f", floats}};
  auto back = std::get<SerializableLevel>(ParseJson(DumpJson(level)));
  const auto& got = back.props[0].runtimeData->Find("f")->Get<FloatList>();
  ASSERT_EQ(got.size(), floats.size());
  // Comparing bits instead of values makes -0 and 0 differ, and it stops at the first float that
  // changed. The size check above keeps got[i] in range.
  for (size_t i = 0; i < floats.size(); ++i)
    ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(floats[i])) << floats[i];
}

TEST(LevelJson, BadJsonNamesThePlace) {
  struct Case {
    const char* json;
    const char* error;
  };
  // A value is wrapped in an object whose key names its type, as in {"int": 5}, and the reported
  // path leaves the wrappers out: the 1.5 inside {"d": {"dict": {"n": {"int": 1.5}}}} is reported
  // at instantiationData.d.n. Number ranges are checked against the target type: 1e39 is a valid
  // double but above the float maximum of about 3.4e38, and -1 does not fit the unsigned
  // UnitPrice.
  const Case cases[] = {
      {"[1", "not valid JSON"},
      {R"({"type": "Level"})", "type: \"Level\" is neither"},
      {R"({"type": "SerializableLevel", "props": []})", "missing \"map\""},
      {R"({"type": "SerializableLevel", "map": "m", "props": [{"name": "a", "uniqueId": 1, "position": [0, 0],
          "rotation": [0, 0, 0, 1], "isKinematic": false, "instantiationData": null, "runtimeData": null}]})",
       "props[0].position: expected an array of 3 numbers"},
      {R"({"type": "SerializableLevel", "map": "m", "props": [{"name": "a", "uniqueId": 1, "position": [0, 0, 0],
          "rotation": [0, 0, 0, 1], "isKinematic": false, "instantiationData": {"d": {"dict": {"n": {"int": 1.5}}}},
          "runtimeData": null}]})",
       "props[0].instantiationData.d.n: expected an integer"},
      {R"({"type": "SerializableLevel", "map": "m", "props": [{"name": "a", "uniqueId": 1, "position": [0, 0, 0],
          "rotation": [0, 0, 0, 1], "isKinematic": false, "instantiationData": {"v": {"vector": [1, 2, 3]}},
          "runtimeData": null}]})",
       "props[0].instantiationData.v: unknown value type \"vector\""},
      {R"({"type": "SerializableLevel", "map": "m", "props": [{"name": "a", "uniqueId": 1e39, "position": [0, 0, 0],
          "rotation": [0, 0, 0, 1], "isKinematic": false, "instantiationData": null, "runtimeData": null}]})",
       "props[0].uniqueId: 1e+39 is out of the range of a float"},
      {R"({"type": "InventoryList", "items": [{"ItemId": "a", "ItemInstanceId": null, "ItemClass": null,
          "RemainingUses": null, "UnitPrice": -1, "UnitCurrency": null, "DisplayName": null}]})",
       "items[0].UnitPrice: -1 is out of range"},
      {R"({"type": "InventoryList", "items": [], "extra": 1})", "unknown field \"extra\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      ParseJson(c.json);
      // ADD_FAILURE records the failure without throwing, so the remaining cases still run.
      ADD_FAILURE() << "parsed";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

// ---------------------------------------------------------------------------
// The tool, run as a program
// ---------------------------------------------------------------------------

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test programs that run at the same time apart. Tests within
    // one process share the name, which works because TearDown removes the directory before the
    // next SetUp.
    dir_ = fs::temp_directory_path() / fmt::format("levels-tool-{}", ::getpid());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // This builds a name inside the directory and creates nothing. Callers put the result in single
  // quotes because it goes into a shell command line.
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(ToolTest, DumpAndPackRoundTripAFileExactly) {
  std::string fixture = std::string(SANDBOX_TEST_DATA_DIR) + "/level-mixed.save";
  // dump writes the JSON to standard output and the shell redirects it into the file, while pack
  // below takes its output file as an argument.
  ToolRun dump = Tool("dump '" + fixture + "' > '" + Path("level.json") + "'");
  ASSERT_EQ(dump.status, 0) << dump.output;
  ToolRun pack = Tool("pack '" + Path("level.json") + "' '" + Path("level.save") + "'");
  ASSERT_EQ(pack.status, 0) << pack.output;
  EXPECT_NE(pack.output.find("level of map \"Город\" with 3 props"), std::string::npos) << pack.output;
  // What pack wrote is what our writer writes for the fixture's records.
  EXPECT_EQ(testing::FileBytes(Path("level.save")), WriteLevel(ReadLevel(Fixture("level-mixed.save"))));
}

TEST_F(ToolTest, CheckSaysWhatAFileHoldsOrWhatIsWrong) {
  ToolRun good = Tool(std::string("check '") + SANDBOX_TEST_DATA_DIR + "/offline-items.save'");
  EXPECT_EQ(good.status, 0);
  EXPECT_NE(good.output.find("offline inventory of 3 items"), std::string::npos) << good.output;

  auto bytes = Fixture("level-mixed.save");
  // The cut falls in the middle of the data, so the fixture must be longer than 1000 bytes; resize
  // would pad a shorter one with zeros instead.
  bytes.resize(1000);
  // The ofstream is a temporary that is destroyed at the end of this statement. That flushes and
  // closes the file before the tool opens it.
  std::ofstream(Path("cut.save"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 1000);
  ToolRun bad = Tool("check '" + Path("cut.save") + "'");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.output.find("cut.save: offset "), std::string::npos) << bad.output;
  EXPECT_NE(bad.output.find("runs past the end of the file"), std::string::npos) << bad.output;
}

// What is not a regular file is refused before anything is read from it, and a
// file over the size limit before it is read whole: the tool's memory stays
// within a limit far below what reading /dev/zero to its end would take.
TEST_F(ToolTest, CheckRefusesWhatIsNotAFileOrIsTooLarge) {
  ToolRun device = Tool("check /dev/zero", 1u << 20);
  EXPECT_EQ(device.status, 1) << device.output;
  EXPECT_NE(device.output.find("/dev/zero: not a regular file"), std::string::npos) << device.output;

  ToolRun folder = Tool("check '" + dir_.string() + "'");
  EXPECT_EQ(folder.status, 1) << folder.output;
  EXPECT_NE(folder.output.find("not a regular file"), std::string::npos) << folder.output;

  std::string fixture = std::string(SANDBOX_TEST_DATA_DIR) + "/level-mixed.save";
  ToolRun large = Tool("--max-size 100 check '" + fixture + "'");
  EXPECT_EQ(large.status, 1) << large.output;
  EXPECT_NE(large.output.find("level-mixed.save: larger than the limit of 100 bytes"), std::string::npos)
      << large.output;
  // The same file passes under a higher limit, which shows that the refusal above came from the
  // limit and not from the contents.
  EXPECT_EQ(Tool("--max-size 100000 check '" + fixture + "'").status, 0);
  // A limit that is not a number is a mistake in the command line, so the status is 2, not the 1
  // of a refused file.
  EXPECT_EQ(Tool("--max-size lots check '" + fixture + "'").status, 2);
}

TEST_F(ToolTest, UsageAndHelp) {
  ToolRun help = Tool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("pack JSON FILE"), std::string::npos);
  // No command, an unknown command and a command without its operand all count as wrong usage.
  EXPECT_EQ(Tool("").status, 2);
  EXPECT_EQ(Tool("frobnicate x").status, 2);
  EXPECT_EQ(Tool("dump").status, 2);
  // The "-" makes pack read from standard input, which is empty here, and empty text is not valid
  // JSON.
  ToolRun badJson = Tool("pack - '" + Path("x.save") + "' < /dev/null");
  EXPECT_EQ(badJson.status, 1);
  // A failed pack must leave no output file behind, so the JSON has to be parsed before the file
  // is created.
  EXPECT_FALSE(fs::exists(Path("x.save")));
}

}  // namespace
}  // namespace levels
