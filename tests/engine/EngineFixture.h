// A fresh engine on a private data folder, with captured log lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"

// Each test gets an engine with a fixed random seed, a data folder emptied beforehand and a new
// log sink.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart; the test name does the same
    // within one process.
    dataDir_ = std::filesystem::temp_directory_path() /
               ("sandbox-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown may have left a folder of the same name.
    std::filesystem::remove_all(dataDir_);
    engine_ = MakeEngine("test", AssetsDir());
  }
  // The assets the fixture's engine reads: the test folder's data by default.
  virtual std::filesystem::path AssetsDir() const { return SANDBOX_TEST_DATA_DIR; }
  void TearDown() override {
    // The engine goes first, so its folder still exists while it shuts down.
    engine_.reset();
    std::filesystem::remove_all(dataDir_);
  }

  std::unique_ptr<platform::engine::Engine> MakeEngine(const std::string& name,
                                                       std::filesystem::path assets = SANDBOX_TEST_DATA_DIR) {
    platform::engine::EngineOptions options;
    options.name = name;
    options.assetsDir = assets;
    options.application.persistentDataPath = dataDir_ / name;
    options.randomSeed = 1;
    options.logToStderr = false;
    auto engine = std::make_unique<platform::engine::Engine>(options);
    // Engines that a test makes for itself log into the same sink as the fixture's.
    engine->log().AddSink(log_);
    return engine;
  }

  platform::engine::Engine& engine() { return *engine_; }
  void Frames(int n, float dt = 0.02f) {
    for (int i = 0; i < n; ++i) engine_->Tick(dt);
  }

  std::filesystem::path dataDir_;
  std::shared_ptr<platform::core::CaptureSink> log_ = std::make_shared<platform::core::CaptureSink>();
  std::unique_ptr<platform::engine::Engine> engine_;
};
