/*
 * Plays a list of timed script lines against the running engine. Three cursors walk the same list,
 * each skipping the lines that belong to the others: input is scheduled ahead for the coming
 * frame, actions run in BeforeFrame, and prints, waits and quits run in AfterFrame. The first
 * pending wait is a barrier that no cursor passes until its fact reads the expected text or its
 * time runs out, and the script's clock is held meanwhile. Start has to come first, since both
 * frame hooks do nothing before it.
 */
#include "platform/ui/ScriptRunner.h"

#include <fmt/format.h>

#include "platform/engine/GameObject.h"
#include "platform/ui/UISystem.h"

namespace platform::ui {

using engine::InputScriptLine;
using Command = InputScriptLine::Command;

namespace {

// Frame times are sums of float steps: a line at 0.1 s must not wait a frame
// because ten steps of 0.02 add up to 0.09999999.
constexpr double kTimeTolerance = 1e-5;

// A command has to belong to one of these three groups; the cursors would silently skip one that
// is in none.
bool IsInput(Command c) {
  return c == Command::Axis || c == Command::Button || c == Command::Touch || c == Command::Mouse;
}
bool IsAtEnd(Command c) { return c == Command::Print || c == Command::Quit || c == Command::Wait; }
// Run before the frame's updates, like a player's tap.
bool IsAction(Command c) { return c == Command::Click || c == Command::Type || c == Command::Do; }

}  // namespace

ScriptRunner::ScriptRunner(engine::Engine& engine) : EngineService(engine), driver_(engine) {
  engine.Service<UISystem>();  // reads the frame's touches before clicks run
  // Facts answer in text, and RunWait compares that text exactly, so the formats below matter: a
  // wait on the time has to expect "1.50", not "1.5".
  auto& facts = engine.Service<engine::ScriptFacts>();
  facts.Register("time", [&engine](std::string_view) -> core::Result<std::string> {
    return fmt::format("{:.2f}", engine.time().time);
  });
  facts.Register("frame", [&engine](std::string_view) -> core::Result<std::string> {
    return std::to_string(engine.time().frameCount);
  });
  // Copied into the facts below, as this local ends with the constructor. It holds this, so those
  // facts can be asked only while the runner lives.
  const auto object = [this](std::string_view path) -> core::Result<engine::GameObject*> {
    if (path.empty()) return core::Fail("needs an object path");
    engine::GameObject* go = driver_.Find(path);
    if (!go) return core::Fail(fmt::format("no object at \"{}\"", path));
    return go;
  };
  facts.Register("position", [object](std::string_view path) -> core::Result<std::string> {
    auto go = object(path);
    if (!go) return core::Fail(go.error());
    return (*go)->transform().position().ToString();
  });
  facts.Register("shown", [object](std::string_view path) -> core::Result<std::string> {
    auto go = object(path);
    if (!go) return core::Fail(go.error());
    return std::string((*go)->activeInHierarchy() ? "yes" : "no");
  });
  facts.Register("text", [this, object](std::string_view path) -> core::Result<std::string> {
    auto go = object(path);
    if (!go) return core::Fail(go.error());
    return driver_.ReadText(path);
  });
  facts.Register("button", [&engine](std::string_view name) -> core::Result<std::string> {
    const engine::Input& in = engine.input();
    // The order decides when a press and a release fall in one frame: the answer is then "down".
    if (in.GetButtonDown(name)) return std::string("down");
    if (in.GetButtonUp(name)) return std::string("up");
    return std::string(in.GetButton(name) ? "held" : "released");
  });
  facts.Register("axis", [&engine](std::string_view name) -> core::Result<std::string> {
    // The g format drops trailing zeros: a full axis reads "1" and a half one "0.5".
    return fmt::format("{:g}", engine.input().GetAxis(name));
  });
}

void ScriptRunner::Start(engine::InputScript script, Printer print) {
  script_ = std::move(script);
  print_ = std::move(print);
  started_ = true;
  start_ = engine().time().unscaledTime;
  inputCursor_ = clickCursor_ = endCursor_ = 0;
  waitStart_ = -1;
  // Between two frames: the next frame is frameCount, one step from now.
  ScheduleInput(engine().time().fixedDeltaTime, engine().time().frameCount);
}

// Counts unscaled time, so the game's time scale does not slow the script. AfterFrame moves start_
// forward to hold this clock during a wait.
double ScriptRunner::Now() const { return engine().time().unscaledTime - start_; }

bool ScriptRunner::Due(const InputScriptLine& line, double now) const { return line.time <= now + kTimeTolerance; }

std::string ScriptRunner::Where(const InputScriptLine& line) const {
  return fmt::format("{}:{}", script_.file, line.number);
}

void ScriptRunner::Say(const InputScriptLine& line, const std::string& what) {
  // Prints the time written in the line, not that of the frame it ran in, which may be later.
  if (print_) print_(fmt::format("script {:.2f}: {}", line.time, what));
}

size_t ScriptRunner::Barrier() const {
  // Starting at the end cursor leaves out the waits already over; with none left, the barrier is
  // the end of the list.
  for (size_t i = endCursor_; i < script_.lines.size(); ++i)
    if (script_.lines[i].command == Command::Wait) return i;
  return script_.lines.size();
}

void ScriptRunner::ScheduleInput(double until, int64_t frame) {
  auto& scripted = engine().input().Script();
  const size_t barrier = Barrier();
  for (; inputCursor_ < barrier; ++inputCursor_) {
    const InputScriptLine& line = script_.lines[inputCursor_];
    if (!IsInput(line.command)) continue;
    // Stops at the first input line not yet due, so a later one cannot overtake it, even with a
    // smaller time.
    if (!Due(line, until)) break;
    switch (line.command) {
      case Command::Axis: scripted.SetAxis(frame, line.name, line.value); break;
      case Command::Button:
        if (line.down) scripted.Press(frame, line.name);
        else scripted.Release(frame, line.name);
        break;
      case Command::Mouse: scripted.MoveMouse(frame, line.position); break;
      case Command::Touch:
        switch (line.touch) {
          case InputScriptLine::TouchAction::Down: scripted.TouchDown(frame, line.finger, line.position); break;
          case InputScriptLine::TouchAction::Move: scripted.TouchMove(frame, line.finger, line.position); break;
          case InputScriptLine::TouchAction::Up: scripted.TouchUp(frame, line.finger, line.position); break;
        }
        break;
      default: break;
    }
  }
}

void ScriptRunner::BeforeFrame() {
  if (!started_) return;
  const double now = Now();
  const size_t barrier = Barrier();
  for (; clickCursor_ < barrier; ++clickCursor_) {
    const InputScriptLine& line = script_.lines[clickCursor_];
    if (!IsAction(line.command)) continue;
    if (!Due(line, now)) break;
    if (line.command == Command::Do) {
      RunDo(line);
      continue;
    }
    const bool typing = line.command == Command::Type;
    // A refused action is reported and passed over, not tried again: the loop's step moves the
    // cursor on either way.
    if (typing ? driver_.Type(line.name, line.argument) : driver_.Click(line.name)) continue;
    const char* what = typing ? "typing into" : "the click on";
    Say(line, fmt::format("{} {}: refused: {}", typing ? "type" : "click", line.name, driver_.lastError()));
    engine().log().Error("{}: {} \"{}\" was refused: {}", Where(line), what, line.name, driver_.lastError());
  }
}

void ScriptRunner::RunDo(const InputScriptLine& line) {
  auto& facts = engine().Service<engine::ScriptFacts>();
  const std::string asked = line.argument.empty() ? line.name : line.name + " " + line.argument;
  auto answer = facts.Do(line.name, line.argument);
  if (!answer) {
    Say(line, fmt::format("do {}: {}", asked, answer.error()));
    engine().log().Error("{}: do {}: {}", Where(line), asked, answer.error());
    return;
  }
  Say(line, fmt::format("do {}: {}", asked, *answer));
}

bool ScriptRunner::RunWait(const InputScriptLine& line) {
  auto& facts = engine().Service<engine::ScriptFacts>();
  const double realNow = engine().time().unscaledTime;
  // The first look at this wait notes the engine's time. The script's clock would not do for the
  // limit, as it is held while the wait lasts.
  if (waitStart_ < 0) waitStart_ = realNow;
  auto answer = facts.Ask(line.name, line.argument);
  const std::string asked = line.argument.empty() ? line.name : line.name + " " + line.argument;
  // A failing fact just counts as not there yet, so a wait may ask about an object that appears
  // later.
  if (answer && *answer == line.expected) {
    Say(line, fmt::format("waited {:.2f} s for {} = {}", realNow - waitStart_, asked, line.expected));
    waitStart_ = -1;
    return true;
  }
  // Nothing has elapsed at the first look, so a limit of 0 gives the fact one chance. Giving up
  // returns true as well, which lets the script go on after the error.
  if (realNow - waitStart_ < line.value) return false;
  const std::string last = answer ? *answer : answer.error();
  Say(line, fmt::format("wait for {} = {}: gave up after {:g} s ({})", asked, line.expected, line.value, last));
  engine().log().Error("{}: {} did not read \"{}\" within {:g} s (it reads \"{}\")", Where(line), asked, line.expected,
                       line.value, last);
  waitStart_ = -1;
  return true;
}

void ScriptRunner::RunPrint(const InputScriptLine& line) {
  auto& facts = engine().Service<engine::ScriptFacts>();
  const std::string asked = line.argument.empty() ? line.name : line.name + " " + line.argument;
  if (!facts.Has(line.name)) {
    // Asked only for its error text; this relies on Ask failing for a name that Has denies.
    auto unknown = facts.Ask(line.name, line.argument);
    Say(line, fmt::format("{}: {}", asked, unknown.error()));
    engine().log().Error("{}: {}", Where(line), unknown.error());
    return;
  }
  auto answer = facts.Ask(line.name, line.argument);
  if (!answer) {
    Say(line, fmt::format("{}: {}", asked, answer.error()));
    engine().log().Warning("{}: print {}: {}", Where(line), asked, answer.error());
    return;
  }
  Say(line, fmt::format("{} = {}", asked, *answer));
}

void ScriptRunner::AfterFrame() {
  if (!started_) return;
  const double now = Now();
  for (; endCursor_ < script_.lines.size(); ++endCursor_) {
    const InputScriptLine& line = script_.lines[endCursor_];
    if (!IsAtEnd(line.command)) continue;
    if (!Due(line, now)) break;
    if (line.command == Command::Wait) {
      // With steps of 0.02 s, an unmet wait due at 1.00 moves start_ on by 0.02, so the next frame
      // reads 1.00 again. Once the wait is met, a line at 1.02 runs one frame later.
      if (RunWait(line)) continue;
      // Held: the script's clock stands still until the fact reads the value.
      start_ += engine().time().unscaledDeltaTime;
      // Leaves endCursor_ on the wait, which keeps it the barrier for the other two cursors.
      break;
    }
    if (line.command == Command::Quit) {
      engine().log().Info("{}: the script quits", Where(line));
      // The loop goes on after this call, so prints further down that are already due still run.
      engine().application().Quit();
    } else {
      RunPrint(line);
    }
  }
  // Input of the next frame, which starts after frameCount is counted up.
  ScheduleInput(now + engine().time().fixedDeltaTime, engine().time().frameCount + 1);
}

}  // namespace platform::ui
