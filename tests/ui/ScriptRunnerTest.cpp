/*
 * Checks timed input scripts from their text to their effect on a live UI. The fixture loads a
 * canvas with one button; Start parses a script and hands it to the engine's runner with a sink
 * that collects the printed lines. Frames then advances the clock that decides which lines are
 * due, and the tests compare clicks and printed lines after a chosen number of 0.02 s ticks. An
 * extra frame or another tick length would shift those expectations. The last test looks at the
 * parser's result without running it.
 */
#include "platform/ui/ScriptRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "ui/UiFixture.h"

using platform::engine::ReadInputScript;
using platform::ui::Button;
using platform::ui::ScriptRunner;

namespace {

// One 100x40 button centred at (100, 500) of the 800x600 screen.
const char* kOk = R"({"name": "Ok", "components": [{"type": "RectTransform", "anchoredPosition": [-300, 200],
    "sizeDelta": [100, 40]}, {"type": "Image"}, {"type": "Button"}]})";

class ScriptRunnerTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_NE(Load(CanvasJson(kOk)), nullptr);
    Get<Button>("Screen(Clone)/Ok")->onClick.Add([this] { ++clicks; });
    Frames(3);  // the script starts some frames into the run, as in the game
  }
  // On a parse error the ASSERT returns from this helper but not from the calling test, which
  // carries on with no script started.
  void Start(const std::string& text) {
    auto script = ReadInputScript(text, "test.script");
    ASSERT_TRUE(script) << script.error();
    runner().Start(std::move(*script), [this](const std::string& line) { printed.push_back(line); });
  }
  ScriptRunner& runner() { return engine_->Service<ScriptRunner>(); }

  int clicks = 0;
  std::vector<std::string> printed;
};

// The script's clock counts from Start, and the first tick after it brings 0.02. A line at 0.1 is
// thus due in the fifth tick, 0.12 in the sixth, 0.2 in the tenth and 0.3 in the fifteenth.
TEST_F(ScriptRunnerTest, ALineRunsInTheFirstFrameWhoseTimeReachesIt) {
  Start(
      "0.1 button Jump down\n"
      "0.1 print button Jump\n"
      "0.12 print button Jump\n"
      "0.2 button Jump up\n"
      "0.2 print button Jump\n"
      "0.3 click Screen(Clone)/Ok\n"
      "0.3 print frame\n");
  Frames(4);  // up to 0.08: nothing yet
  EXPECT_TRUE(printed.empty());
  Frames(1);  // 0.1
  EXPECT_EQ(printed, std::vector<std::string>{"script 0.10: button Jump = down"});
  Frames(9);  // 0.28
  EXPECT_EQ(clicks, 0);
  Frames(1);  // 0.3
  EXPECT_EQ(clicks, 1);
  // A print due in the same frame as a button line sees that line's effect: "down" at 0.10, "held"
  // one tick later, "up" at 0.20.
  EXPECT_EQ(printed, (std::vector<std::string>{"script 0.10: button Jump = down", "script 0.12: button Jump = held",
                                               "script 0.20: button Jump = up",
                                               // 3 frames before the script, 14 of it before this one
                                               "script 0.30: frame = 17"}));
  EXPECT_FALSE(runner().running());
}

TEST_F(ScriptRunnerTest, AFingerOnAButtonClicksItWhenLiftedAndAQuitEndsTheApplication) {
  // The touch point is the centre of the Ok button. The press alone must not click; the click
  // belongs to the lift in the third tick.
  Start(
      "0 touch 100 500 down 3\n"
      "0.06 touch 100 500 up 3\n"
      "0.1 quit\n");
  Frames(2);  // 0.04: held
  EXPECT_EQ(clicks, 0);
  Frames(1);  // 0.06: lifted
  EXPECT_EQ(clicks, 1);
  Frames(1);  // 0.08
  EXPECT_FALSE(engine_->application().quitRequested());
  Frames(1);  // 0.1
  EXPECT_TRUE(engine_->application().quitRequested());
}

TEST_F(ScriptRunnerTest, FactsAnswerByPathAndRefusalsArePrintedAndLogged) {
  Start(
      "0 print position Screen(Clone)/Ok\n"
      "0 print position Screen(Clone)/Gone\n"
      "0 print player.view\n"
      "0 click Screen(Clone)\n");
  Frames(1);
  ASSERT_EQ(printed.size(), 4u);
  // The refused click is the script's last line but is printed first: within a frame the actions
  // come before the prints, so facts describe the state after them.
  EXPECT_EQ(printed[0], "script 0.00: click Screen(Clone): refused: \"Screen(Clone)\" takes no clicks");
  // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
  // coordinates open.
  EXPECT_EQ(printed[1].rfind("script 0.00: position Screen(Clone)/Ok = (", 0), 0u) << printed[1];
  EXPECT_EQ(printed[2], "script 0.00: position Screen(Clone)/Gone: no object at \"Screen(Clone)/Gone\"");
  EXPECT_EQ(printed[3].rfind("script 0.00: player.view: unknown fact \"player.view\" (known: axis, button,", 0), 0u)
      << printed[3];
  EXPECT_EQ(clicks, 0);
}

TEST_F(ScriptRunnerTest, AWaitHoldsEveryLaterLineAndTheClockUntilTheFactReadsItsValue) {
  int spawned = 0;
  auto& facts = engine_->Service<platform::engine::ScriptFacts>();
  // Both callbacks refer to the local counter, so they may run only while this test body does.
  facts.Register("spawned", [&](std::string_view) -> platform::core::Result<std::string> {
    return std::to_string(spawned);
  });
  facts.RegisterAction("spawn", [&](std::string_view what) -> platform::core::Result<std::string> {
    ++spawned;
    return "made " + std::string(what);
  });
  // The first wait stops the clock at 0.00, whatever the later lines' times. Once it is met, the
  // lines at 0.02, 0.04 and 0.06 follow in one tick each.
  Start(
      "0 wait 1 spawned = 1\n"
      "0.02 click Screen(Clone)/Ok\n"
      "0.04 print spawned\n"
      "0.06 do teleport\n"
      "0.08 wait 0.1 spawned = 5\n"
      "0.1 print spawned\n");
  Frames(10);  // held at the first wait: nothing after it runs
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(printed.empty());
  EXPECT_TRUE(facts.HasAction("spawn"));
  ASSERT_TRUE(facts.Do("spawn", "Crate"));
  Frames(1);
  ASSERT_FALSE(printed.empty());
  // The wait began in the first tick and is answered in the eleventh: ten ticks of 0.02 s make
  // 0.20 s, well inside its limit of 1 s.
  EXPECT_EQ(printed[0], "script 0.00: waited 0.20 s for spawned = 1");
  Frames(3);  // the clock went on from the wait's time
  EXPECT_EQ(clicks, 1);
  ASSERT_GE(printed.size(), 3u);
  EXPECT_EQ(printed[1], "script 0.04: spawned = 1");
  EXPECT_EQ(printed[2].rfind("script 0.06: do teleport: unknown action \"teleport\" (known: spawn)", 0), 0u)
      << printed[2];
  Frames(10);  // the second wait gives up after its 0.1 s and the script goes on
  ASSERT_EQ(printed.size(), 5u);
  // The value in brackets is what the fact read when time ran out: 1, where 5 was expected.
  EXPECT_EQ(printed[3], "script 0.08: wait for spawned = 5: gave up after 0.1 s (1)");
  EXPECT_EQ(printed[4], "script 0.10: spawned = 1");
  EXPECT_FALSE(runner().running());
}

TEST_F(ScriptRunnerTest, TypeAndDoLinesAreReadWithTheirTextAndRefusedWhenMalformed) {
  auto script = ReadInputScript(
      "0 type Canvas/Room Name = Ann's room\n"
      "0.5 do spawn Crate\n"
      "1 wait 2.5 text Canvas/Title = Multi player\n",
      "ok.script");
  ASSERT_TRUE(script) << script.error();
  using Command = platform::engine::InputScriptLine::Command;
  const auto& lines = script->lines;
  EXPECT_EQ(lines[0].command, Command::Type);
  // The path keeps its space because the text is split off at the equals sign, not at the first
  // blank.
  EXPECT_EQ(lines[0].name, "Canvas/Room Name");
  EXPECT_EQ(lines[0].argument, "Ann's room");
  EXPECT_EQ(lines[1].command, Command::Do);
  EXPECT_EQ(lines[1].name, "spawn");
  EXPECT_EQ(lines[1].argument, "Crate");
  EXPECT_EQ(lines[2].command, Command::Wait);
  EXPECT_EQ(lines[2].name, "text");
  EXPECT_EQ(lines[2].argument, "Canvas/Title");
  EXPECT_EQ(lines[2].expected, "Multi player");
  EXPECT_FLOAT_EQ(lines[2].value, 2.5f);
  // In order: no text to type, no action name, no time limit, a limit of zero, and no fact to wait
  // for.
  for (const char* bad : {"0 type Canvas/Name\n", "0 do\n", "0 wait lobby.panel = Multiplayer\n",
                          "0 wait 0 lobby.panel = Multiplayer\n", "0 wait 5 = Multiplayer\n"})
    EXPECT_FALSE(ReadInputScript(bad, "bad.script")) << bad;
}

}  // namespace
