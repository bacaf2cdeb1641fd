// sandbox-render-demo: the renderer's showcase scene (placeholder props,
// player bodies, sky, effects and interface) in a window, or offscreen with
// --screenshot. For looking at the renderer without the game.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/engine/Engine.h"
#include "platform/render/Showcase.h"
#include "platform/render/Window.h"

namespace render = platform::render;

namespace {

class Animator : public platform::engine::EngineSystem {
 public:
  explicit Animator(platform::engine::Engine& engine) : engine_(engine) {}
  void AfterFrame() override {
    if (show) show->Animate(static_cast<float>(engine_.time().time));
  }
  render::Showcase* show = nullptr;

 private:
  platform::engine::Engine& engine_;
};

}  // namespace

int main(int argc, char** argv) {
  render::WindowOptions window;
  window.title = "Sandbox renderer";
  std::string error;
  if (!render::ParseWindowFlags(argc, argv, window, error)) {
    std::fprintf(stderr, "sandbox-render-demo: %s\n", error.c_str());
    return 2;
  }
  render::ShowcaseOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: sandbox-render-demo [options]\n  --props N   props in the grid (default 24)\n"
                  "  --bodies N  player bodies (default 2)\n%s", render::WindowFlagsUsage());
      return 0;
    } else if ((arg == "--props" || arg == "--bodies") && i + 1 < argc) {
      int n = std::atoi(argv[++i]);
      (arg == "--props" ? options.props : options.bodies) = n < 0 ? 0 : n;
    } else {
      std::fprintf(stderr, "sandbox-render-demo: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    }
  }
  platform::engine::EngineOptions engineOptions;
  engineOptions.name = "render-demo";
  engineOptions.assetsDir = SANDBOX_ASSETS_DIR;
  engineOptions.application.persistentDataPath = std::filesystem::temp_directory_path() / "sandbox-render-demo";
  engineOptions.randomSeed = 1;
  platform::engine::Engine engine(engineOptions);
  render::Showcase show = render::BuildShowcase(engine, options);
  engine.Service<Animator>().show = &show;
  return render::RunWindowed(engine, window);
}
