// What the game's benchmarks share: an engine on the shipped assets (fixed
// seed, quiet log) whose data folder is a temporary one of its own, removed
// with it, and a clock.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine/Engine.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The options of a benchmark's engine: the shipped assets, a quiet log, the
// seed given, its data folder `data`.
inline platform::engine::EngineOptions Options(const std::string& name, const std::filesystem::path& data,
                                               uint32_t seed) {
  platform::engine::EngineOptions options;
  options.name = name;
  options.assetsDir = SANDBOX_ASSETS_DIR;
  options.application.persistentDataPath = data;
  options.randomSeed = seed;
  options.logToStderr = false;
  return options;
}

struct BenchEngine {
  explicit BenchEngine(const std::string& name)
      : data(std::filesystem::temp_directory_path() / ("bench-" + name + "-" + std::to_string(::getpid()))),
        engine(std::make_unique<platform::engine::Engine>(Options("bench", data, 7))) {}
  ~BenchEngine() {
    engine.reset();
    std::filesystem::remove_all(data);
  }
  BenchEngine(const BenchEngine&) = delete;
  BenchEngine& operator=(const BenchEngine&) = delete;

  std::filesystem::path data;
  std::unique_ptr<platform::engine::Engine> engine;
};

}  // namespace bench
