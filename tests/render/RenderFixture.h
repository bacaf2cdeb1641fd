// An engine with an offscreen window (EGL surfaceless: no display needed),
// and helpers to read the frame. Tests skip only when no OpenGL context can
// be made at all.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "engine/EngineFixture.h"
#include "platform/render/Window.h"

class RenderTest : public EngineTest {
 protected:
  std::filesystem::path AssetsDir() const override { return SANDBOX_ASSETS_DIR; }
  void TearDown() override {
    window_.reset();
    EngineTest::TearDown();
  }

  // False (with the reason in skipReason_) when no OpenGL context can be made.
  bool Open(int width = 640, int height = 360,
            platform::render::GraphicsApi api = platform::render::GraphicsApi::OpenGL33) {
    platform::render::WindowOptions options;
    options.width = width;
    options.height = height;
    options.display = platform::render::DisplayMode::Offscreen;
    options.api = api;
    std::string error;
    window_ = platform::render::Window::Open(*engine_, options, error);
    if (!window_) skipReason_ = "no OpenGL context could be made: " + error;
    return window_ != nullptr;
  }

  platform::render::Window& window() { return *window_; }
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) window_->Frame(0.02f);
  }
  std::filesystem::path TempFile(const std::string& name) const { return dataDir_ / name; }

  std::unique_ptr<platform::render::Window> window_;
  std::string skipReason_;
};

#define OPEN_OR_SKIP(...)                         \
  do {                                            \
    if (!Open(__VA_ARGS__)) GTEST_SKIP() << skipReason_; \
  } while (0)

// Pixels of a picture (rows from the top), addressed like the screen: x from
// the left, y from the bottom.
struct Pixels {
  int width = 0, height = 0;
  const unsigned char* rgba = nullptr;
  platform::core::Color At(int x, int y) const {
    const unsigned char* p = rgba + (static_cast<size_t>(height - 1 - y) * width + x) * 4;
    return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, p[3] / 255.f};
  }
};

inline float ColorDistance(platform::core::Color a, platform::core::Color b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

inline std::string Describe(platform::core::Color c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}
