// The game. For now it starts the engine headless on the sample scene, runs a
// few seconds of frames and says what happened.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/Engine.h"
#include "engine/Reflect.h"

using namespace platform::engine;

namespace {

// Turns its object about the vertical axis: proof that frames run.
class Turntable : public Component {
 public:
  float degreesPerSecond = 90;
  void Update() override {
    transform().Rotate({0, degreesPerSecond * engine().time().deltaTime, 0});
  }
};
SANDBOX_COMPONENT(Turntable) { t.Field("degreesPerSecond", &Turntable::degreesPerSecond); }

void Usage() {
  std::puts(
      "usage: sandbox [options]\n"
      "  --assets DIR     assets folder (default: the source tree's assets)\n"
      "  --data DIR       persistent data folder (default: ~/.local/share/sandbox)\n"
      "  --scene NAME     scene to start (default: Sample)\n"
      "  --frames N       frames to run headless before quitting (default: 150)\n"
      "  --headless       run without a window (the only mode for now)\n"
      "  --help           this text");
}

}  // namespace

int main(int argc, char** argv) {
  EngineOptions options;
  options.name = "sandbox";
  options.assetsDir = SANDBOX_ASSETS_DIR;
  std::string scene = "Sample";
  int frames = 150;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "sandbox: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (arg == "--assets") {
      options.assetsDir = next();
    } else if (arg == "--data") {
      options.application.persistentDataPath = next();
    } else if (arg == "--scene") {
      scene = next();
    } else if (arg == "--frames") {
      frames = std::atoi(next().c_str());
    } else if (arg == "--headless") {
    } else {
      std::fprintf(stderr, "sandbox: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    }
  }

  Engine engine(options);
  engine.log().Info("engine started headless; assets at {}", engine.resources().root().string());
  if (!engine.LoadScene(scene)) return 1;
  engine.log().Info("{} objects in scene \"{}\"", engine.objectCount(), engine.activeSceneName());
  for (int i = 0; i < frames && !engine.application().quitRequested(); ++i) engine.Tick(1.f / 50.f);
  if (GameObject* table = engine.Find("Turntable"))
    engine.log().Info("after {} frames ({:.2f} s) the turntable faces {}", engine.time().frameCount,
                      engine.time().time, table->transform().eulerAngles().ToString());
  engine.log().Info("quitting cleanly");
  return 0;
}
