// A timed input script: the text a test or a bot gives the game program
// (`sandbox --script FILE`) to drive it without a window. One line per action,
// each at a time in seconds since the script started:
//
//   0.5 axis Horizontal 1          an axis holds a value (0 lets it go)
//   1.0 button Jump down           a button or key name held ... (down | up)
//   1.2 touch 640 360 down         a finger at pixels from bottom left (down | move | up), finger 0
//   1.2 touch 640 360 down 1       ... or the finger named last
//   1.4 mouse 320 200              the mouse moves to pixels from bottom left
//   2.0 click GameCanvas/Menu/OK   a click on the widget at the object path
//   3.0 print prop-count           a line with the named fact (and its argument)
//   4.0 quit                       the program quits
//
// Names and paths run to the value at the end of the line, so "Mouse X" and
// "Wall North" need no quotes. Blank lines and lines starting with # are
// skipped. Times never go back, and nothing may follow quit: both are
// mistakes a reader of the file would not see.
//
// ScriptFacts is what print can ask for: each engine's registry of named
// facts, filled by the platform (time, frame, object positions, inputs) and
// by the game (what it knows: props, the player).
//
// Contents: InputScriptLine | reading | ScriptFacts
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Result.h"

namespace platform::engine {

struct InputScriptLine {
  enum class Command { Axis, Button, Touch, Mouse, Click, Print, Quit };
  enum class TouchAction { Down, Move, Up };

  int number = 0;      // line in the file, from 1
  double time = 0;     // s since the script started
  Command command = Command::Quit;
  std::string name;      // axis or button name, click path, fact name
  std::string argument;  // print: what follows the fact's name (a path), else empty
  float value = 0;       // axis
  bool down = false;     // button
  TouchAction touch = TouchAction::Down;
  core::Vector2 position;  // touch and mouse, pixels from bottom left
  int finger = 0;          // touch
};

struct InputScript {
  std::string file;  // named in messages
  std::vector<InputScriptLine> lines;  // in time order
};

// --- reading --------------------------------------------------------------------------

// Fails with "FILE:LINE: what is wrong" at the first bad line.
core::Result<InputScript> ReadInputScript(std::string_view text, std::string file);
core::Result<InputScript> LoadInputScript(const std::filesystem::path& file);

// --- ScriptFacts ------------------------------------------------------------------------

// A fact answers its argument (empty, or what followed its name) with a value
// or a failure ("no object at ...").
class ScriptFacts {
 public:
  using Fact = std::function<core::Result<std::string>(std::string_view argument)>;

  // A later registration of a name replaces the earlier one.
  void Register(std::string name, Fact fact);
  void Unregister(std::string_view name);
  bool Has(std::string_view name) const;
  // Fails "unknown fact ..." listing the known ones when none has the name.
  core::Result<std::string> Ask(std::string_view name, std::string_view argument) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Fact, std::less<>> facts_;
};

}  // namespace platform::engine
