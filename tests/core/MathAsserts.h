// Tolerant comparisons of vectors and rotations for the core tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/core/Math.h"

namespace platform::core::testing {

inline ::testing::AssertionResult Near(Vector3 actual, Vector3 expected, float tolerance = 1e-4f) {
  if (Approximately(actual, expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual.ToString() << " (" << actual.x << ", " << actual.y
                                       << ", " << actual.z << ") is not " << expected.ToString();
}

// Two quaternions are the same rotation when they move every basis vector alike; this checks
// the effect on vectors rather than the quaternion's own equality.
inline ::testing::AssertionResult SameRotation(Quaternion actual, Quaternion expected,
                                               float tolerance = 1e-4f) {
  for (Vector3 axis : {Vector3::right(), Vector3::up(), Vector3::forward()}) {
    Vector3 a = actual * axis, e = expected * axis;
    if (!Approximately(a, e, tolerance))
      return ::testing::AssertionFailure() << actual.ToString() << " is not the rotation "
                                           << expected.ToString() << ": it turns " << axis.ToString()
                                           << " into " << a.ToString() << ", expected " << e.ToString();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace platform::core::testing
