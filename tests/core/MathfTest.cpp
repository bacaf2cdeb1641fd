// Scalar helpers: rounding, wrapping, angles, clamping and the damped spring.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "platform/core/Math.h"

using namespace platform::core;

// Compares scalar helpers with tables and hand-worked values, exactly where the answer is an exact
// float and within a small tolerance where wrapping or blending can round. The tests share no
// state and can run in any order. The spring test is the one that feeds results back in: position
// and velocity from one call are the input of the next, so it checks a whole motion and not single
// answers.
TEST(Mathf, RoundingTakesHalvesToEven) {
  // 8388609 is 2^23 + 1, where floats are already one apart: a rounding done by adding 0.5 would
  // land on 8388610.
  struct Case {
    float in;
    int out;
  } cases[] = {
      {0.5f, 0},  {1.5f, 2},   {2.5f, 2},   {3.5f, 4},    {-0.5f, 0},   {-1.5f, -2},
      {-2.5f, -2}, {0.49f, 0}, {0.51f, 1},  {-0.51f, -1}, {-0.49f, 0},  {7.f, 7},
      {-7.f, -7},  {1e9f, 1000000000},      {8388609.f, 8388609},      {-3.2f, -3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Mathf::RoundToInt(c.in), c.out) << c.in;
    // A result of negative zero for -0.5 passes too, since it compares equal to 0.
    EXPECT_EQ(Mathf::Round(c.in), static_cast<float>(c.out)) << c.in;
  }
  // Out of range saturates instead of being undefined.
  EXPECT_EQ(Mathf::RoundToInt(1e20f), INT_MAX);
  EXPECT_EQ(Mathf::RoundToInt(-1e20f), INT_MIN);
  // NaN has no nearest integer and converting it directly is undefined in C++, so the helper must
  // catch it first.
  EXPECT_EQ(Mathf::RoundToInt(NAN), 0);
  // A plain cast would cut -0.5 to 0; the floor has to go down to -1.
  EXPECT_EQ(Mathf::FloorToInt(-0.5f), -1);
  EXPECT_EQ(Mathf::CeilToInt(-0.5f), 0);
  EXPECT_EQ(Mathf::CeilToInt(1.01f), 2);
}

TEST(Mathf, RepeatWrapsNegativesIntoRange) {
  struct Case {
    float t, length, out;
  } cases[] = {
      {370, 360, 10}, {-10, 360, 350}, {-370, 360, 350}, {720, 360, 0}, {0, 360, 0},
      {5.5f, 2, 1.5f}, {-0.5f, 2, 1.5f}, {-1e-8f, 360, 0},
  };
  for (const auto& c : cases) {
    float r = Mathf::Repeat(c.t, c.length);
    EXPECT_NEAR(r, c.out, 1e-4f) << c.t << " % " << c.length;
    EXPECT_GE(r, 0.f);
    // The bound is strict for the sake of -1e-8: adding 360 to it gives exactly 360 in float,
    // which must come back as 0.
    EXPECT_LT(r, c.length);
  }
  // The value climbs from 0 to 2 and falls back over the next 2, a period of 4. So 3 is one step
  // down from the top, 5 is 1 in the second period, and -1 counts as 3.
  EXPECT_NEAR(Mathf::PingPong(3, 2), 1.f, 1e-6f);
  EXPECT_NEAR(Mathf::PingPong(5, 2), 1.f, 1e-6f);
  EXPECT_NEAR(Mathf::PingPong(-1, 2), 1.f, 1e-6f);
}

TEST(Mathf, AnglesGoTheShortWayAcross360) {
  // The plain difference is -340; a full turn more gives the short way, 20.
  EXPECT_NEAR(Mathf::DeltaAngle(350, 10), 20.f, 1e-4f);
  EXPECT_NEAR(Mathf::DeltaAngle(10, 350), -20.f, 1e-4f);
  // A half turn is equally short both ways and must come out positive.
  EXPECT_NEAR(Mathf::DeltaAngle(0, 180), 180.f, 1e-4f);
  EXPECT_NEAR(Mathf::DeltaAngle(720, -30), -30.f, 1e-4f);
  // Halfway is 350 + 20 * 0.5 = 360, a blend that need not be wrapped, so Repeat folds it to 0
  // before the check.
  EXPECT_NEAR(Mathf::Repeat(Mathf::LerpAngle(350, 10, 0.5f), 360), 0.f, 1e-4f);
  EXPECT_NEAR(Mathf::LerpAngle(10, 350, 0.5f), 0.f, 1e-4f);
  // The result is start plus short-way difference, so it is -90 and not 270.
  EXPECT_NEAR(Mathf::LerpAngle(0, 270, 1), -90.f, 1e-4f);
  EXPECT_NEAR(Mathf::LerpAngle(0, 270, 5), -90.f, 1e-4f);  // t clamped
  EXPECT_NEAR(Mathf::MoveTowardsAngle(350, 10, 5), 355.f, 1e-4f);
  // The step of 50 is larger than the gap of 20 and must stop on the target; Repeat accepts it as
  // 10 or as 370.
  EXPECT_NEAR(Mathf::Repeat(Mathf::MoveTowardsAngle(350, 10, 50), 360), 10.f, 1e-4f);
}

TEST(Mathf, ClampAndLerpClampTheirParameter) {
  EXPECT_EQ(Mathf::Clamp(5.f, 0.f, 3.f), 3.f);
  EXPECT_EQ(Mathf::Clamp(-5.f, 0.f, 3.f), 0.f);
  EXPECT_EQ(Mathf::Clamp(2.f, 0.f, 3.f), 2.f);
  EXPECT_EQ(Mathf::Clamp(9, 1, 4), 4);
  EXPECT_EQ(Mathf::Clamp(-9, 1, 4), 1);
  EXPECT_EQ(Mathf::Clamp01(1.5f), 1.f);
  EXPECT_EQ(Mathf::Clamp01(-0.5f), 0.f);
  EXPECT_EQ(Mathf::Lerp(0, 10, 2), 10.f);
  EXPECT_EQ(Mathf::Lerp(0, 10, -1), 0.f);
  EXPECT_EQ(Mathf::Lerp(0, 10, 0.25f), 2.5f);
  EXPECT_EQ(Mathf::LerpUnclamped(0, 10, 2), 20.f);
  EXPECT_EQ(Mathf::InverseLerp(10, 20, 15), 0.5f);
  EXPECT_EQ(Mathf::InverseLerp(10, 20, 30), 1.f);
  // An empty range would divide 0 by 0; the answer is fixed at 0.
  EXPECT_EQ(Mathf::InverseLerp(5, 5, 5), 0.f);
  EXPECT_EQ(Mathf::SmoothStep(0, 1, 0.5f), 0.5f);
  // The third argument is a blend factor clamped to 0..1, not a position between 2 and 4, so 3
  // means the far end.
  EXPECT_EQ(Mathf::SmoothStep(2, 4, 3), 4.f);
  EXPECT_EQ(Mathf::MoveTowards(0, 10, 3), 3.f);
  EXPECT_EQ(Mathf::MoveTowards(0, -10, 3), -3.f);
  EXPECT_EQ(Mathf::MoveTowards(9, 10, 3), 10.f);
  // Zero counts as positive. The spring test needs this: where start and target are equal, a
  // direction of 0 would make its checks pass for any motion.
  EXPECT_EQ(Mathf::Sign(0), 1.f);
  EXPECT_EQ(Mathf::Sign(-0.1f), -1.f);
}

TEST(Mathf, ApproximatelyScalesWithMagnitude) {
  EXPECT_TRUE(Mathf::Approximately(1.f, 1.f + 1e-7f));
  EXPECT_FALSE(Mathf::Approximately(1.f, 1.0001f));
  // A gap of 0.5 is accepted at a million while 0.0001 is refused at one, so the tolerance grows
  // with the values.
  EXPECT_TRUE(Mathf::Approximately(1e6f, 1e6f + 0.5f));
  EXPECT_FALSE(Mathf::Approximately(0.f, 1e-7f));
  EXPECT_TRUE(Mathf::Approximately(0.f, 0.f));
}

TEST(Mathf, SmoothDampConvergesWithoutOvershoot) {
  struct Case {
    float from, to, smoothTime, maxSpeed, dt, startVelocity;
  } cases[] = {
      {0, 10, 0.3f, Mathf::Infinity, 1.f / 60, 0},
      {10, -5, 0.1f, Mathf::Infinity, 1.f / 30, 0},
      {0, 10, 0.1f, Mathf::Infinity, 0.5f, 0},  // steps longer than the smoothing time
      {0, 100, 0.5f, 20, 1.f / 60, 0},          // speed-limited
      {3, 3, 0.2f, Mathf::Infinity, 1.f / 60, 0},
      {0, 1, 0.3f, Mathf::Infinity, 1.f / 60, 40},  // already rushing at the target
      {1, 1, 0.3f, Mathf::Infinity, 1.f / 60, 40},  // on the target, still moving
  };
  for (const auto& c : cases) {
    float position = c.from, velocity = c.startVelocity;
    // Multiplying by the direction lets one inequality serve rising and falling cases. Going from
    // 10 to -5, position 0 gives (-5 - 0) * -1 = 5, still short of the target.
    float direction = Mathf::Sign(c.to - c.from);
    float previous = position;
    for (int step = 0; step < 2000; ++step) {
      // Velocity is updated in place and must be carried to the next step; resetting it would
      // restart the spring each time.
      position = Mathf::SmoothDamp(position, c.to, velocity, c.smoothTime, c.maxSpeed, c.dt);
      ASSERT_TRUE(std::isfinite(position) && std::isfinite(velocity));
      // No slack here: with start and target both 1 and a velocity of 40, the position may not
      // leave 1 upwards at all.
      EXPECT_GE((c.to - position) * direction, 0.f) << "overshot " << c.from << "->" << c.to;
      EXPECT_GE((position - previous) * direction, -1e-5f) << "moved back";
      if (c.startVelocity == 0) {
        // This binds only where the speed is finite: 20 / 60 * 1.01 allows about 0.337 per step.
        EXPECT_LE(std::fabs(position - previous), c.maxSpeed * c.dt * 1.01f) << "too fast";
      }
      previous = position;
    }
    EXPECT_NEAR(position, c.to, 1e-3f);
  }
  // No time passed: nothing moves and nothing becomes NaN.
  float velocity = 1;
  EXPECT_EQ(Mathf::SmoothDamp(2, 5, velocity, 0.3f, Mathf::Infinity, 0), 2.f);
  EXPECT_EQ(velocity, 1.f);
}
