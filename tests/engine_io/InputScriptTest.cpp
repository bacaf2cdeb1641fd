/*
 * Feeds timed input scripts to the reader as text and compares the parsed lines or the whole error
 * message. Two tables carry most of the work: one holds a single good line per row with the value
 * expected in each field, the other holds bad text with the exact message for it. Further tests
 * cover line numbering across comments and blank lines, a file that cannot be read, and the
 * registry of named facts that is asked for values by name. Results are checked for success before
 * their contents are used, because a failed one has no script to look into.
 */
#include "platform/engine/InputScript.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform::engine;
using Command = InputScriptLine::Command;

namespace {

// One row holds a script line and what each parsed field must be. Fields that a command does not
// use are still compared, so the zeros and empty texts in the table pin down the reader's
// defaults.
struct GoodLine {
  const char* text;
  Command command;
  double time;
  const char* name;
  const char* argument;
  float value;
  bool down;
  InputScriptLine::TouchAction touch;
  float x, y;
  int finger;
};

using Touch = InputScriptLine::TouchAction;

TEST(InputScriptReader, GoodLinesReadIntoTheirCommand) {
  // Names may contain spaces, so the row decides where they end. In "axis Mouse X -2.5" the last
  // word is the value and the rest is the name "Mouse X". In "print position Wall North" the first
  // word is the name and the rest is the argument. A click takes the whole remainder as its path,
  // and a touch without a finger gets finger 0.
  const GoodLine cases[] = {
      {"0.5 axis Horizontal 1", Command::Axis, 0.5, "Horizontal", "", 1, false, Touch::Down, 0, 0, 0},
      {"0.5 axis Mouse X -2.5", Command::Axis, 0.5, "Mouse X", "", -2.5f, false, Touch::Down, 0, 0, 0},
      {"  1   button   Jump   down  ", Command::Button, 1, "Jump", "", 0, true, Touch::Down, 0, 0, 0},
      {"1.0 button Space up", Command::Button, 1, "Space", "", 0, false, Touch::Down, 0, 0, 0},
      {"1.2 touch 640 360 down", Command::Touch, 1.2, "", "", 0, false, Touch::Down, 640, 360, 0},
      {"1.3 touch 10.5 20 move 2", Command::Touch, 1.3, "", "", 0, false, Touch::Move, 10.5f, 20, 2},
      {"1.4 touch 0 0 up", Command::Touch, 1.4, "", "", 0, false, Touch::Up, 0, 0, 0},
      {"1.5 mouse 320 200", Command::Mouse, 1.5, "", "", 0, false, Touch::Down, 320, 200, 0},
      {"2 click GameCanvas(Clone)/Menu/Play Button", Command::Click, 2, "GameCanvas(Clone)/Menu/Play Button", "",
       0, false, Touch::Down, 0, 0, 0},
      {"3 print prop-count", Command::Print, 3, "prop-count", "", 0, false, Touch::Down, 0, 0, 0},
      {"3 print position Wall North", Command::Print, 3, "position", "Wall North", 0, false, Touch::Down, 0, 0, 0},
      {"4\tquit", Command::Quit, 4, "", "", 0, false, Touch::Down, 0, 0, 0},
  };
  for (const GoodLine& c : cases) {
    SCOPED_TRACE(c.text);
    auto script = ReadInputScript(c.text, "good.txt");
    // The assertion ends the test here on a failed read, since the lines below reach into the
    // script.
    ASSERT_TRUE(script) << script.error();
    ASSERT_EQ(script->lines.size(), 1u);
    const InputScriptLine& line = script->lines[0];
    EXPECT_EQ(line.number, 1);
    EXPECT_EQ(line.command, c.command);
    EXPECT_DOUBLE_EQ(line.time, c.time);
    EXPECT_EQ(line.name, c.name);
    EXPECT_EQ(line.argument, c.argument);
    EXPECT_FLOAT_EQ(line.value, c.value);
    EXPECT_EQ(line.down, c.down);
    // In the other rows Down is a mere filler for this column, so the action is compared for touch
    // commands and skipped elsewhere.
    if (c.command == Command::Touch) EXPECT_EQ(line.touch, c.touch);
    EXPECT_FLOAT_EQ(line.position.x, c.x);
    EXPECT_FLOAT_EQ(line.position.y, c.y);
    EXPECT_EQ(line.finger, c.finger);
  }
}

TEST(InputScriptReader, BadLinesAreRefusedWithTheFileLineAndWhatIsWrong) {
  struct Bad {
    const char* text;
    const char* message;  // the whole message
  };
  const Bad cases[] = {
      {"jump", "bad.txt:1: a line starts with its time in seconds from 0, not \"jump\""},
      {"-1 quit", "bad.txt:1: a line starts with its time in seconds from 0, not \"-1\""},
      {"nan quit", "bad.txt:1: a line starts with its time in seconds from 0, not \"nan\""},
      {"1s quit", "bad.txt:1: a line starts with its time in seconds from 0, not \"1s\""},
      {"2", "bad.txt:1: a time needs a command after it: axis, button, touch, mouse, click, type, do, wait, print or quit"},
      {"1 jump", "bad.txt:1: unknown command \"jump\" (expected axis, button, touch, mouse, click, type, do, wait, print or quit)"},
      {"1 axis Horizontal", "bad.txt:1: axis needs a name and a value: \"axis Horizontal 1\""},
      {"1 axis Horizontal full", "bad.txt:1: the axis value must be a number, not \"full\""},
      {"1 button Jump", "bad.txt:1: button needs a name and down or up: \"button Jump down\""},
      {"1 button Jump pressed", "bad.txt:1: a button goes down or up, not \"pressed\""},
      {"1 touch 10 down", "bad.txt:1: touch needs X Y, then down, move or up, and an optional finger: "
                          "\"touch 640 360 down\""},
      {"1 touch ten 10 down", "bad.txt:1: the touch's x must be a number, not \"ten\""},
      {"1 touch 10 10 tap", "bad.txt:1: a touch goes down, move or up, not \"tap\""},
      {"1 touch 10 10 down -1", "bad.txt:1: the finger must be a whole number from 0, not \"-1\""},
      {"1 mouse 10", "bad.txt:1: mouse needs X Y: \"mouse 320 200\""},
      {"1 click", "bad.txt:1: click needs an object path: \"click GameCanvas/Menu/OK\""},
      {"1 print", "bad.txt:1: print needs the name of a fact: \"print prop-count\""},
      {"1 quit now", "bad.txt:1: quit takes nothing after it, not \"now\""},
      // Errors name the line in the file, counting blank lines and comments.
      {"# a walk\n\n2 print time\n1 print time", "bad.txt:4: time 1 comes before the line above (2)"},
      {"1 quit\n2 print time", "bad.txt:2: nothing can follow quit"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.text);
    auto script = ReadInputScript(c.text, "bad.txt");
    ASSERT_FALSE(script);
    // The comparison is for equality, not for a part of the text, so rewording any of these
    // messages in the reader means changing the row here too.
    EXPECT_EQ(script.error(), c.message);
  }
}

TEST(InputScriptReader, CommentsAndBlankLinesAreSkippedAndLinesKeepTheirNumbers) {
  auto script = ReadInputScript("# route\r\n\r\n0 button Jump down\r\n   # later\n0 print frame\n", "walk.txt");
  ASSERT_TRUE(script) << script.error();
  ASSERT_EQ(script->lines.size(), 2u);
  EXPECT_EQ(script->lines[0].number, 3);
  EXPECT_EQ(script->lines[0].name, "Jump");
  EXPECT_EQ(script->lines[1].number, 5);
  EXPECT_EQ(script->file, "walk.txt");
}

TEST(InputScriptReader, AMissingFileIsNamed) {
  auto script = LoadInputScript("/nonexistent/walk.txt");
  ASSERT_FALSE(script);
  // Nothing was read, so the message has the path but no line number.
  EXPECT_EQ(script.error(), "/nonexistent/walk.txt: cannot be read");
}

TEST(ScriptFacts, AnUnknownFactListsTheKnownOnesAndALaterRegistrationReplaces) {
  ScriptFacts facts;
  // "frame" is registered twice with different answers, so the reply "2" proves that the second
  // one took over. The "?" fallback turns a failed question into a readable mismatch.
  facts.Register("frame", [](std::string_view) -> platform::core::Result<std::string> { return std::string("1"); });
  facts.Register("echo", [](std::string_view a) -> platform::core::Result<std::string> { return std::string(a); });
  facts.Register("frame", [](std::string_view) -> platform::core::Result<std::string> { return std::string("2"); });
  EXPECT_EQ(facts.Ask("frame", "").value_or("?"), "2");
  EXPECT_EQ(facts.Ask("echo", "Wall North").value_or("?"), "Wall North");
  auto unknown = facts.Ask("player.view", "");
  ASSERT_FALSE(unknown);
  // The known names come out sorted, not in order of registration, and the replaced "frame" is
  // listed once.
  EXPECT_EQ(unknown.error(), "unknown fact \"player.view\" (known: echo, frame)");
  facts.Unregister("echo");
  EXPECT_FALSE(facts.Has("echo"));
}

}  // namespace
