/*
 * Checks on which frame a routine resumes and what ends it. Runner's routines append to a log as
 * they pass their waits, and the tests step frames and compare that log. StartRoutine runs the
 * body at once up to its first wait, so entries appear before a frame has passed. The expected
 * counts rest on a step of 0.02 s per frame.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

using namespace platform::engine;

namespace {

class Runner : public Component {
 public:
  std::vector<std::string> log;
  bool flag = false;

  Routine Seconds() {
    log.push_back("start");
    co_await WaitForSeconds(0.1f);
    log.push_back("after 0.1s");
    co_await NextFrame();
    log.push_back("next frame");
    co_await WaitUntil([this] { return flag; });
    log.push_back("flag");
    co_await Inner();
    log.push_back("after inner");
  }
  Routine Inner() {
    log.push_back("inner");
    co_await WaitFrames(2);
    log.push_back("inner done");
  }
  Routine Forever() {
    for (;;) {
      log.push_back("tick");
      co_await NextFrame();
    }
  }
};

class RoutineTest : public EngineTest {};

TEST_F(RoutineTest, WaitsResumeOnTheRightFrames) {
  auto& r = engine().CreateGameObject().AddComponent<Runner>();
  r.StartRoutine(r.Seconds());
  EXPECT_EQ(r.log, (std::vector<std::string>{"start"}));  // runs to its first wait at once
  Frames(4);                                               // 0.08 s
  EXPECT_EQ(r.log.size(), 1u);
  Frames(1);  // 0.10 s
  EXPECT_EQ(r.log.back(), "after 0.1s");
  Frames(1);
  EXPECT_EQ(r.log.back(), "next frame");
  Frames(3);
  EXPECT_EQ(r.log.back(), "next frame");
  r.flag = true;
  Frames(1);
  // The inner routine starts in the same frame as the wait it replaces.
  EXPECT_EQ(r.log, (std::vector<std::string>{"start", "after 0.1s", "next frame", "flag", "inner"}));
  // Inner's two-frame wait ends and the outer routine goes on within the same frame, so "inner
  // done" is already followed by "after inner".
  Frames(2);
  EXPECT_EQ(r.log.back(), "after inner");
}

TEST_F(RoutineTest, GameTimeWaitsFollowTimeScaleAndRealtimeOnesDoNot) {
  auto& r = engine().CreateGameObject().AddComponent<Runner>();
  engine().time().timeScale = 0.5f;
  r.StartRoutine(r.Seconds());
  // At half scale a frame adds 0.01 s of game time, so the 0.1 s wait takes ten frames instead of
  // five.
  Frames(9);  // 0.09 s of game time
  EXPECT_EQ(r.log.size(), 1u);
  Frames(1);
  EXPECT_EQ(r.log.size(), 2u);
}

TEST_F(RoutineTest, RoutinesStopSinglyAllAtOnceOnDeactivationAndOnDestruction) {
  GameObject& go = engine().CreateGameObject();
  auto& r = go.AddComponent<Runner>();
  RoutineHandle a = r.StartRoutine(r.Forever());
  r.StartRoutine(r.Forever());
  EXPECT_EQ(r.log.size(), 2u);
  Frames(1);
  EXPECT_EQ(r.log.size(), 4u);
  // One of the two loops is left, so the next frame adds a single tick and 4 becomes 5.
  r.StopRoutine(a);
  Frames(1);
  EXPECT_EQ(r.log.size(), 5u);
  r.StopAllRoutines();
  Frames(1);
  EXPECT_EQ(r.log.size(), 5u);

  r.StartRoutine(r.Forever());
  go.SetActive(false);
  go.SetActive(true);
  // The sixth entry is the tick made inside StartRoutine; reactivating the object does not bring
  // the routine back.
  Frames(2);
  EXPECT_EQ(r.log.size(), 6u);

  r.StartRoutine(r.Forever());
  engine().Destroy(&go);
  Frames(3);  // nothing runs on a freed component
}

}  // namespace
