// The engine's random source: repeatable for a seed, and the bounds it promises.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

#include "platform/core/Random.h"

using namespace platform::core;

namespace {
// Checks that a seed fixes the whole sequence and that draws keep their bounds and spread. Draw
// collects 500 floats, ten from each of 50 rounds mixing different kinds of draw, so two sources
// match only if they stay in step across all of these. The remaining tests use fixed seeds, which
// makes their statistical limits repeatable from run to run.
std::vector<float> Draw(Random& random) {
  std::vector<float> out;
  for (int i = 0; i < 50; ++i) {
    out.push_back(random.value());
    out.push_back(static_cast<float>(random.Range(-100, 100)));
    out.push_back(random.Range(-2.f, 2.f));
    Vector3 p = random.insideUnitSphere();
    out.insert(out.end(), {p.x, p.y, p.z});
    Quaternion q = random.rotation();
    out.insert(out.end(), {q.x, q.y, q.z, q.w});
  }
  return out;
}
}  // namespace

TEST(Random, SameSeedSameSequence) {
  Random a(1234), b(1234), other(1235);
  std::vector<float> first = Draw(a);
  EXPECT_EQ(first, Draw(b));
  EXPECT_NE(first, Draw(other));
  // The source has already been drawn from, so this must rewind it completely.
  a.InitState(1234);
  EXPECT_EQ(Draw(a), first);
  // Each source keeps its own state: drawing from one leaves another alone.
  Random c(1234);
  Random d(99);
  // With state shared between sources, these draws would shift the sequence c is about to give.
  Draw(d);
  EXPECT_EQ(Draw(c), first);
}

TEST(Random, IntRangeNeverReturnsTheTop) {
  Random random(7);
  std::set<int> seen;
  for (int i = 0; i < 10000; ++i) {
    int v = random.Range(0, 3);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 3);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 3u);
  for (int i = 0; i < 10000; ++i) {
    int v = random.Range(-5, -3);
    ASSERT_TRUE(v == -5 || v == -4) << v;
  }
  for (int i = 0; i < 1000; ++i) {
    // The width of this range does not fit an int, so computing it as a plain int difference would
    // overflow.
    int v = random.Range(INT_MIN, INT_MAX);
    ASSERT_LT(v, INT_MAX);
  }
  EXPECT_EQ(random.Range(5, 5), 5);
  // Empty and reversed integer ranges both give the first argument; reversed float bounds, in the
  // next test, still span the range between them.
  EXPECT_EQ(random.Range(5, 2), 5);
}

TEST(Random, FloatRangeStaysWithinBothBounds) {
  Random random(42);
  struct Case {
    float min, max;
  } cases[] = {{0, 1}, {0.1f, 0.3f}, {-1000, 1000}, {5, 5}, {3, -2}, {1e-7f, 2e-7f}};
  for (const auto& c : cases) {
    float lo = std::min(c.min, c.max), hi = std::max(c.min, c.max);
    // Each extreme starts at the opposite end, so the first draw replaces both.
    float seenLo = hi, seenHi = lo;
    for (int i = 0; i < 100000; ++i) {
      float v = random.Range(c.min, c.max);
      ASSERT_GE(v, lo) << c.min << ".." << c.max;
      ASSERT_LE(v, hi) << c.min << ".." << c.max;
      seenLo = std::min(seenLo, v);
      seenHi = std::max(seenHi, v);
    }
    // The draws spread over the whole range.
    EXPECT_LE(seenLo, lo + (hi - lo) * 0.01f);
    // For -1000..1000 some draw must exceed 980. With equal bounds the margin is zero and the
    // draws must be exactly 5.
    EXPECT_GE(seenHi, hi - (hi - lo) * 0.01f);
  }
  for (int i = 0; i < 100000; ++i) {
    float v = random.value();
    ASSERT_GE(v, 0.f);
    ASSERT_LE(v, 1.f);
  }
}

TEST(Random, ShapesAreInsideAndSpreadEvenly) {
  Random random(3);
  Vector3 sphereSum, surfaceSum, turnedSum;
  Vector2 discSum;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    Vector3 inside = random.insideUnitSphere();
    ASSERT_LE(inside.sqrMagnitude(), 1.f);
    Vector3 on = random.onUnitSphere();
    ASSERT_NEAR(on.magnitude(), 1.f, 1e-5f);
    Vector2 disc = random.insideUnitCircle();
    ASSERT_LE(disc.sqrMagnitude(), 1.f);
    Quaternion q = random.rotation();
    ASSERT_NEAR(Quaternion::Dot(q, q), 1.f, 1e-5f);
    sphereSum += inside;
    surfaceSum += on;
    discSum += disc;
    // Turning one fixed vector by each rotation gives directions that should cancel out if the
    // rotations favour no side.
    turnedSum += q * Vector3::forward();
  }
  // Even draws average near the centre. Points from only one half of the ball would average about
  // 0.375 away from it.
  EXPECT_LT((sphereSum / n).magnitude(), 0.02f);
  EXPECT_LT((surfaceSum / n).magnitude(), 0.03f);
  EXPECT_LT((discSum / n).magnitude(), 0.02f);
  EXPECT_LT((turnedSum / n).magnitude(), 0.03f);
}
