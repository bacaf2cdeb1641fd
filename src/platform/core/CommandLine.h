// The one command-line and config layer of our programs.
//
// A program declares its settings once; each can then be given as --KEY VALUE
// or --KEY=VALUE on the command line and as "KEY = VALUE" in the config file
// named by --config (ReadKeyValueFile's format). The file is applied first and
// the command line after it, so a flag wins over the file; on the command line
// a later flag wins over an earlier one, while a key set twice in the file is
// an error (one of the two lines is a mistake). Every program also answers
// --help and --version (the application's version, the one the networking
// service matches clients against).
//
// Usage errors (an unknown setting, a missing value, a bad number, a repeated
// key) are printed the same way by every program, "PROGRAM: WHERE ...", and
// Parse asks for exit code 2.
//
//   core::CommandLine cli("sandbox-server", "the networking service");
//   cli.AcceptConfigFile();
//   cli.Add("port", "N", "UDP port (default 5055)", core::WholeInto(settings.port, 0, 65535));
//   if (auto exit = cli.Parse(argc, argv)) return *exit;
//
// Contents: SettingValue | typed setters | CommandLine
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::core {

// A setting's value that cannot be used, or a command line that makes no
// sense; the message names where (the flag, or the file and line).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One value of a setting, with the place it came from for the messages.
struct SettingValue {
  std::string where;  // "--port", or "server.conf:3" for a config file line
  std::string key;    // "port"
  std::string text;   // the value as given

  long long Whole(long long min, long long max) const;
  double Number(double min, double max) const;
  // true, yes, on, 1 / false, no, off, 0
  bool Flag() const;
  // Throws UsageError: "--port must be WHAT, not 'text'" (or "file:3: port must be ...").
  [[noreturn]] void Bad(const std::string& what) const;
};

using SettingApply = std::function<void(const SettingValue&)>;

// --- typed setters: the usual kinds of setting, for CommandLine::Add ------------------------

SettingApply TextInto(std::string& target);
SettingApply FlagInto(bool& target);
SettingApply NumberInto(double& target, double min, double max);
template <class T>
SettingApply WholeInto(T& target, long long min, long long max) {
  return [&target, min, max](const SettingValue& v) { target = static_cast<T>(v.Whole(min, max)); };
}

// --- CommandLine ---------------------------------------------------------------------------------

class CommandLine {
 public:
  // `program` names the program in messages and --help; `about` opens --help.
  CommandLine(std::string program, std::string about);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // Closes --help (exit codes, signals, where more is told).
  void SetFooter(const std::string& text);
  // Adds --config FILE.
  void AcceptConfigFile();

  // A setting with a value. `valueName` stands for the value in --help ("N",
  // "FILE"); `help` may run over several lines.
  void Add(const std::string& key, const std::string& valueName, const std::string& help, SettingApply apply);
  // A setting that is on when named alone (--KEY); --KEY=false, "KEY = no"
  // and the like say so explicitly.
  void AddFlag(const std::string& key, const std::string& help, SettingApply apply);
  // A setting only the config file may give (a secret: every user of the
  // machine can read a command line). On the command line it is refused with
  // `advice` (what to give instead); --help does not list it.
  void AddFileOnly(const std::string& key, const std::string& advice, SettingApply apply);

  // A command of the program ("sandbox-level dump FILE"): its own arguments
  // and settings, its own --help. A program with commands needs one of them.
  CommandLine& AddCommand(const std::string& name, const std::string& help);
  // A required argument of the command (or program) by position.
  void AddArgument(const std::string& name, const std::string& help, std::string& target);
  // After Parse: whether this command was the one given.
  bool chosen() const;

  // Reads the arguments (without the program's name) and applies the
  // settings: the config file's, then the command line's. Returns nullopt to
  // go on, or the exit code to stop with: 0 after --help or --version
  // (printed to `out`), 2 after a usage error (printed to `err`).
  std::optional<int> Parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
  std::optional<int> Parse(int argc, char** argv);

  // A usage error the program finds itself after Parse (a setting that is
  // required in effect), printed like the layer's own. Returns 2.
  int UsageFailure(const std::string& message, std::ostream& err) const;
  int UsageFailure(const std::string& message) const;

  // The --help text.
  std::string Help() const;

 private:
  struct Impl;
  CommandLine(Impl* parent, const std::string& name, const std::string& help);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::core

namespace platform::core {

// --- settings tables -----------------------------------------------------------------------------

// A program's settings as one table, each line a key, the name of its value
// in --help, its help and what it sets.
enum class SettingKind {
  Value,     // --KEY VALUE
  Flag,      // --KEY alone is on (AddFlag)
  FileOnly,  // config file only (AddFileOnly); `help` is then the advice given on the command line
};

template <class Settings>
struct SettingEntry {
  const char* key;
  const char* value;  // ignored for flags and file-only settings
  const char* help;
  std::function<void(Settings&, const SettingValue&)> apply;
  SettingKind kind = SettingKind::Value;
};

template <class Settings>
void AddSettings(CommandLine& cli, Settings& settings, const std::vector<SettingEntry<Settings>>& table) {
  for (const SettingEntry<Settings>& e : table) {
    SettingApply apply = [&settings, &e](const SettingValue& v) { e.apply(settings, v); };
    switch (e.kind) {
      case SettingKind::Value: cli.Add(e.key, e.value, e.help, std::move(apply)); break;
      case SettingKind::Flag: cli.AddFlag(e.key, e.help, std::move(apply)); break;
      case SettingKind::FileOnly: cli.AddFileOnly(e.key, e.help, std::move(apply)); break;
    }
  }
}

}  // namespace platform::core
