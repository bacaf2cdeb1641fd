// CLI11 reads the command line (flags with their values, commands and their
// arguments, --help, --version) and collects each setting's values as text;
// this layer then applies them, the config file's first, through the one
// setter of each setting, so a value means and fails the same way wherever
// it was given.
//
// Contents: SettingValue | typed setters | CommandLine (declaring, parsing, applying)
#include "platform/core/CommandLine.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <iostream>
#include <map>
#include <sstream>

#include "platform/core/ConfigFile.h"
#include "platform/core/Version.h"

namespace platform::core {

// ---------------------------------------------------------------------------
// SettingValue
// ---------------------------------------------------------------------------
void SettingValue::Bad(const std::string& what) const {
  // On the command line the flag names the setting already.
  std::string subject = where == "--" + key ? where : where + ": " + key;
  throw UsageError(subject + " must be " + what + ", not '" + text + "'");
}

// The whole text must be the number: for "80x" the conversion stops at the x, short of the end,
// and the value is refused. Empty text, a leading space or plus sign, and a number too large for
// long long are refused too. Both limits are themselves allowed.
long long SettingValue::Whole(long long min, long long max) const {
  long long n = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size() || n < min || n > max)
    Bad("a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  return n;
}

double SettingValue::Number(double min, double max) const {
  double n = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The finite check is needed because from_chars accepts "nan" and "inf", and a NaN would pass
  // both range comparisons, which are false for it.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(n) || n < min || n > max) {
    // A stream prints the limits briefly, 0.5 rather than the 0.500000 that std::to_string would
    // give.
    std::ostringstream range;
    range << "a number from " << min << " to " << max;
    Bad(range.str());
  }
  return n;
}

// The match is exact and case-sensitive, so "True" is refused like any other word.
bool SettingValue::Flag() const {
  if (text == "true" || text == "yes" || text == "on" || text == "1") return true;
  if (text == "false" || text == "no" || text == "off" || text == "0") return false;
  Bad("true or false");
}

// ---------------------------------------------------------------------------
// Typed setters
// ---------------------------------------------------------------------------
SettingApply TextInto(std::string& target) {
  // The setter keeps a reference, so the target must live until parsing is over. It runs once for
  // each value given, and each run overwrites the one before; that is how a flag replaces the
  // config file's value.
  return [&target](const SettingValue& v) { target = v.text; };
}

SettingApply FlagInto(bool& target) {
  return [&target](const SettingValue& v) { target = v.Flag(); };
}

SettingApply NumberInto(double& target, double min, double max) {
  return [&target, min, max](const SettingValue& v) { target = v.Number(min, max); };
}

// ---------------------------------------------------------------------------
// CommandLine
// ---------------------------------------------------------------------------
namespace {

// One declared setting, reached by key when a config file is applied and by its CLI11 option when
// the command line is.
struct Setting {
  std::string key;
  SettingApply apply;
  CLI::Option* option = nullptr;
  std::string fileOnlyAdvice;  // set: refused on the command line
};

// CLI11's own wording for its errors, in ours where it says less.
std::string DescribeParseError(const CLI::ParseError& e, const CLI::App& app) {
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    std::vector<std::string> extra = app.remaining(true);
    std::string first = extra.empty() ? std::string() : extra.front();
    // For "--prot=80" the equals sign is at 6, so 4 characters from position 2 give "prot".
    // Without one, npos less 2 is still longer than the text, and substr takes all the rest.
    if (first.rfind("--", 0) == 0) return "unknown setting '" + first.substr(2, first.find('=') - 2) + "' (see --help)";
    // A lone "-" is not an option and falls through to the unexpected argument message.
    if (first.rfind("-", 0) == 0 && first.size() > 1) return "unknown option '" + first + "' (see --help)";
    return "unexpected argument '" + first + "' (see --help)";
  }
  std::string message = e.what();
  // "--port: 1 required N missing": the flag was the last argument or was
  // followed by another flag.
  if (size_t colon = message.find(": 1 required");
      colon != std::string::npos && message.rfind("--", 0) == 0 && message.ends_with(" missing"))
    return message.substr(0, colon) + " needs a value";
  // Must be tested before the general " is required" ending below, which this message also has. A
  // leftover word means a command was given but not recognised.
  if (message == "A subcommand is required") {
    std::vector<std::string> extra = app.remaining(true);
    if (!extra.empty()) return "unknown command '" + extra.front() + "' (see --help)";
    return "a command is needed (see --help)";
  }
  // 12 is the length of " is required", so "name is required" becomes "name is needed".
  if (message.ends_with(" is required")) return message.substr(0, message.size() - 12) + " is needed (see --help)";
  return message;
}

}  // namespace

// The state behind one command line. Each command has an Impl of its own, forming a tree parallel
// to CLI11's tree of Apps; settings are collected and applied by walking it from the line being
// parsed down through the commands that were given.
struct CommandLine::Impl {
  std::string program;
  std::unique_ptr<CLI::App> ownedApp;  // the program's; a command's App belongs to its parent's
  CLI::App* app = nullptr;
  Impl* root = nullptr;
  std::vector<Setting> settings;
  // Held by pointer so that the references AddCommand returns stay valid when the vector grows.
  std::vector<std::unique_ptr<CommandLine>> commands;
  CLI::Option* configOption = nullptr;
  std::string configPath;

  Setting& Declare(const std::string& key, SettingApply apply, CLI::Option* option) {
    // Keeps every value of a repeated flag instead of failing on the second, which lets
    // ApplyCommandLine apply them one after another.
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    settings.push_back(Setting{key, std::move(apply), option, {}});
    // The reference is good only until the next setting is declared, as the vector may then move
    // its elements.
    return settings.back();
  }

  // Every setting of this line and its commands, by key, for the config file.
  void CollectSettings(std::map<std::string, Setting*>& out) {
    // emplace keeps the first entry, so where this line and a command both declare a key, the
    // file's value goes to this line's setting. Commands not given are skipped, and their keys
    // count as unknown in the file.
    for (Setting& s : settings) out.emplace(s.key, &s);
    for (auto& command : commands)
      if (command->impl_->app->parsed()) command->impl_->CollectSettings(out);
  }

  void ApplyConfigFile(const std::string& path) {
    std::map<std::string, Setting*> byKey;
    CollectSettings(byKey);
    std::map<std::string, int> firstLine;
    // Each line is applied as it is read, so settings from earlier lines have already taken effect
    // when a later one is refused. Settings barred from the command line are accepted here.
    ReadKeyValueFile(path, [&](const std::string& where, const std::string& key, const std::string& value) {
      auto found = byKey.find(key);
      if (found == byKey.end()) throw UsageError(where + ": unknown setting '" + key + "' (see --help)");
      // Takes the digits after the last colon, because the path may contain colons too:
      // "C:/a.conf:12" gives "12".
      std::string lineNumber = where.substr(where.rfind(':') + 1);
      // A second emplace leaves the first entry alone, so the message can name the line where the
      // key was first set.
      auto [first, isNew] = firstLine.emplace(key, std::stoi(lineNumber));
      if (!isNew)
        throw UsageError(where + ": '" + key + "' is set twice (first on line " + std::to_string(first->second) +
                         "); keep one of the two");
      found->second->apply(SettingValue{where, key, value});
    });
  }

  // Searches the commands whether or not they were given, since it is used before anything is
  // parsed.
  const CLI::Option* FindOption(const std::string& name) const {
    if (const CLI::Option* found = app->get_option_no_throw(name)) return found;
    for (const auto& command : commands)
      if (const CLI::Option* found = command->impl_->FindOption(name)) return found;
    return nullptr;
  }

  // CLI11 takes the argument after a flag as its value whatever it is, so
  // "--port --verbose" would try "--verbose" as a port; such a flag has no value.
  std::optional<std::string> FlagWithoutValue(const std::vector<std::string>& args) const {
    // Stops before the last argument, which has nothing after it; a flag there that lacks its
    // value is reported by the parser and reworded in DescribeParseError.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i].rfind("--", 0) != 0 || args[i].find('=') != std::string::npos) continue;
      const CLI::Option* option = FindOption(args[i]);
      // Only a following argument that is itself a declared option counts as a missing value.
      // "--port -h" is caught, while "-5" passes as a value unless an option has that name. Flags
      // that take no value have a minimum of 0 and are skipped.
      if (option && option->get_expected_min() > 0 && args[i + 1].rfind("-", 0) == 0 && FindOption(args[i + 1]))
        return args[i];
    }
    return std::nullopt;
  }

  // The command line's values in the order they were given, so the last of
  // a flag given twice wins and a setting's side effects keep their order.
  void ApplyCommandLine() {
    std::map<const CLI::Option*, Setting*> byOption;
    for (Setting& s : settings) byOption.emplace(s.option, &s);
    std::map<const CLI::Option*, size_t> used;
    for (const CLI::Option* option : app->parse_order()) {
      auto found = byOption.find(option);
      // The parse order also holds options that are not settings, such as --config.
      if (found == byOption.end()) continue;
      const Setting& s = *found->second;
      const std::string flag = "--" + s.key;
      if (!s.fileOnlyAdvice.empty())
        throw UsageError(flag + " is not accepted on the command line (others can read it); " + s.fileOnlyAdvice);
      // The parse order names an option once per use, and this counts the uses so each gets its
      // own value: for "--port 80 --port 81" the first use applies results[0], "80", and the
      // second results[1], "81". This relies on each use bringing one value.
      size_t index = used[option]++;
      const auto& results = option->results();
      s.apply(SettingValue{flag, s.key, index < results.size() ? results[index] : std::string()});
    }
    // A command's settings are applied after those of the line it belongs to.
    for (auto& command : commands)
      if (command->impl_->app->parsed()) command->impl_->ApplyCommandLine();
  }
};

CommandLine::CommandLine(std::string program, std::string about) : impl_(std::make_unique<Impl>()) {
  impl_->program = program;
  impl_->ownedApp = std::make_unique<CLI::App>(about + "\n", program);
  impl_->app = impl_->ownedApp.get();
  impl_->root = impl_.get();
  // Comes before the options are added, because CLI11 gives an option these defaults when it is
  // created.
  impl_->app->option_defaults()->group("Settings");
  impl_->app->set_help_flag("-h,--help", "this text");
  impl_->app->set_version_flag("--version", program + " " + ApplicationVersion(),
                               "print the program's name and version, then quit");
  auto formatter = std::make_shared<CLI::Formatter>();
  formatter->column_width(34);
  formatter->label("OPTIONS", "SETTINGS");
  formatter->label("SUBCOMMAND", "COMMAND");
  formatter->label("Positionals", "Arguments");
  formatter->label("REQUIRED", "");
  impl_->app->formatter(formatter);
}

// CLI11's parent App owns the one made here, so ownedApp stays null and the command is usable only
// as long as its parent.
CommandLine::CommandLine(Impl* parent, const std::string& name, const std::string& help)
    : impl_(std::make_unique<Impl>()) {
  impl_->program = parent->program;
  impl_->root = parent->root;
  impl_->app = parent->app->add_subcommand(name, help);
  impl_->app->group("Commands");
  impl_->app->set_help_flag("-h,--help", "this text");
}

// Defined here, where Impl is a complete type, as unique_ptr needs in order to delete it.
CommandLine::~CommandLine() = default;

void CommandLine::SetFooter(const std::string& text) { impl_->app->footer(text); }

void CommandLine::AcceptConfigFile() {
  // Kept apart from the settings list, so the option is not applied as a setting, and a "config"
  // line inside a config file is refused as unknown unless a setting of that name is declared.
  impl_->configOption =
      impl_->app
          ->add_option("--config", impl_->configPath,
                       "settings read from FILE as \"SETTING = VALUE\" lines (# starts a comment);\n"
                       "flags given as well override the file's")
          ->type_name("FILE");
}

void CommandLine::Add(const std::string& key, const std::string& valueName, const std::string& help,
                      SettingApply apply) {
  impl_->Declare(key, std::move(apply), impl_->app->add_option("--" + key, help)->type_name(valueName));
}

void CommandLine::AddFlag(const std::string& key, const std::string& help, SettingApply apply) {
  impl_->Declare(key, std::move(apply), impl_->app->add_flag("--" + key, help));
}

void CommandLine::AddFileOnly(const std::string& key, const std::string& advice, SettingApply apply) {
  // Declared to the parser all the same, so that the refusal can say why.
  CLI::Option* option = impl_->app->add_option("--" + key)->group("");
  impl_->Declare(key, std::move(apply), option).fileOnlyAdvice = advice;
}

CommandLine& CommandLine::AddCommand(const std::string& name, const std::string& help) {
  impl_->commands.push_back(std::unique_ptr<CommandLine>(new CommandLine(impl_.get(), name, help)));
  // Once a line has a command, exactly one must be given.
  impl_->app->require_subcommand(1);
  return *impl_->commands.back();
}

void CommandLine::AddArgument(const std::string& name, const std::string& help, std::string& target) {
  // CLI11 writes the argument straight into the target while parsing, without a setter, so it
  // cannot come from the config file. The target must outlive the parse.
  impl_->app->add_option(name, target, help)->required()->type_name("");
}

bool CommandLine::chosen() const { return impl_->app->parsed(); }

// An empty result means the program should go on; otherwise the value is its exit code, 0 after
// printing help or the version and 2 for a usage error. Declare all settings, commands and
// arguments before calling this.
std::optional<int> CommandLine::Parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App& app = *impl_->app;
  if (auto flag = impl_->FlagWithoutValue(args)) return UsageFailure(*flag + " needs a value", err);
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them from the back
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    // This handler has to be the last of the four, since the help and version exceptions derive
    // from ParseError and would otherwise be reported as errors.
    return UsageFailure(DescribeParseError(e, app), err);
  }
  try {
    // The file goes first so that flags, applied next, override it whatever their position.
    // Parsing is complete by now, so CollectSettings can tell which commands were given.
    if (impl_->configOption && impl_->configOption->count() > 0) impl_->ApplyConfigFile(impl_->configPath);
    impl_->ApplyCommandLine();
  } catch (const std::exception& e) {
    // UsageError, and the setters' own (a secret file that cannot be read)
    return UsageFailure(e.what(), err);
  }
  return std::nullopt;
}

std::optional<int> CommandLine::Parse(int argc, char** argv) {
  // Drops the program name in argv[0]; with argc 0 there is none, and the range stays empty.
  return Parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), std::cout, std::cerr);
}

// Returns the exit code as well as printing, so a caller can return the result directly.
int CommandLine::UsageFailure(const std::string& message, std::ostream& err) const {
  err << impl_->program << ": " << message << "\n";
  return 2;
}

int CommandLine::UsageFailure(const std::string& message) const { return UsageFailure(message, std::cerr); }

std::string CommandLine::Help() const { return impl_->app->help(); }

}  // namespace platform::core
