// The generator's sound helpers: a repeatable noise source and the WAV
// writer (16-bit mono at kRate).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

// A repeatable noise source: the same sounds on every run.
struct Noise {
  uint32_t state;
  float Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 8388608.f - 1.f;
  }
};

constexpr int kRate = 22050;
constexpr float kPi = 3.14159265f;

inline std::string Wav(const std::vector<float>& samples) {
  auto u32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto u16 = [](std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
  };
  std::string out = "RIFF";
  uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  u32(out, 36 + data);
  out += "WAVEfmt ";
  u32(out, 16);
  u16(out, 1);
  u16(out, 1);
  u32(out, kRate);
  u32(out, kRate * 2);
  u16(out, 2);
  u16(out, 16);
  out += "data";
  u32(out, data);
  for (float s : samples) {
    int v = static_cast<int>(std::lround(std::clamp(s, -1.f, 1.f) * 32767));
    u16(out, static_cast<uint16_t>(static_cast<int16_t>(v)));
  }
  return out;
}

}  // namespace assetgen
