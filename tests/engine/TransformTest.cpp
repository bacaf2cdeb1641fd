/*
 * Checks how a transform combines its local values with its parent's pose, how siblings are
 * ordered and found by path, and how a change stamp spreads downwards. The tests build small
 * hierarchies, change links or poses, and read the result back through other accessors. Local
 * values are relative to the parent, so the same child can be checked in both spaces.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

using namespace platform::engine;
using platform::core::Approximately;
using platform::core::Quaternion;
using platform::core::Vector3;

namespace {

class TransformTest : public EngineTest {};

TEST_F(TransformTest, ChildrenFollowTheParentPose) {
  GameObject& parent = engine().CreateGameObject("p");
  GameObject& child = engine().CreateGameObject("c");
  parent.transform().SetPosition({1, 2, 3});
  parent.transform().SetRotation(Quaternion::Euler(0, 90, 0));
  parent.transform().SetLocalScale({2, 2, 2});
  child.transform().SetParent(&parent.transform(), /*worldPositionStays=*/false);
  child.transform().SetLocalPosition({0, 0, 1});
  // Forward of the parent is +x after a 90 degree turn about up; scale doubles the offset.
  EXPECT_TRUE(Approximately(child.transform().position(), Vector3(3, 2, 3)));
  EXPECT_TRUE(Approximately(child.transform().forward(), Vector3(1, 0, 0)));
  // Undoes the parent's pose step by step: (3, 2, 3) minus (1, 2, 3) is (2, 0, 0), turned back it
  // is (0, 0, 2), and divided by the scale it is (0, 0, 1).
  EXPECT_TRUE(Approximately(parent.transform().InverseTransformPoint(child.transform().position()), Vector3(0, 0, 1)));
  // A direction is turned but not scaled, so its length stays 1; the vector below is also scaled
  // and gets length 2. The parent's position enters neither.
  EXPECT_TRUE(Approximately(parent.transform().TransformDirection({0, 0, 1}), Vector3(1, 0, 0)));
  EXPECT_TRUE(Approximately(parent.transform().TransformVector({0, 0, 1}), Vector3(2, 0, 0)));
}

TEST_F(TransformTest, ReparentingKeepsTheWorldPoseOnlyWhenAsked) {
  GameObject& a = engine().CreateGameObject("a");
  GameObject& b = engine().CreateGameObject("b");
  a.transform().SetPosition({10, 0, 0});
  b.transform().SetPosition({1, 1, 1});
  b.transform().SetParent(&a.transform(), true);
  EXPECT_TRUE(Approximately(b.transform().position(), Vector3(1, 1, 1)));
  // The local position takes up the parent's offset, 1 - 10 = -9 on x, which is what leaves the
  // world position unchanged.
  EXPECT_TRUE(Approximately(b.transform().localPosition(), Vector3(-9, 1, 1)));
  // With false the local numbers are kept instead, so (-9, 1, 1) becomes the world position once
  // there is no parent.
  b.transform().SetParent(nullptr, false);
  EXPECT_TRUE(Approximately(b.transform().position(), Vector3(-9, 1, 1)));
}

TEST_F(TransformTest, SiblingOrderAndPathsAndCycles) {
  GameObject& root = engine().CreateGameObject("root");
  GameObject& x = engine().CreateGameObject("x");
  GameObject& y = engine().CreateGameObject("y");
  x.transform().SetParent(&root.transform());
  y.transform().SetParent(&root.transform());
  EXPECT_EQ(y.transform().GetSiblingIndex(), 1);
  y.transform().SetAsFirstSibling();
  EXPECT_EQ(root.transform().GetChild(0), &y.transform());
  EXPECT_EQ(engine().Find("root/x"), &x);
  root.transform().SetParent(&x.transform());  // refused: x is inside root
  EXPECT_EQ(root.transform().parent(), nullptr);
}

TEST_F(TransformTest, EveryWorldChangeBumpsTheStampOfTheWholeSubtree) {
  GameObject& a = engine().CreateGameObject("a");
  GameObject& b = engine().CreateGameObject("b");
  b.transform().SetParent(&a.transform());
  // Taken after parenting, so the later growth can come only from moving a.
  uint64_t before = b.transform().changeStamp();
  a.transform().SetPosition({0, 1, 0});
  EXPECT_GT(b.transform().changeStamp(), before);
}

}  // namespace
