// Engines on private data folders under one temporary folder per test, with
// captured log lines. Restarting an engine keeps its data folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"

class FoundationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("sandbox-foundation-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes leftovers only; the folder itself is not created here.
    std::filesystem::remove_all(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Builds an engine whose data folder is root_ / name, so a second call with the same name finds
  // the data of the first. Other application options, such as the platform, pass through
  // unchanged, and the fixed seed makes runs repeatable.
  std::unique_ptr<platform::engine::Engine> MakeEngine(
      const std::string& name, platform::engine::ApplicationOptions app = {},
      std::filesystem::path assets = SANDBOX_ASSETS_DIR) {
    platform::engine::EngineOptions options;
    options.name = name;
    options.assetsDir = std::move(assets);
    options.application = std::move(app);
    // Must come after the move above, which would overwrite the path.
    options.application.persistentDataPath = root_ / name;
    options.randomSeed = 1;
    options.logToStderr = false;
    auto engine = std::make_unique<platform::engine::Engine>(options);
    // Engines of one test share this sink, so log_ collects lines from them all.
    engine->log().AddSink(log_);
    return engine;
  }

  // Advances the engine by n steps of dt: 10 frames at the default step are 0.2 s. Nothing here
  // waits for real time.
  static void Frames(platform::engine::Engine& engine, int n, float dt = 0.02f) {
    for (int i = 0; i < n; ++i) engine.Tick(dt);
  }

  std::filesystem::path root_;
  std::shared_ptr<platform::core::CaptureSink> log_ = std::make_shared<platform::core::CaptureSink>();
};
