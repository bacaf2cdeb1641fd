// Reading a timed input script, and the registry of the facts it prints.
//
// Contents: words of a line | reading | ScriptFacts
#include "platform/engine/InputScript.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::engine {

namespace {

using Line = InputScriptLine;

// ---------------------------------------------------------------------------
// Words of a line
// ---------------------------------------------------------------------------

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The result is a view into the caller's text, so it must not outlive it. Text that is all blanks
// gives an empty view, and the '\r' of a Windows line end counts as a space.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Splits off the first word of `rest`.
std::string_view FirstWord(std::string_view& rest) {
  // Without this a leading space would end the word at once and make it empty. Callers read an
  // empty word as "nothing was left".
  rest = Trim(rest);
  size_t end = 0;
  while (end < rest.size() && !IsSpace(rest[end])) ++end;
  std::string_view word = rest.substr(0, end);
  // The remainder is trimmed as well, so callers can test rest.empty() to learn whether anything
  // follows.
  rest = Trim(rest.substr(end));
  return word;
}

// Splits off the last word of `rest`; what is left before it is the name.
std::string_view LastWord(std::string_view& rest) {
  // Works from the end so that a name may hold spaces: "Mouse X 0.5" gives the word "0.5" and
  // leaves "Mouse X". With a single word, that word is returned and `rest` becomes empty.
  rest = Trim(rest);
  size_t start = rest.size();
  while (start > 0 && !IsSpace(rest[start - 1])) --start;
  std::string_view word = rest.substr(start);
  rest = Trim(rest.substr(0, start));
  return word;
}

bool ParseNumber(std::string_view word, double& out) {
  if (word.empty()) return false;
  // strtod needs a terminating null, which a view into the middle of a line does not have, hence
  // the copy.
  std::string text(word);
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  // The whole word must be used up, so "1.5s" fails; the finite test turns away "inf", "nan" and
  // overflow such as "1e999".
  return end == text.c_str() + text.size() && std::isfinite(out);
}

bool ParseWhole(std::string_view word, int& out) {
  // from_chars reports an empty word or a value too large for int as an error. "1.5" stops at the
  // dot, so the end test refuses it.
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), out);
  return error == std::errc() && end == word.data() + word.size();
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

constexpr const char* kCommands = "axis, button, touch, mouse, click, type, do, wait, print or quit";

// Reads the command and its arguments of one line (after its time); the
// message says what is wrong.
core::Result<void> ReadCommand(std::string_view rest, Line& line) {
  const std::string_view command = FirstWord(rest);
  // Wraps ParseNumber so that a failure names the value at fault and can be returned as it is.
  const auto number = [](std::string_view word, const char* what, double& out) -> core::Result<void> {
    if (!ParseNumber(word, out)) return core::Fail(fmt::format("{} must be a number, not \"{}\"", what, word));
    return core::Ok();
  };
  if (command == "axis") {
    line.command = Line::Command::Axis;
    std::string_view value = LastWord(rest);
    // "axis Horizontal" puts its only word in `value` and leaves no name. Testing this before the
    // number gives the message about the missing part instead of one about "Horizontal".
    if (rest.empty()) return core::Fail("axis needs a name and a value: \"axis Horizontal 1\"");
    double v = 0;
    if (auto ok = number(value, "the axis value", v); !ok) return ok;
    line.name = rest;
    line.value = static_cast<float>(v);
    return core::Ok();
  }
  if (command == "button") {
    line.command = Line::Command::Button;
    std::string_view state = LastWord(rest);
    if (rest.empty()) return core::Fail("button needs a name and down or up: \"button Jump down\"");
    if (state != "down" && state != "up")
      return core::Fail(fmt::format("a button goes down or up, not \"{}\"", state));
    line.name = rest;
    line.down = state == "down";
    return core::Ok();
  }
  if (command == "touch") {
    line.command = Line::Command::Touch;
    // The words are gathered first so that their count is known before any is indexed. FirstWord
    // leaves `rest` trimmed, so the loop never adds an empty word.
    std::vector<std::string_view> words;
    while (!rest.empty()) words.push_back(FirstWord(rest));
    if (words.size() != 3 && words.size() != 4)
      return core::Fail("touch needs X Y, then down, move or up, and an optional finger: \"touch 640 360 down\"");
    double x = 0, y = 0;
    if (auto ok = number(words[0], "the touch's x", x); !ok) return ok;
    if (auto ok = number(words[1], "the touch's y", y); !ok) return ok;
    if (words[2] == "down") line.touch = Line::TouchAction::Down;
    else if (words[2] == "move") line.touch = Line::TouchAction::Move;
    else if (words[2] == "up") line.touch = Line::TouchAction::Up;
    else return core::Fail(fmt::format("a touch goes down, move or up, not \"{}\"", words[2]));
    // With three words the finger keeps its default of 0. "-1" does parse as a whole number, so
    // the range needs its own test.
    if (words.size() == 4 && (!ParseWhole(words[3], line.finger) || line.finger < 0))
      return core::Fail(fmt::format("the finger must be a whole number from 0, not \"{}\"", words[3]));
    line.position = {static_cast<float>(x), static_cast<float>(y)};
    return core::Ok();
  }
  if (command == "mouse") {
    line.command = Line::Command::Mouse;
    std::string_view xWord = FirstWord(rest), yWord = FirstWord(rest);
    // An empty second word covers one or both numbers missing; anything left in `rest` is a third
    // word.
    if (yWord.empty() || !rest.empty()) return core::Fail("mouse needs X Y: \"mouse 320 200\"");
    double x = 0, y = 0;
    if (auto ok = number(xWord, "the mouse's x", x); !ok) return ok;
    if (auto ok = number(yWord, "the mouse's y", y); !ok) return ok;
    line.position = {static_cast<float>(x), static_cast<float>(y)};
    return core::Ok();
  }
  if (command == "click") {
    line.command = Line::Command::Click;
    if (rest.empty()) return core::Fail("click needs an object path: \"click GameCanvas/Menu/OK\"");
    line.name = rest;
    return core::Ok();
  }
  if (command == "type") {
    line.command = Line::Command::Type;
    // The first separator splits the line, so the text may hold others: "Canvas/Name = a = b"
    // types "a = b".
    const size_t equals = rest.find(" = ");
    if (equals == std::string_view::npos || Trim(rest.substr(0, equals)).empty())
      return core::Fail("type needs an object path, \" = \" and the text: \"type Canvas/Name = Ann\"");
    line.name = Trim(rest.substr(0, equals));
    // Skips the three characters of the separator. Further spaces before the text are kept, while
    // those at the line's end were already trimmed.
    line.argument = rest.substr(equals + 3);
    return core::Ok();
  }
  if (command == "do") {
    line.command = Line::Command::Do;
    line.name = FirstWord(rest);
    if (line.name.empty()) return core::Fail("do needs the name of an action: \"do spawn Crate\"");
    line.argument = rest;
    return core::Ok();
  }
  if (command == "wait") {
    line.command = Line::Command::Wait;
    double seconds = 0;
    // Takes the seconds off first, so the search below sees only the fact and its value. Missing
    // seconds arrive as an empty word, which ParseNumber refuses.
    if (auto ok = number(FirstWord(rest), "the most seconds to wait", seconds); !ok) return ok;
    if (seconds <= 0) return core::Fail("the most seconds to wait must be above 0");
    const size_t equals = rest.find(" = ");
    // No separator leaves `asked` empty and so the name too. The one test below then covers both
    // mistakes, and returns before `equals + 3` is used.
    std::string_view asked = equals == std::string_view::npos ? std::string_view() : Trim(rest.substr(0, equals));
    line.name = FirstWord(asked);
    if (line.name.empty())
      return core::Fail("wait needs seconds, a fact, \" = \" and its value: \"wait 10 lobby.panel = Multiplayer\"");
    // FirstWord has cut the name from `asked`, so what remains up to the separator is the
    // argument, possibly empty.
    line.argument = asked;
    line.expected = Trim(rest.substr(equals + 3));
    line.value = static_cast<float>(seconds);
    return core::Ok();
  }
  if (command == "print") {
    line.command = Line::Command::Print;
    line.name = FirstWord(rest);
    if (line.name.empty()) return core::Fail("print needs the name of a fact: \"print prop-count\"");
    line.argument = rest;
    return core::Ok();
  }
  if (command == "quit") {
    line.command = Line::Command::Quit;
    if (!rest.empty()) return core::Fail(fmt::format("quit takes nothing after it, not \"{}\"", rest));
    return core::Ok();
  }
  if (command.empty()) return core::Fail(fmt::format("a time needs a command after it: {}", kCommands));
  return core::Fail(fmt::format("unknown command \"{}\" (expected {})", command, kCommands));
}

}  // namespace

// Takes the text line by line and stops at the first mistake, so a caller gets a complete script
// or none. Empty text succeeds with no lines.
core::Result<InputScript> ReadInputScript(std::string_view text, std::string file) {
  InputScript script;
  script.file = std::move(file);
  int number = 0;
  bool quits = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // On a last line without '\n', `end` is npos and substr takes all that remains.
    std::string_view rest = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before blank lines and comments are skipped, so messages give the line's place in
    // the file.
    ++number;
    if (rest.empty() || rest.front() == '#') continue;
    const auto fail = [&](const std::string& what) { return core::Fail(fmt::format("{}:{}: {}", script.file, number, what)); };
    // Stands after the skip, so blank lines and comments may still follow quit.
    if (quits) return fail("nothing can follow quit");
    Line line;
    line.number = number;
    const std::string_view time = FirstWord(rest);
    if (!ParseNumber(time, line.time) || line.time < 0)
      return fail(fmt::format("a line starts with its time in seconds from 0, not \"{}\"", time));
    // Equal times pass, so several actions can share one moment and keep their order in the file.
    if (!script.lines.empty() && line.time < script.lines.back().time)
      return fail(fmt::format("time {} comes before the line above ({})", time, script.lines.back().time));
    if (auto ok = ReadCommand(rest, line); !ok) return fail(ok.error());
    quits = line.command == Line::Command::Quit;
    script.lines.push_back(std::move(line));
  }
  return script;
}

core::Result<InputScript> LoadInputScript(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return core::Fail(fmt::format("{}: cannot be read", file.string()));
  std::ostringstream text;
  // An empty file inserts nothing and sets the stream's fail bit, but str() still gives empty
  // text, which reads as an empty script.
  text << in.rdbuf();
  // The temporary string lives until the call returns, and each line copies its words into its own
  // strings, so no view is left dangling.
  return ReadInputScript(text.str(), file.string());
}

// ---------------------------------------------------------------------------
// ScriptFacts
// ---------------------------------------------------------------------------

void ScriptFacts::Register(std::string name, Fact fact) { facts_[std::move(name)] = std::move(fact); }

void ScriptFacts::Unregister(std::string_view name) {
  // The map's transparent comparison finds a string_view without building a string. An unknown
  // name changes nothing.
  if (auto it = facts_.find(name); it != facts_.end()) facts_.erase(it);
}

bool ScriptFacts::Has(std::string_view name) const { return facts_.find(name) != facts_.end(); }

// Actions have a map of their own, so a fact and an action may share a name.
void ScriptFacts::RegisterAction(std::string name, Fact action) { actions_[std::move(name)] = std::move(action); }

bool ScriptFacts::HasAction(std::string_view name) const { return actions_.find(name) != actions_.end(); }

core::Result<std::string> ScriptFacts::Do(std::string_view name, std::string_view argument) const {
  auto it = actions_.find(name);
  if (it == actions_.end()) {
    std::vector<std::string> known;
    for (const auto& [n, action] : actions_) known.push_back(n);
    return core::Fail(fmt::format("unknown action \"{}\" (known: {})", name, fmt::join(known, ", ")));
  }
  // The action's own answer or failure goes back unchanged.
  return it->second(argument);
}

std::vector<std::string> ScriptFacts::names() const {
  std::vector<std::string> out;
  // The map is ordered, so the names come out sorted, also in the message Ask builds from them.
  for (const auto& [name, fact] : facts_) out.push_back(name);
  return out;
}

core::Result<std::string> ScriptFacts::Ask(std::string_view name, std::string_view argument) const {
  auto it = facts_.find(name);
  if (it == facts_.end())
    return core::Fail(fmt::format("unknown fact \"{}\" (known: {})", name, fmt::join(names(), ", ")));
  return it->second(argument);
}

}  // namespace platform::engine
