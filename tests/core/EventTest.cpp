// Listener lists: order, duplicates, removal and changes made while raising.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Event.h"

using namespace platform::core;

namespace {
// Checks Event's listener list by letting each listener add its mark to one string, which then
// shows who ran and in what order. Recorder offers two methods on one object, so that removal by
// object and method can be told from removal by object alone; lambdas are removed by the
// ListenerId that Add returns. Further tests change the list from inside a raise and draw ids on
// several threads.
struct Recorder {
  std::string* log;
  char name;
  void OnRaised(int) { *log += name; }
  // Logs the capital of the name, so 'b' gives 'b' - 'a' + 'A' = 'B'; this holds for lower-case
  // names only.
  void OnOther(int) { *log += static_cast<char>(name - 'a' + 'A'); }
};
}  // namespace

TEST(Event, ListenersRunInOrderOfAddition) {
  std::string log;
  Recorder a{&log, 'a'}, b{&log, 'b'};
  Event<int> raised;
  raised.Add(&b, &Recorder::OnRaised);
  raised.Add([&](int) { log += '1'; });
  raised.Add(&a, &Recorder::OnRaised);
  raised.Add([&](int v) { log += std::to_string(v); });
  raised.Invoke(7);
  EXPECT_EQ(log, "b1a7");
}

TEST(Event, SameMethodTwiceIsCalledTwiceAndRemoveTakesTheLastAdded) {
  std::string log;
  Recorder a{&log, 'a'};
  Event<int> raised;
  raised.Add(&a, &Recorder::OnRaised);
  raised.Add([&](int) { log += '-'; });
  raised.Add(&a, &Recorder::OnRaised);
  raised.Invoke(0);
  EXPECT_EQ(log, "a-a");

  log.clear();
  EXPECT_TRUE(raised.Remove(&a, &Recorder::OnRaised));
  raised.Invoke(0);
  EXPECT_EQ(log, "a-");  // the first occurrence keeps its place before the lambda
}

TEST(Event, RemovingMatchesObjectAndMethodExactly) {
  std::string log;
  Recorder a{&log, 'a'}, b{&log, 'b'};
  Event<int> raised;
  raised.Add(&a, &Recorder::OnRaised);
  raised.Add(&a, &Recorder::OnOther);
  raised.Add(&b, &Recorder::OnRaised);
  ListenerId lambda = raised.Add([&](int) { log += '!'; });

  EXPECT_FALSE(raised.Remove(&b, &Recorder::OnOther));  // never added
  // An id that no Add in this test has returned, so there is nothing to remove.
  EXPECT_FALSE(raised.Remove(lambda + 1000));
  raised.Invoke(0);
  EXPECT_EQ(log, "aAb!");

  log.clear();
  EXPECT_TRUE(raised.Remove(&a, &Recorder::OnRaised));
  EXPECT_TRUE(raised.Remove(lambda));
  EXPECT_FALSE(raised.Remove(lambda));
  raised.Invoke(0);
  EXPECT_EQ(log, "Ab");

  log.clear();
  // Goes by the object, whichever method was added. What is left is OnOther of a, hence "A" and a
  // count of 1.
  raised.RemoveAllOf(&b);
  raised.Invoke(0);
  EXPECT_EQ(log, "A");
  EXPECT_EQ(raised.Count(), 1u);
}

TEST(Event, ChangesDuringARaiseApplyFromTheNextOne) {
  std::string log;
  Event<int> raised;
  ListenerId later = 0;
  // Limits the changes to the first raise; otherwise each raise would add one more listener.
  bool first = true;
  raised.Add([&](int) {
    log += 'x';
    if (!first) return;
    first = false;
    raised.Remove(later);                       // has not run yet: still runs this time
    raised.Add([&](int) { log += 'n'; });       // added now: runs from the next raise
  });
  later = raised.Add([&](int) { log += 'l'; });
  raised.Invoke(0);
  EXPECT_EQ(log, "xl");
  log.clear();
  raised.Invoke(0);
  EXPECT_EQ(log, "xn");
}

TEST(Event, ClearingDuringARaiseFinishesTheRaise) {
  std::string log;
  Event<> raised;
  raised.Add([&] {
    log += 'a';
    // Clears the list that holds the lambda now running, so Invoke has to keep the listeners of
    // this raise alive until it is done.
    raised.Clear();
  });
  raised.Add([&] { log += 'b'; });
  raised.Invoke();
  EXPECT_EQ(log, "ab");
  EXPECT_TRUE(raised.Empty());
}

TEST(Event, EnginesOnSeveralThreadsGetDistinctIds) {
  // Each thread has its own event, as each engine has its own; ids must still never repeat.
  const int perThread = 20000;
  // Sized before the threads start, so each thread fills a vector of its own and the references to
  // them stay good without a lock.
  std::vector<std::vector<ListenerId>> ids(4);
  std::vector<std::thread> threads;
  for (auto& out : ids)
    threads.emplace_back([&out] {
      Event<double> own;
      for (int i = 0; i < perThread; ++i) out.push_back(own.Add([](double) {}));
    });
  for (auto& thread : threads) thread.join();
  std::set<ListenerId> distinct;
  for (const auto& out : ids) distinct.insert(out.begin(), out.end());
  // A set drops repeats, so one id shared between threads would leave fewer than 4 * 20000 =
  // 80000.
  EXPECT_EQ(distinct.size(), ids.size() * perThread);
}
