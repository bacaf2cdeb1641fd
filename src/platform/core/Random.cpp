#include "platform/core/Random.h"

#include <random>

namespace platform::core {

namespace {
uint64_t SplitMix64(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

Random::Random() {
  std::random_device entropy;
  InitState(entropy());
}

Random::Random(uint32_t seed) { InitState(seed); }

void Random::InitState(uint32_t seed) {
  uint64_t x = seed;
  state_[0] = SplitMix64(x);
  state_[1] = SplitMix64(x);
  // splitmix64 never yields two zero words in a row, but the generator would stall on all-zero.
  if (state_[0] == 0 && state_[1] == 0) state_[1] = 1;
}

uint64_t Random::NextUInt64() {
  uint64_t s1 = state_[0];
  const uint64_t s0 = state_[1];
  const uint64_t result = s0 + s1;
  state_[0] = s0;
  s1 ^= s1 << 23;
  state_[1] = s1 ^ s0 ^ (s1 >> 18) ^ (s0 >> 5);
  return result;
}

float Random::NextUnit() {
  // The top 24 bits fill a float's mantissa exactly.
  return static_cast<float>(NextUInt64() >> 40) * (1.f / 16777216.f);
}

float Random::value() {
  return static_cast<float>(NextUInt64() >> 40) * (1.f / 16777215.f);
}

int Random::Range(int min, int maxExclusive) {
  if (maxExclusive <= min) return min;
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - min);
  // Lemire's multiply-and-reject: no modulo bias.
  uint64_t product = (NextUInt64() >> 32) * span;
  uint32_t low = static_cast<uint32_t>(product);
  if (low < span) {
    uint32_t threshold = static_cast<uint32_t>((0x100000000ull - span) % span);
    while (low < threshold) {
      product = (NextUInt64() >> 32) * span;
      low = static_cast<uint32_t>(product);
    }
  }
  return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(product >> 32));
}

float Random::Range(float min, float maxInclusive) {
  float result = min + (maxInclusive - min) * value();
  // Rounding in the line above may step one ulp past a bound.
  if (min <= maxInclusive) return Mathf::Clamp(result, min, maxInclusive);
  return Mathf::Clamp(result, maxInclusive, min);
}

Vector3 Random::insideUnitSphere() {
  for (;;) {
    Vector3 p(NextUnit() * 2.f - 1.f, NextUnit() * 2.f - 1.f, NextUnit() * 2.f - 1.f);
    if (p.sqrMagnitude() <= 1.f) return p;
  }
}

Vector3 Random::onUnitSphere() {
  for (;;) {
    Vector3 p = insideUnitSphere();
    float sqr = p.sqrMagnitude();
    // Points very near the centre lose direction precision when scaled up.
    if (sqr > 1e-4f) return p / std::sqrt(sqr);
  }
}

Vector2 Random::insideUnitCircle() {
  for (;;) {
    Vector2 p(NextUnit() * 2.f - 1.f, NextUnit() * 2.f - 1.f);
    if (p.sqrMagnitude() <= 1.f) return p;
  }
}

Quaternion Random::rotation() {
  // Uniform unit quaternion from three uniform numbers (Shoemake's method).
  float u1 = NextUnit(), u2 = NextUnit(), u3 = NextUnit();
  float a = std::sqrt(1.f - u1), b = std::sqrt(u1);
  float turn2 = 2.f * Mathf::PI * u2, turn3 = 2.f * Mathf::PI * u3;
  return Quaternion::Normalize(
      {a * std::sin(turn2), a * std::cos(turn2), b * std::sin(turn3), b * std::cos(turn3)});
}

}  // namespace platform::core
