// Writes the special props' sounds (synthesised waveforms): the explosion of
// a barrel, canister or dynamite, the crackle of a burning prop, and the
// ammunition box's pick-up. Files: Sounds/Props/<Explosion|Burning|PickUp>.wav.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Sound.h"

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text);

namespace {

using assetgen::kPi;
using assetgen::kRate;
using assetgen::Noise;

// A deep blast: a noise burst darkening as it fades, over a falling rumble.
std::vector<float> Blast(uint32_t seed) {
  Noise noise{seed};
  std::vector<float> out(static_cast<size_t>(1.6f * kRate));
  float low = 0, lower = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    float t = static_cast<float>(i) / kRate;
    float n = noise.Next();
    low += (n - low) * (0.5f * std::exp(-t * 3) + 0.03f);
    lower += (low - lower) * 0.05f;
    float rumble = std::sin(2 * kPi * (55 - 20 * t) * t) * std::exp(-t * 2.5f);
    float attack = std::min(1.f, t * 400);
    out[i] = attack * (0.9f * low * std::exp(-t * 4) + 1.6f * lower * std::exp(-t * 1.8f) + 0.45f * rumble);
  }
  return out;
}

// A fire's crackle: soft rushing noise with sparse pops, looping cleanly
// (faded in and out at the ends).
std::vector<float> Crackle(uint32_t seed) {
  Noise noise{seed};
  std::vector<float> out(static_cast<size_t>(2.f * kRate));
  float low = 0, pop = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    float t = static_cast<float>(i) / out.size();
    low += (noise.Next() - low) * 0.06f;
    if (noise.Next() > 0.9992f) pop = 0.7f;
    pop *= 0.985f;
    float edge = std::min(1.f, std::min(t, 1 - t) * 40);
    out[i] = edge * (0.35f * low + pop * noise.Next());
  }
  return out;
}

// Two rising chimes.
std::vector<float> Chime() {
  std::vector<float> out(static_cast<size_t>(0.35f * kRate));
  for (size_t i = 0; i < out.size(); ++i) {
    float t = static_cast<float>(i) / kRate;
    float first = std::sin(2 * kPi * 660 * t) * std::exp(-t * 14);
    float second = t > 0.09f ? std::sin(2 * kPi * 990 * (t - 0.09f)) * std::exp(-(t - 0.09f) * 12) : 0.f;
    out[i] = 0.4f * (first + second) * std::min(1.f, t * 300);
  }
  return out;
}

}  // namespace

// Called by the generator's main with the assets folder.
void WritePropSounds(const fs::path& root) {
  Write(root / "Sounds/Props/Explosion.wav", assetgen::Wav(Blast(91)));
  Write(root / "Sounds/Props/Burning.wav", assetgen::Wav(Crackle(57)));
  Write(root / "Sounds/Props/PickUp.wav", assetgen::Wav(Chime()));
}
