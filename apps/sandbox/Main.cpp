// The game. For now it plays the first map alone (offline networking) with a
// short scripted demo: the player is spawned and a few props are spawned in
// front of the player. With a display (or --screenshot) the map is then shown
// in a window; headless, the props fall and their resting places are printed
// before the program quits. With --script the demo's settling gives way to a
// timed input script (docs/SCRIPTS.md) that drives the game and prints what it
// asks for; the program quits when the script ends.
//
// Contents: options | starting a map | the demo | the script's facts | main
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/CommandLine.h"
#include "platform/core/ProgramPaths.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Modules.h"
#include "levels/SaveLoadManager.h"
#include "platform/net/NetworkClient.h"
#include "platform/physics/Rigidbody.h"
#include "platform/engine/InputScript.h"
#include "platform/render/Window.h"
#include "platform/ui/ScriptRunner.h"
#include "player/PlayerEventHandler.h"
#include "session/GameManager.h"
#include "world/NetworkObjectManager.h"
#include "world/Prop.h"

using namespace platform::engine;
using platform::core::Quaternion;
using platform::core::Vector3;

namespace {

// --- options ------------------------------------------------------------------------

struct Options {
  EngineOptions engine;
  std::string map = "Track";
  int frames = 250;
  bool headless = false;
  std::string script;  // a timed input script to play after the demo's spawns
  std::string vehicle;  // a vehicle template the demo parks in front of the player
  platform::render::WindowOptions window;
};

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

// Reads the command line (and the config file it names) into `options`.
// Returns nullopt to go on, or the exit code to stop with (0 after --help or
// --version, 2 after saying what is wrong).
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  options.engine.name = "sandbox";
  options.engine.assetsDir = platform::core::ProgramDataDir();
  platform::core::CommandLine cli("sandbox", "sandbox: the game. Plays a map alone with a short demo.");
  cli.AcceptConfigFile();
  cli.Add("assets", "DIR", "assets folder (default: ../share/sandbox from the program's folder)", [&](const auto& v) {
    options.engine.assetsDir = v.text;
  });
  cli.Add("data", "DIR", "persistent data folder (default: ~/.local/share/sandbox)", [&](const auto& v) {
    options.engine.application.persistentDataPath = v.text;
  });
  cli.Add("scene", "NAME", "map to play (default: Track)", platform::core::TextInto(options.map));
  cli.AddFlag("headless",
              "run without a window (the default when there is no display):\n"
              "the demo's props settle for --frames frames (default 250), then it quits;\n"
              "an error logged on the way makes the exit status 1",
              platform::core::FlagInto(options.headless));
  cli.Add("script", "FILE",
          "play a timed input script (axes, buttons, touches, clicks, prints; see docs/SCRIPTS.md)\n"
          "once the demo's props are spawned; headless, the program quits when it ends",
          [&](const auto& v) {
            if (v.text.empty()) v.Bad("a file name");
            options.script = v.text;
          });
  cli.Add("vehicle", "NAME", "park a vehicle (\"SmallCar\", \"PickUp\", \"Chair\") across the player's view, 2 m ahead",
          platform::core::TextInto(options.vehicle));
  platform::render::AddWindowFlags(cli, options.window);
  if (auto exit = cli.Parse(argc, argv)) return exit;
  if (options.window.frames > 0) options.frames = options.window.frames;
  return std::nullopt;
}

// --- starting a map -------------------------------------------------------------------

// Single player: offline networking, no level chosen, then the map is loaded
// the way the lobby's map loader does it (dispatch paused, scene loaded, the
// session manager created from its template).
GameManager* StartSinglePlayer(Engine& engine, const std::string& map) {
  auto& net = engine.Service<platform::net::NetworkClient>();
  net.SetOfflineMode(true);
  SaveLoadManager::Files(engine).levelFromLobby.reset();
  net.SetDispatchPaused(true);
  if (!engine.LoadScene(map)) return nullptr;
  if (!engine.Instantiate("GameManager", Vector3::zero(), Quaternion::identity())) return nullptr;
  return GameManager::Instance(engine);
}

void Frames(Engine& engine, int n) {
  for (int i = 0; i < n && !engine.application().quitRequested(); ++i) engine.Tick(1.f / 50.f);
}

// --- the demo -----------------------------------------------------------------------------

const char* const kDemoProps[] = {"Crate", "Barrel", "Plank", "Cone", "Wheel"};

void RunDemo(Engine& engine, GameManager& game, int settleFrames, const std::string& vehicle) {
  Frames(engine, 2);  // the session starts and spawns the player
  if (!game.Player) {
    std::puts("the player could not be spawned");
    return;
  }
  Transform& player = game.Player->transform();
  std::printf("player spawned at %s\n", player.position().ToString().c_str());
  Frames(engine, 60);  // and lands
  std::printf("player standing at %s\n", player.position().ToString().c_str());

  // A row of props 4 m ahead and 2 m up, and a ball where the player looks.
  Vector3 ahead = player.forward();
  Vector3 side = player.right();
  Vector3 base = player.position() + ahead * 4.f + Vector3::up() * 2.f;
  if (!vehicle.empty())
    game.SpawnObject(vehicle, player.position() + ahead * 2.f - Vector3::up() * 0.8f,
                     player.rotation() * Quaternion::Euler(0, 90, 0), false, std::nullopt);
  int slot = 0;
  for (const char* name : kDemoProps) {
    Vector3 at = base + side * (1.6f * (slot++ - 2));
    game.SpawnObject(name, at, player.rotation(), false, std::nullopt);
  }
  if (game.PlayerManager && game.PlayerManager->worldCamera)
    game.PlayerManager->worldCamera->SetLocalRotation(Quaternion::Euler({20, 0, 0}));
  game.SpawnObject("Ball", false);

  NetworkObjectManager* registry = NetworkObjectManager::Instance(engine);
  if (!registry) return;
  for (const auto& [id, prop] : registry->props())
    std::printf("spawned %-6s (view %d) at %s\n", prop->gameObject().name().c_str(), id,
                prop->transform().position().ToString().c_str());

  // A window or a script takes over from here: nothing has settled to report.
  if (settleFrames <= 0) return;
  Frames(engine, settleFrames);
  std::printf("after %.2f s:\n", engine.time().time);
  for (const auto& [id, prop] : registry->props()) {
    bool asleep = prop->rigidbody && prop->rigidbody->IsSleeping();
    std::printf("  %-6s rests at %s%s\n", prop->gameObject().name().c_str(),
                prop->transform().position().ToString().c_str(), asleep ? " (asleep)" : "");
  }
}

// --- the script's facts ------------------------------------------------------------------

// What the game knows today for a script's print, beside the platform's own
// (time, frame, objects by path, inputs). Asked each time, so a prop or a
// player that went since reads as gone.
void RegisterGameFacts(Engine& engine) {
  auto& facts = engine.Service<ScriptFacts>();
  facts.Register("prop-count", [&engine](std::string_view) -> platform::core::Result<std::string> {
    NetworkObjectManager* registry = NetworkObjectManager::Instance(engine);
    return std::to_string(registry ? registry->props().size() : 0);
  });
  facts.Register("props", [&engine](std::string_view) -> platform::core::Result<std::string> {
    NetworkObjectManager* registry = NetworkObjectManager::Instance(engine);
    std::string list;
    if (registry)
      for (const auto& [id, prop] : registry->props())
        list += (list.empty() ? "" : "; ") + prop->gameObject().name() + " " + prop->transform().position().ToString();
    return list.empty() ? std::string("none") : list;
  });
  facts.Register("player.position", [&engine](std::string_view) -> platform::core::Result<std::string> {
    GameManager* game = GameManager::Instance(engine);
    if (!game || !game->Player) return platform::core::Fail("there is no player");
    return game->Player->transform().position().ToString();
  });
  // The local player's view and state, by name ("FirstPerson", "Stand").
  auto events = [&engine]() -> PlayerEventHandler* {
    GameManager* game = GameManager::Instance(engine);
    return game && game->Player ? game->Player->GetComponent<PlayerEventHandler>() : nullptr;
  };
  facts.Register("player.view", [events](std::string_view) -> platform::core::Result<std::string> {
    PlayerEventHandler* handler = events();
    if (!handler) return platform::core::Fail("there is no player");
    return player::EnumName(handler->PlayerView.Get());
  });
  facts.Register("player.state", [events](std::string_view) -> platform::core::Result<std::string> {
    PlayerEventHandler* handler = events();
    if (!handler) return platform::core::Fail("there is no player");
    return player::EnumName(handler->PlayerState.Get());
  });
}

// The game's own on-screen controls, shown in touch mode as on a phone.
void ShowTouchControls(Engine& engine) {
  engine.input().SetMouseAsTouch(true);
  if (!engine.Instantiate("UI/TouchControls", Vector3::zero(), Quaternion::identity()))
    engine.log().Error("the on-screen controls could not be shown");
}

// Counts the errors logged: a headless run that met one (a scene or template
// that did not load whole, a prop that could not be registered) fails.
class ErrorCounter : public platform::core::LogSink {
 public:
  void Write(const platform::core::LogLine& line) override {
    if (line.level >= platform::core::LogLevel::Error) ++errors_;
  }
  int errors() const { return errors_; }

 private:
  std::atomic<int> errors_{0};
};

}  // namespace

// --- main ---------------------------------------------------------------------------------

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the demo's lines in step with the log
  SandboxRegisterModules();
  Options options;
  if (auto exitCode = ParseOptions(argc, argv, options)) return *exitCode;
  // A bad script is refused before anything starts, like a bad flag.
  std::optional<InputScript> script;
  if (!options.script.empty()) {
    auto loaded = LoadInputScript(options.script);
    if (!loaded) {
      std::fprintf(stderr, "sandbox: %s\n", loaded.error().c_str());
      return 2;
    }
    script = std::move(*loaded);
  }

  // Without a display the game runs headless, unless a screenshot is asked for
  // (that is drawn offscreen).
  bool windowed = !options.headless && (HasDisplay() || !options.window.screenshotPath.empty());
  Engine engine(options.engine);
  auto errors = std::make_shared<ErrorCounter>();
  engine.log().AddSink(errors);
  engine.log().Info("engine started {}; assets at {}", windowed ? "with a window" : "headless",
                    engine.resources().root().string());
  GameManager* game = StartSinglePlayer(engine, options.map);
  if (!game) {
    engine.log().Error("the map \"{}\" could not be started", options.map);
    return 1;
  }
  engine.log().Info("playing \"{}\" alone", engine.activeSceneName());
  if (script) RegisterGameFacts(engine);
  if (options.window.touch) ShowTouchControls(engine);
  const auto startScript = [&] {
    if (script)
      engine.Service<platform::ui::ScriptRunner>().Start(std::move(*script),
                                                         [](const std::string& line) { std::puts(line.c_str()); });
  };
  if (windowed) {
    RunDemo(engine, *game, /*settleFrames=*/0, options.vehicle);
    startScript();
    int code = platform::render::RunWindowed(engine, options.window);
    engine.log().Info("quitting cleanly");
    return code;
  }
  if (script) {
    RunDemo(engine, *game, /*settleFrames=*/0, options.vehicle);
    startScript();
    auto& runner = engine.Service<platform::ui::ScriptRunner>();
    while (runner.running() && !engine.application().quitRequested()) engine.Tick(1.f / 50.f);
  } else {
    RunDemo(engine, *game, options.frames, options.vehicle);
  }
  if (errors->errors() > 0) {
    engine.log().Error("quitting with status 1: {} error(s) logged", errors->errors());
    return 1;
  }
  engine.log().Info("quitting cleanly");
  return 0;
}
