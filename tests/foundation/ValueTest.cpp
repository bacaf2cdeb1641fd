/*
 * Pins down when a Value holder notifies its listeners and what they see. Set moves the current
 * value to the last value, stores the new one and then runs the listeners in order, if the value
 * counts as changed. Plain values are compared by content, shared pointers by identity.
 */
#include "foundation/Value.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

enum class PlayerView { FirstPerson, ThirdPerson, Ragdoll, Vehicle };
struct RaycastData {
  int hit = 0;
};

TEST(ValueTest, BooleanHolderNotifiesOnlyOnRealChanges) {
  Value<bool> taken;
  int calls = 0;
  EXPECT_FALSE(taken.Get());
  taken.AddChangeListener([&] { ++calls; });
  taken.Set(false);
  EXPECT_EQ(calls, 0);
  taken.Set(true);
  EXPECT_EQ(calls, 1);
  taken.Set(true);
  EXPECT_EQ(calls, 1);
  // lastValue is the value before the most recent assignment, not the last change.
  EXPECT_TRUE(taken.GetLastValue());
}

TEST(ValueTest, ListenersSeeNewAndOldValuesAndRunInOrderOfAddition) {
  Value<PlayerView> view;
  std::vector<std::string> seen;
  view.AddChangeListener([&] { seen.push_back("a" + std::to_string(int(view.Get())) + std::to_string(int(view.GetLastValue()))); });
  view.AddChangeListener([&] { seen.push_back("b"); });
  view.Set(PlayerView::Ragdoll);
  // "a20" is the new value Ragdoll (2) followed by the old one, FirstPerson (0).
  EXPECT_EQ(seen, (std::vector<std::string>{"a20", "b"}));
}

TEST(ValueTest, HolderWithoutListenersStillUpdatesBothFields) {
  Value<int> v;
  v.Set(3);
  v.Set(4);
  EXPECT_EQ(v.Get(), 4);
  EXPECT_EQ(v.GetLastValue(), 3);
}

struct Counter {
  int calls = 0;
  void Bump() { ++calls; }
};

TEST(ValueTest, SameListenerTwiceRunsTwiceAndRemovalTakesOneOccurrence) {
  Value<bool> v;
  Counter c;
  v.AddChangeListener(&c, &Counter::Bump);
  v.AddChangeListener(&c, &Counter::Bump);
  v.Set(true);
  EXPECT_EQ(c.calls, 2);
  // One of the two entries stays, so the next change raises the count from 2 to 3 and not to 4.
  v.RemoveChangeListener(&c, &Counter::Bump);
  v.Set(false);
  EXPECT_EQ(c.calls, 3);
  v.RemoveChangeListener(&c, &Counter::Bump);
  v.RemoveChangeListener(&c, &Counter::Bump);  // not there any more: nothing happens
  v.Set(true);
  EXPECT_EQ(c.calls, 3);
}

TEST(ValueTest, ReferenceHoldersCompareByIdentityAndNullOverNullIsAChange) {
  Value<std::shared_ptr<RaycastData>> aim;
  int calls = 0;
  aim.AddChangeListener([&] { ++calls; });
  // The holder starts out null, yet this counts as a change, unlike setting false over false in a
  // boolean holder.
  aim.Set(nullptr);
  EXPECT_EQ(calls, 1);
  auto first = std::make_shared<RaycastData>();
  aim.Set(first);
  EXPECT_EQ(calls, 2);
  aim.Set(first);
  EXPECT_EQ(calls, 2);
  aim.Set(std::make_shared<RaycastData>(*first));  // same contents, another object
  EXPECT_EQ(calls, 3);
}

TEST(ValueTest, ListenerChangingTheListDoesNotAffectTheCurrentCall) {
  Value<bool> v;
  int late = 0;
  // Each run adds one more listener. The one added by the first Set runs in the second, while the
  // one added during the second has to wait, so late ends at 1.
  v.AddChangeListener([&] { v.AddChangeListener([&] { ++late; }); });
  v.Set(true);
  EXPECT_EQ(late, 0);
  v.Set(false);
  EXPECT_EQ(late, 1);
}

}  // namespace
