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

struct BenchEngine {
  explicit BenchEngine(const std::string& name)
      : data(std::filesystem::temp_directory_path() / ("bench-" + name + "-" + std::to_string(::getpid()))) {
    platform::engine::EngineOptions options;
    options.name = "bench";
    options.assetsDir = SANDBOX_ASSETS_DIR;
    options.application.persistentDataPath = data;
    options.randomSeed = 7;
    options.logToStderr = false;
    engine = std::make_unique<platform::engine::Engine>(options);
  }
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
