// The programs' one command-line and config layer: what a person typing a
// command line or writing a config file sees when they get it right or wrong.
#include "platform/core/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/Version.h"

namespace fs = std::filesystem;
using namespace platform::core;

namespace {

// Runs CommandLine as a small program would and checks the values it sets, the text it prints and
// the exit code. Run builds a new parser for each call, binds the settings to the fields of s_ and
// empties both streams, so a test reads the outcome of its latest call only. The order field logs
// each key as it is applied, which shows that the config file goes before the flags. Config files
// live in a temporary directory that SetUp makes and TearDown removes.
struct Settings {
  int port = 5055;
  double rate = 50;
  std::string name = "default";
  bool verbose = false;
  std::string secret;
  std::vector<std::string> order;  // keys in the order they were applied
};

class CommandLineTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side out of each other's directory, which
    // TearDown deletes whole.
    dir_ = fs::temp_directory_path() / ("cli-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Each call overwrites the same test.conf. The stream is a temporary, so it is closed, and the
  // text written out, before the path is returned to a parser.
  std::string WriteConfig(const std::string& text) {
    fs::path path = dir_ / "test.conf";
    std::ofstream(path) << text;
    return path.string();
  }

  // Parses `args` with a small program's settings; the exit code or -1 to go on.
  int Run(const std::vector<std::string>& args) {
    // Back to the defaults, since settings that are not given are left untouched and would
    // otherwise still hold the values of the call before.
    s_ = Settings();
    out_.str("");
    err_.str("");
    CommandLine cli("prog", "prog: a test program");
    cli.AcceptConfigFile();
    // Wraps a setting's apply function so that the key is logged after the value has been applied.
    // Key and function are captured by copy because they are parameters of note, gone by the time
    // Parse calls the inner lambda.
    auto note = [this](const char* key, SettingApply apply) {
      return [this, key, apply](const SettingValue& v) {
        apply(v);
        s_.order.push_back(key);
      };
    };
    cli.Add("port", "N", "a port", note("port", WholeInto(s_.port, 0, 65535)));
    cli.Add("rate", "HZ", "a rate", note("rate", NumberInto(s_.rate, 1, 1000)));
    cli.Add("name", "TEXT", "a name", note("name", TextInto(s_.name)));
    cli.AddFlag("verbose", "say more", note("verbose", FlagInto(s_.verbose)));
    // Not wrapped in note, so "secret" does not appear in s_.order even when the file sets it.
    cli.AddFileOnly("secret", "use the config file", TextInto(s_.secret));
    // No exit code means that the program should carry on. Run gives -1 for that, which cannot be
    // mistaken for the 0 of help or the 2 of a usage error.
    std::optional<int> exit = cli.Parse(args, out_, err_);
    return exit ? *exit : -1;
  }

  fs::path dir_;
  Settings s_;
  std::ostringstream out_, err_;
};

TEST_F(CommandLineTest, ValuesComeWithASpaceOrAnEqualsSign) {
  // Only the first equals sign separates flag from value, so "--name=a=b" gives "a=b".
  ASSERT_EQ(Run({"--port", "80", "--rate=2.5", "--name=a=b", "--verbose"}), -1) << err_.str();
  EXPECT_EQ(s_.port, 80);
  EXPECT_EQ(s_.rate, 2.5);
  EXPECT_EQ(s_.name, "a=b");
  EXPECT_TRUE(s_.verbose);
  // An empty argument after a flag counts as its value and is not the same as a missing one. Port
  // 0 is the lowest number allowed and has to pass.
  ASSERT_EQ(Run({"--verbose=false", "--name", "", "--port=0"}), -1) << err_.str();
  EXPECT_FALSE(s_.verbose);
  EXPECT_EQ(s_.name, "");
  EXPECT_EQ(s_.port, 0);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(CommandLineTest, UsageErrorsNameTheFlagAndExitWith2) {
  // A word that looks like a flag is not taken as a value, so "--port --verbose" lacks one, while
  // an empty string is taken and then fails as a number. The twenty nines do not fit in 64 bits
  // and must be refused, not wrapped round into the range.
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--colour", "blue"}, "prog: unknown setting 'colour' (see --help)\n"},
      {{"--colour=blue"}, "prog: unknown setting 'colour' (see --help)\n"},
      {{"-x"}, "prog: unknown option '-x' (see --help)\n"},
      {{"stray"}, "prog: unexpected argument 'stray' (see --help)\n"},
      {{"--port"}, "prog: --port needs a value\n"},
      {{"--port", "--verbose"}, "prog: --port needs a value\n"},
      {{"--port", "seventy"}, "prog: --port must be a whole number from 0 to 65535, not 'seventy'\n"},
      {{"--port=70000"}, "prog: --port must be a whole number from 0 to 65535, not '70000'\n"},
      {{"--port", "80x"}, "prog: --port must be a whole number from 0 to 65535, not '80x'\n"},
      {{"--port", "99999999999999999999"}, "prog: --port must be a whole number from 0 to 65535, not '99999999999999999999'\n"},
      {{"--rate", "nan"}, "prog: --rate must be a number from 1 to 1000, not 'nan'\n"},
      {{"--rate", ""}, "prog: --rate must be a number from 1 to 1000, not ''\n"},
      {{"--verbose=maybe"}, "prog: --verbose must be true or false, not 'maybe'\n"},
      {{"--secret", "hunter2"},
       "prog: --secret is not accepted on the command line (others can read it); use the config file\n"},
      {{"--config"}, "prog: --config needs a value\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(Run(c.args), 2);
    // Compares all of the error output, so a second message after the first would fail as well.
    EXPECT_EQ(err_.str(), c.says);
    EXPECT_EQ(out_.str(), "");
  }
}

TEST_F(CommandLineTest, HelpAndVersionGoToStandardOutputAndExitWith0) {
  // Help ends the run with 0 although a valid setting came before it; -1 here would mean that the
  // program went on to start.
  EXPECT_EQ(Run({"--port", "1", "--help"}), 0);
  for (const char* line : {"prog: a test program", "--port N", "a port", "--config FILE", "--verbose", "--version"})
    EXPECT_NE(out_.str().find(line), std::string::npos) << line << " in\n" << out_.str();
  EXPECT_EQ(out_.str().find("--secret"), std::string::npos) << "a file-only setting is not offered as a flag";
  EXPECT_EQ(Run({"-h"}), 0);
  EXPECT_NE(out_.str().find("--port N"), std::string::npos);
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out_.str(), "prog " + ApplicationVersion() + "\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(CommandLineTest, TheConfigFileIsAppliedFirstAndFlagsOverrideIt) {
  std::string path = WriteConfig("# a comment\n\nport = 81\nname = from the file  \nsecret = s3cret\nverbose = yes\n");
  // The config path stands last on the command line, yet its settings have to be applied before
  // --name.
  ASSERT_EQ(Run({"--name", "flag", "--config", path}), -1) << err_.str();
  EXPECT_EQ(s_.port, 81);
  EXPECT_EQ(s_.name, "flag");
  EXPECT_EQ(s_.secret, "s3cret");
  EXPECT_TRUE(s_.verbose);
  // The first three keys come from the file, in its own order, and the second "name" is the flag
  // that overrides it. The file's secret is applied without being logged.
  EXPECT_EQ(s_.order, (std::vector<std::string>{"port", "name", "verbose", "name"}));
  // On the command line the last of a flag given twice wins, as wrappers expect.
  ASSERT_EQ(Run({"--port", "1", "--port=2"}), -1) << err_.str();
  EXPECT_EQ(s_.port, 2);
}

TEST_F(CommandLineTest, ConfigFileErrorsNameTheFileAndLine) {
  struct Case {
    std::string text;
    std::string says;  // after "prog: PATH:"
  } cases[] = {
      {"port = 80\ncolour = blue\n", "2: unknown setting 'colour' (see --help)"},
      {"port = 80\n\n# again\nport = 81\n", "4: 'port' is set twice (first on line 1); keep one of the two"},
      {"port = eighty\n", "1: port must be a whole number from 0 to 65535, not 'eighty'"},
      {"rate = 1e9\n", "1: rate must be a number from 1 to 1000, not '1e9'"},
      {"verbose\n", "1: expected 'key = value'"},
      {"config = other.conf\n", "1: unknown setting 'config' (see --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string path = WriteConfig(c.text);
    EXPECT_EQ(Run({"--config", path}), 2);
    EXPECT_EQ(err_.str(), "prog: " + path + ":" + c.says + "\n");
  }
  EXPECT_EQ(Run({"--config", (dir_ / "missing.conf").string()}), 2);
  EXPECT_NE(err_.str().find("cannot read the config file"), std::string::npos) << err_.str();
}

TEST_F(CommandLineTest, CommandsTakeTheirArgumentsByPosition) {
  std::string file, json;
  // Like Run, but for a parser with commands. Both commands write FILE into the same variable, so
  // file and json are emptied first to keep an earlier parse from showing through.
  auto run = [&](const std::vector<std::string>& args, std::string& which) {
    file.clear(), json.clear(), which.clear();
    err_.str("");
    CommandLine cli("tool", "tool: a test tool");
    CommandLine& dump = cli.AddCommand("dump", "print FILE");
    dump.AddArgument("FILE", "a file", file);
    CommandLine& pack = cli.AddCommand("pack", "write FILE from JSON");
    pack.AddArgument("JSON", "a JSON file", json);
    // Arguments are filled in the order they were added: "pack in.json out.save" puts in.json into
    // json and out.save into file.
    pack.AddArgument("FILE", "a file", file);
    std::optional<int> exit = cli.Parse(args, out_, err_);
    // Asked only after Parse, through references that AddCommand returned earlier; the one to dump
    // has to stay good when pack is added.
    which = dump.chosen() ? "dump" : pack.chosen() ? "pack" : "";
    return exit ? *exit : -1;
  };
  std::string which;
  ASSERT_EQ(run({"pack", "in.json", "out.save"}, which), -1) << err_.str();
  EXPECT_EQ(which, "pack");
  EXPECT_EQ(json, "in.json");
  EXPECT_EQ(file, "out.save");
  ASSERT_EQ(run({"dump", "a.save"}, which), -1) << err_.str();
  EXPECT_EQ(which, "dump");
  EXPECT_EQ(file, "a.save");
  // In turn: no command at all, a command without its argument, an unknown command, and one
  // argument too many.
  for (const auto& bad : std::vector<std::vector<std::string>>{{}, {"dump"}, {"frobnicate"}, {"dump", "a", "b"}}) {
    EXPECT_EQ(run(bad, which), 2) << testing::PrintToString(bad);
    EXPECT_EQ(err_.str().rfind("tool: ", 0), 0u) << err_.str();
  }
  EXPECT_EQ(run({"frobnicate", "x"}, which), 2);
  EXPECT_EQ(err_.str(), "tool: unknown command 'frobnicate' (see --help)\n");
  EXPECT_EQ(run({"dump"}, which), 2);
  EXPECT_EQ(err_.str(), "tool: FILE is needed (see --help)\n");
}

}  // namespace
