// bench_render: one frame of 980 props, 16 player bodies and the interface at
// 1280x720 on whatever OpenGL the machine has (the software renderer on a
// machine without a GPU), drawn offscreen. Prints the time per frame, the
// draw calls, and the ratio of draw calls to props (batching keeps it small).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/render/Showcase.h"
#include "platform/render/Window.h"

namespace render = platform::render;

// Opens the window before building the scene, then steps both through 45 frames in one loop. The
// times come from the last 40 frames, while the counts printed at the end describe the final frame
// alone.
int main() {
  constexpr int kProps = 980, kBodies = 16, kWarmup = 5, kFrames = 40;
  platform::engine::EngineOptions engineOptions;
  engineOptions.name = "bench-render";
  engineOptions.assetsDir = SANDBOX_ASSETS_DIR;
  engineOptions.application.persistentDataPath = std::filesystem::temp_directory_path() / "sandbox-bench-render";
  engineOptions.randomSeed = 1;
  engineOptions.logToStderr = false;
  platform::engine::Engine engine(engineOptions);

  render::WindowOptions options;
  options.width = 1280;
  options.height = 720;
  options.display = render::DisplayMode::Offscreen;
  std::string error;
  auto window = render::Window::Open(engine, options, error);
  if (!window) {
    std::fprintf(stderr, "bench_render: no OpenGL context: %s\n", error.c_str());
    return 1;
  }
  std::printf("renderer: %s\n", window->description().c_str());

  render::ShowcaseOptions showOptions;
  showOptions.props = kProps;
  showOptions.bodies = kBodies;
  render::Showcase show = render::BuildShowcase(engine, showOptions);

  std::vector<double> frameMs, drawMs;
  render::FrameStats stats;
  for (int i = 0; i < kWarmup + kFrames; ++i) {
    // The pose follows from the frame index, not the clock, so a slow machine steps through the
    // same times as a fast one. The call sits before the timer starts, so its cost stays out of
    // the frame time.
    show.Animate(i * 0.02f);
    auto start = std::chrono::steady_clock::now();
    window->Frame(0.02f);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Frames 0 to 4 run in full but leave no sample, which keeps first-use costs out of the
    // figures.
    if (i >= kWarmup) {
      frameMs.push_back(ms);
      drawMs.push_back(window->stats().drawMs);
    }
    stats = window->stats();
  }
  // Takes its copy by value, so sorting leaves the caller's samples in frame order. It needs at
  // least one sample; with 40 it returns index 20, the upper of the two middle values.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto p95 = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // Multiplying before dividing keeps the integer arithmetic exact enough: 40 * 95 / 100 is 38,
    // the second slowest frame.
    return v[std::min(v.size() - 1, v.size() * 95 / 100)];
  };
  std::printf("props: %d\n", kProps);
  std::printf("player bodies: %d\n", kBodies);
  std::printf("frame (tick and draw) median: %.2f ms\n", median(frameMs));
  std::printf("frame (tick and draw) p95: %.2f ms\n", p95(frameMs));
  std::printf("draw median: %.2f ms\n", median(drawMs));
  std::printf("draw calls: %d\n", stats.drawCalls);
  std::printf("instances: %d\n", stats.instances);
  std::printf("triangles: %d\n", stats.triangles);
  std::printf("renderers drawn: %d\n", stats.renderers);
  // Without the cast, integer division would print 0 for anything under 980 calls; 49 calls give
  // 0.050.
  std::printf("ratio: %.3f (target <= 0.1)\n", static_cast<double>(stats.drawCalls) / kProps);
  return 0;
}
