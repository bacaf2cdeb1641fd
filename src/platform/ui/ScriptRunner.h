// ScriptRunner: plays a timed input script (platform/engine/InputScript.h) in
// one engine, for tests and bots driving the real program: axes, buttons,
// touches and the mouse through the engine's scripted input, clicks through
// UIDriver (by object path, refused as a player would be refused), prints
// through the engine's ScriptFacts, typing through UIDriver, actions (do) and
// waits through ScriptFacts too.
//
// It lives in the interface facility because it drives both the engine's
// input and the widget tree; it knows nothing of the game, which adds its
// own facts to ScriptFacts.
//
// Timing: a line at time t belongs to the first frame whose time (since the
// script started, counted at the end of the frame, as Update sees game time)
// reaches t. Its input is fed for the start of that frame, its click runs
// before the frame's updates, its print and quit at the frame's end. Input is
// scheduled one fixed step ahead, so times are exact when the engine is ticked
// by the fixed step (the headless program); with real frame times a line runs
// in the frame nearest its time.
#pragma once

#include <functional>
#include <string>

#include "platform/engine/Engine.h"
#include "platform/engine/InputScript.h"
#include "platform/ui/UIDriver.h"

namespace platform::ui {

class ScriptRunner : public engine::EngineSystem, public engine::EngineService {
 public:
  using Printer = std::function<void(const std::string& line)>;

  // Registers the platform's facts: time, frame, position PATH, shown PATH,
  // text PATH, button NAME, axis NAME.
  explicit ScriptRunner(engine::Engine& engine);

  // Plays `script` from now (its time 0). Printed lines ("script 3.00:
  // prop-count = 5") go to `print`. A refused click, an unknown fact or a
  // fact that fails is printed too, and logged (unknown facts and refused
  // clicks as errors: the script expected something the program does not do).
  void Start(engine::InputScript script, Printer print);
  // False once every line has run (or before Start).
  bool running() const {
    const size_t n = script_.lines.size();
    return started_ && (inputCursor_ < n || clickCursor_ < n || endCursor_ < n);
  }

  void BeforeFrame() override;
  void AfterFrame() override;

 private:
  double Now() const;  // s since the script started, at the end of this frame
  bool Due(const engine::InputScriptLine& line, double now) const;
  void ScheduleInput(double until, int64_t frame);
  void RunPrint(const engine::InputScriptLine& line);
  void RunDo(const engine::InputScriptLine& line);
  // True once the wait is over (the fact reads the value, or time ran out).
  bool RunWait(const engine::InputScriptLine& line);
  // The first wait at or after the end cursor: no line beyond it runs before it is over.
  size_t Barrier() const;
  void Say(const engine::InputScriptLine& line, const std::string& what);
  std::string Where(const engine::InputScriptLine& line) const;

  UIDriver driver_;
  engine::InputScript script_;
  Printer print_;
  bool started_ = false;
  double start_ = 0;          // the engine's unscaled time at Start
  size_t inputCursor_ = 0;    // the next input line to schedule
  size_t clickCursor_ = 0;    // the next click to run
  size_t endCursor_ = 0;      // the next print, wait or quit to run
  double waitStart_ = -1;     // unscaled time the wait under way began; -1: none
};

}  // namespace platform::ui
