// The vehicles' sounds: each car's engine loop and horn, synthesised as
// 16-bit mono WAV files under Sounds/Vehicles/<Car><Engine|Horn>.wav.
//
// The engine loop holds a whole number of firing cycles, so it repeats
// without a click; the horn is two detuned square-ish tones with soft ends.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Sound.h"

namespace fs = std::filesystem;

// main.cpp: writes a generated file.
void Write(const fs::path& file, const std::string& text);

namespace {

using assetgen::kRate;
// In double precision, unlike the shared float constant: the committed sounds were made so.
constexpr double kPi = 3.14159265358979323846;

struct CarSound {
  const char* name;
  double firingHz;  // engine pulses per second at idle
  double hornLow, hornHigh;
};

const CarSound kCars[] = {
    {"SmallCar", 42, 440, 554},
    {"PickUp", 30, 330, 415},
};

std::vector<float> EngineLoop(double hz) {
  const int cycles = static_cast<int>(std::round(hz));  // one second's worth
  const int frames = static_cast<int>(std::round(kRate * cycles / hz));
  std::vector<float> out(frames);
  for (int i = 0; i < frames; ++i) {
    const double phase = 2 * kPi * hz * i / kRate;
    double v = 0.55 * std::sin(phase) + 0.25 * std::sin(2 * phase + 0.4) + 0.12 * std::sin(3 * phase + 1.1) +
               0.08 * std::sin(5 * phase);
    // Each pulse is louder at its start: the firing stroke.
    const double within = std::fmod(hz * i / kRate, 1.0);
    v *= 0.6 + 0.4 * std::exp(-4 * within);
    out[i] = static_cast<float>(0.7 * v);
  }
  return out;
}

double Squarish(double phase) { return std::tanh(3 * std::sin(phase)); }

std::vector<float> Horn(double low, double high) {
  const int frames = static_cast<int>(kRate * 0.6);
  const int fade = kRate / 50;
  std::vector<float> out(frames);
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.5 * Squarish(2 * kPi * low * t) + 0.5 * Squarish(2 * kPi * high * t);
    const double edge = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(frames - 1 - i) / fade});
    out[i] = static_cast<float>(0.45 * v * edge);
  }
  return out;
}

}  // namespace

void WriteVehicleSounds(const fs::path& root) {
  for (const CarSound& car : kCars) {
    Write(root / "Sounds/Vehicles" / (std::string(car.name) + "Engine.wav"), assetgen::Wav(EngineLoop(car.firingHz)));
    Write(root / "Sounds/Vehicles" / (std::string(car.name) + "Horn.wav"), assetgen::Wav(Horn(car.hornLow, car.hornHigh)));
  }
}
