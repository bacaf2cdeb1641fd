// A random source. Each engine owns one (there is no process-wide generator), so
// two engines in one process never disturb each other's sequences, and a seed
// replays the same sequence on every machine (xorshift128+ seeded through
// splitmix64; no library distributions, whose output differs between libraries).
#pragma once

#include <cstdint>

#include "platform/core/Math.h"

namespace platform::core {

class Random {
 public:
  // Seeded from the operating system's entropy: a different sequence every run.
  Random();
  explicit Random(uint32_t seed);

  // Restarts the sequence of `seed`.
  void InitState(uint32_t seed);

  // Uniform in [0, 1], both ends included.
  float value();
  // Uniform in [min, maxExclusive); min when maxExclusive <= min.
  int Range(int min, int maxExclusive);
  // Uniform between the two bounds, both included (the bounds may come in either order).
  float Range(float min, float maxInclusive);

  Vector3 insideUnitSphere();  // uniform in the ball of radius 1
  Vector3 onUnitSphere();      // uniform on the sphere of radius 1
  Vector2 insideUnitCircle();  // uniform in the disc of radius 1
  Quaternion rotation();       // uniform over all rotations, normalised

  // The next 64 raw bits.
  uint64_t NextUInt64();

 private:
  // Uniform in [0, 1).
  float NextUnit();

  uint64_t state_[2];
};

}  // namespace platform::core
