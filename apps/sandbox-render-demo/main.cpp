// sandbox-render-demo: the renderer's showcase scene (placeholder props,
// player bodies, sky, effects and interface) in a window, or offscreen with
// --screenshot. For looking at the renderer without the game.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/CommandLine.h"
#include "platform/engine/Engine.h"
#include "platform/render/Showcase.h"
#include "platform/render/Window.h"

namespace render = platform::render;

namespace {

// Moves the showcase along with the engine's clock. The engine calls AfterFrame, and the pose is
// computed from the total time, not from a step per frame.
class Animator : public platform::engine::EngineSystem {
 public:
  explicit Animator(platform::engine::Engine& engine) : engine_(engine) {}
  void AfterFrame() override {
    // The pointer is null until main has built the scene, and frames before that are left alone.
    if (show) show->Animate(static_cast<float>(engine_.time().time));
  }
  // Not owned: the scene is a local of main and has to outlive the last frame.
  render::Showcase* show = nullptr;

 private:
  platform::engine::Engine& engine_;
};

}  // namespace

int main(int argc, char** argv) {
  render::WindowOptions window;
  window.title = "Sandbox renderer";
  render::ShowcaseOptions options;
  platform::core::CommandLine cli("sandbox-render-demo",
                                  "sandbox-render-demo: the renderer's showcase scene, without the game.");
  cli.AcceptConfigFile();
  // The default is whatever ShowcaseOptions starts with. The number in the help text is typed
  // separately and has to be kept equal to it.
  cli.Add("props", "N", "props in the grid (default 24)", platform::core::WholeInto(options.props, 0, 100000));
  cli.Add("bodies", "N", "player bodies (default 2)", platform::core::WholeInto(options.bodies, 0, 1000));
  render::AddWindowFlags(cli, window);
  if (auto exit = cli.Parse(argc, argv)) return *exit;
  platform::engine::EngineOptions engineOptions;
  engineOptions.name = "render-demo";
  engineOptions.assetsDir = SANDBOX_ASSETS_DIR;
  engineOptions.application.persistentDataPath = std::filesystem::temp_directory_path() / "sandbox-render-demo";
  // A fixed seed starts the engine's random numbers at the same point in each run.
  engineOptions.randomSeed = 1;
  platform::engine::Engine engine(engineOptions);
  render::Showcase show = render::BuildShowcase(engine, options);
  // Has to come before RunWindowed, or the scene would stand still. show is declared after engine
  // and so is destroyed before it; the pointer is good for as long as RunWindowed runs.
  engine.Service<Animator>().show = &show;
  return render::RunWindowed(engine, window);
}
