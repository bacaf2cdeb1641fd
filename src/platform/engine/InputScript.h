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
//   2.1 type Canvas/Name = Ann     types into the input field at the path (and ends the edit)
//   2.2 do spawn Crate             runs an action the game registered (and prints its answer)
//   2.5 wait 10 lobby.panel = Multiplayer
//                                  holds the script (its clock too) until the fact reads the
//                                  value, for at most 10 s of real time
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
// by the game (what it knows: props, the player); its actions are what `do`
// can run (the game's, such as a spawn).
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
  enum class Command { Axis, Button, Touch, Mouse, Click, Type, Do, Wait, Print, Quit };
  enum class TouchAction { Down, Move, Up };

  int number = 0;      // line in the file, from 1
  double time = 0;     // s since the script started
  Command command = Command::Quit;
  std::string name;      // axis or button name, click or type path, fact or action name
  std::string argument;  // print, do and wait: what follows the name (a path); type: the text
  std::string expected;  // wait: the value the fact must read
  float value = 0;       // axis; wait: the most seconds of real time to wait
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

  // Actions for `do`: they act and answer what they did. The same rules.
  void RegisterAction(std::string name, Fact action);
  bool HasAction(std::string_view name) const;
  core::Result<std::string> Do(std::string_view name, std::string_view argument) const;

 private:
  std::map<std::string, Fact, std::less<>> facts_;
  std::map<std::string, Fact, std::less<>> actions_;
};

}  // namespace platform::engine
