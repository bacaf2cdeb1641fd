// The game. In a window (or with --script) it starts in the lobby, where the
// player plays alone offline or meets others on the room server
// (sandbox-server, reached through the settings of Online.h). With --scene it
// skips the lobby and plays that map alone with a short scripted demo: the
// player is spawned and a few props are spawned in front of the player.
// Headless with no script there is nobody to use the lobby, so it plays the
// demo: the props fall and their resting places are printed before the
// program quits. A timed input script (docs/SCRIPTS.md) drives the game and
// prints what it asks for; the program quits when the script ends.
//
// Contents: options | starting a map | the demo | the script's facts | main
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Adverts.h"
#include "Online.h"
#include "lobby/LobbyManager.h"
#include "platform/core/CommandLine.h"
#include "platform/core/ProgramPaths.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Modules.h"
#include "levels/LevelFile.h"
#include "platform/files/FileStore.h"
#include "levels/SaveLoadManager.h"
#include "platform/net/NetworkClient.h"
#include "platform/physics/Rigidbody.h"
#include "platform/engine/InputScript.h"
#include "platform/render/Window.h"
#include "platform/ui/ScriptRunner.h"
#include "player/PlayerEventHandler.h"
#include "session/GameManager.h"
#include "weapons/Crosshair.h"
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
  bool skipLobby = false;  // --scene or --level given: straight to single-player
  std::string level;       // a level file to start from (its map replaces --scene)
  int frames = 250;
  bool headless = false;
  bool realTime = false;  // headless frames keep to the clock
  sandbox::OnlineSettings online;
  sandbox::AdvertSettings adverts;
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
  platform::core::CommandLine cli("sandbox",
                                  "sandbox: the game. Starts in the lobby: play alone, or create and join rooms\n"
                                  "on the room server.");
  cli.AcceptConfigFile();
  cli.Add("assets", "DIR", "assets folder (default: ../share/sandbox from the program's folder)", [&](const auto& v) {
    options.engine.assetsDir = v.text;
  });
  cli.Add("data", "DIR", "persistent data folder (default: ~/.local/share/sandbox)", [&](const auto& v) {
    options.engine.application.persistentDataPath = v.text;
  });
  cli.Add("scene", "NAME", "skip the lobby and play map NAME alone, offline, with the demo's props\n"
          "(headless with no --script this is what runs, on Track by default)",
          [&](const auto& v) {
            if (v.text.empty()) v.Bad("a map name");
            options.map = v.text;
            options.skipLobby = true;
          });
  cli.Add("level", "FILE",
          "skip the lobby and play alone from the level file FILE, on the map it was saved in;\n"
          "headless, prints how many props and wire links were restored and each prop that could\n"
          "not be spawned",
          [&](const auto& v) {
            if (v.text.empty()) v.Bad("a file name");
            options.level = v.text;
            options.skipLobby = true;
          });
  cli.Add("app-version", "V", "the version the room server matches (default: the build's)",
          platform::core::TextInto(options.engine.application.version));
  cli.AddFlag("real-time",
              "headless, frames keep to the clock (0.02 s each) instead of running as fast as they can:\n"
              "for scripts that meet other programs over the network",
              platform::core::FlagInto(options.realTime));
  sandbox::AddOnlineFlags(cli, options.online);
  sandbox::AddAdvertFlags(cli, options.adverts);
  cli.AddFlag("headless",
              "run without a window (the default when there is no display):\n"
              "the demo's props settle for --frames frames (default 250), then it quits;\n"
              "an error logged on the way makes the exit status 1",
              platform::core::FlagInto(options.headless));
  cli.Add("script", "FILE",
          "play a timed input script (axes, buttons, touches, clicks, prints; see docs/SCRIPTS.md)\n"
          "from the lobby (or, with --scene, once the demo's props are spawned); headless, the\n"
          "program quits when it ends",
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

// Single player: offline networking, the level to start from (or none), then
// the map is loaded the way the lobby's map loader does it (dispatch paused,
// scene loaded, the session manager created from its template, which loads
// the level when it starts).
GameManager* StartSinglePlayer(Engine& engine, const std::string& map,
                               std::optional<levels::SerializableLevel> level = std::nullopt) {
  auto& net = engine.Service<platform::net::NetworkClient>();
  net.SetOfflineMode(true);
  SaveLoadManager::Files(engine).levelFromLobby = std::move(level);
  net.SetDispatchPaused(true);
  if (!engine.LoadScene(map)) return nullptr;
  if (!engine.Instantiate("GameManager", Vector3::zero(), Quaternion::identity())) return nullptr;
  return GameManager::Instance(engine);
}

void Frames(Engine& engine, int n) {
  for (int i = 0; i < n && !engine.application().quitRequested(); ++i) engine.Tick(1.f / 50.f);
}

// The level file of --level, or a message saying why it cannot be read.
platform::core::Result<levels::SerializableLevel> ReadLevelFile(const std::string& path, uint64_t maxFileSize) {
  auto bytes = platform::files::ReadBytes(path, maxFileSize);
  if (!bytes) return platform::core::Fail("cannot read the level file: " + bytes.error());
  try {
    return levels::ReadLevel(*bytes);
  } catch (const std::exception& e) {
    return platform::core::Fail("cannot read the level file " + path + ": " + e.what());
  }
}

// What the start from a level file restored, once the session has loaded it.
void PrintLevelReport(Engine& engine, const std::string& path) {
  SaveLoadManager* manager = SaveLoadManager::Instance(engine);
  if (!manager) {
    std::printf("level %s: no level manager in the scene\n", path.c_str());
    return;
  }
  const auto& report = manager->lastLoad();
  std::printf("level %s: map %s, %d props restored, %d wire links restored, %zu not spawned\n", path.c_str(),
              engine.activeSceneName().c_str(), report.propsRestored, report.wireLinksRestored,
              report.notSpawned.size());
  for (const std::string& name : report.notSpawned) std::printf("not spawned: %s\n", name.c_str());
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
  facts.Register("scene", [&engine](std::string_view) -> platform::core::Result<std::string> {
    return engine.activeSceneName();
  });
  facts.Register("lobby.panel", [&engine](std::string_view) -> platform::core::Result<std::string> {
    LobbyManager* lobby = LobbyManager::Instance(engine);
    if (!lobby) return platform::core::Fail("not in the lobby");
    return std::string(lobby->CurrentPanel());
  });
  facts.Register("lobby.notice", [&engine](std::string_view) -> platform::core::Result<std::string> {
    LobbyManager* lobby = LobbyManager::Instance(engine);
    if (!lobby) return platform::core::Fail("not in the lobby");
    std::string notice = lobby->Notice();
    return notice.empty() ? std::string("none") : notice;
  });
  // The room list's lines in their order: name, players, map, game mode and marks.
  facts.Register("lobby.rooms", [&engine](std::string_view) -> platform::core::Result<std::string> {
    LobbyManager* lobby = LobbyManager::Instance(engine);
    RoomManager* rooms = lobby ? lobby->roomManager.get() : nullptr;
    if (!rooms || !rooms->roomListRoot) return platform::core::Fail("not in the lobby");
    std::string list;
    for (platform::engine::Transform* child : rooms->roomListRoot->children()) {
      auto* line = child->gameObject().GetComponent<RoomListEntity>();
      if (!line || child->gameObject().isDestroying()) continue;
      const auto text = [](const auto& t) { return t ? t->text : std::string(); };
      list += (list.empty() ? "" : "; ") + text(line->roomNameText) + " (" + text(line->roomPlayerText) + ", " +
              text(line->mapNameText) + ", " + text(line->gameModeText) +
              (line->passwordIcon && line->passwordIcon->activeSelf() ? ", locked" : "") +
              (line->pvpIcon && line->pvpIcon->activeSelf() ? ", no pvp" : "") + ")";
    }
    return list.empty() ? std::string("none") : list;
  });
  facts.Register("players", [&engine](std::string_view) -> platform::core::Result<std::string> {
    const auto* room = engine.Service<platform::net::NetworkClient>().CurrentRoom();
    if (!room) return platform::core::Fail("not in a room");
    return std::to_string(room->playerCount());
  });
  // Coming back after a lost connection: this client's actor number, whether
  // it is reconnecting, and the actor numbers of the room's players away now.
  facts.Register("actor", [&engine](std::string_view) -> platform::core::Result<std::string> {
    auto& net = engine.Service<platform::net::NetworkClient>();
    if (!net.InRoom()) return platform::core::Fail("not in a room");
    return std::to_string(net.LocalActor());
  });
  facts.Register("reconnecting", [&engine](std::string_view) -> platform::core::Result<std::string> {
    return std::string(engine.Service<platform::net::NetworkClient>().Reconnecting() ? "yes" : "no");
  });
  facts.Register("players.away", [&engine](std::string_view) -> platform::core::Result<std::string> {
    auto& net = engine.Service<platform::net::NetworkClient>();
    if (!net.InRoom()) return platform::core::Fail("not in a room");
    std::string away;
    for (const platform::net::Player* p : net.PlayerList())
      if (p->isInactive) away += (away.empty() ? "" : ", ") + std::to_string(p->actorNumber);
    return away.empty() ? std::string("none") : away;
  });
  // A spawn as the spawn menu asks for it: in front of the local player.
  facts.RegisterAction("spawn", [&engine](std::string_view name) -> platform::core::Result<std::string> {
    GameManager* game = GameManager::Instance(engine);
    if (!game || !game->Player) return platform::core::Fail("there is no player to spawn in front of");
    if (name.empty()) return platform::core::Fail("needs a template name: \"do spawn Crate\"");
    game->SpawnObject(std::string(name), false);
    return std::string("asked for ") + std::string(name);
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

// Steps the engine until the script is over (or the game quits); with
// `realTime` each 0.02 s frame waits for its moment on the clock.
void RunScript(Engine& engine, bool realTime) {
  auto& runner = engine.Service<platform::ui::ScriptRunner>();
  const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / 50));
  auto next = std::chrono::steady_clock::now();
  while (runner.running() && !engine.application().quitRequested()) {
    engine.Tick(1.f / 50.f);
    if (!realTime) continue;
    next += step;
    std::this_thread::sleep_until(next);
  }
}

// The game's own on-screen controls, shown in touch mode as on a phone.
void ShowTouchControls(Engine& engine) {
  engine.input().SetMouseAsTouch(true);
  GameObject* controls = engine.Instantiate("UI/TouchControls", Vector3::zero(), Quaternion::identity());
  if (!controls) {
    engine.log().Error("the on-screen controls could not be shown");
    return;
  }
  // While the fire button is held, the pad under it turns the view.
  platform::engine::Transform* look = controls->transform().Find("Look");
  platform::engine::Transform* fire = controls->transform().Find("Fire");
  auto& helper = controls->AddComponent<TouchpadFireHelper>();
  if (look) helper.mainTouchpad.Reset(look->gameObject().GetComponent<platform::ui::OnScreenTouchpad>());
  if (fire) helper.fireTouchpad.Reset(fire->gameObject().GetComponent<platform::ui::OnScreenTouchpad>());
  if (helper.fireTouchpad) helper.fireTouchpad->SetEnabled(false);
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
  std::string setUpError;
  if (!sandbox::SetUpOnline(engine, options.online, setUpError) ||
      !sandbox::SetUpAdverts(engine, options.adverts, setUpError)) {
    std::fprintf(stderr, "sandbox: %s\n", setUpError.c_str());
    return 2;
  }
  if (script) RegisterGameFacts(engine);
  const auto startScript = [&] {
    if (script)
      engine.Service<platform::ui::ScriptRunner>().Start(std::move(*script),
                                                         [](const std::string& line) { std::puts(line.c_str()); });
  };
  const auto finish = [&](int code) {
    if (code == 0 && errors->errors() > 0) {
      engine.log().Error("quitting with status 1: {} error(s) logged", errors->errors());
      return 1;
    }
    engine.log().Info("quitting cleanly");
    return code;
  };

  // The lobby, unless a map was asked for or nobody is there to use it.
  if (!options.skipLobby && (windowed || script)) {
    if (!engine.LoadScene("Lobby")) {
      engine.log().Error("the lobby could not be loaded");
      return 1;
    }
    if (options.window.touch) {
      // The on-screen controls come with each map; the lobby takes the finger as it is.
      engine.input().SetMouseAsTouch(true);
      engine.sceneLoaded.Add([&engine](const std::string& scene) {
        if (scene != "Lobby") ShowTouchControls(engine);
      });
    }
    engine.log().Info("in the lobby");
    startScript();
    if (windowed) return finish(platform::render::RunWindowed(engine, options.window));
    RunScript(engine, options.realTime);
    return finish(0);
  }

  std::optional<levels::SerializableLevel> level;
  if (!options.level.empty()) {
    auto read = ReadLevelFile(options.level, engine.application().maxFileSize());
    if (!read) {
      std::fprintf(stderr, "sandbox: %s\n", read.error().c_str());
      return 2;
    }
    options.map = read->map;
    level = std::move(*read);
  }
  GameManager* game = StartSinglePlayer(engine, options.map, std::move(level));
  if (!game) {
    engine.log().Error("the map \"{}\" could not be started", options.map);
    return 1;
  }
  engine.log().Info("playing \"{}\" alone", engine.activeSceneName());
  if (options.window.touch) ShowTouchControls(engine);
  if (!options.level.empty()) {
    Frames(engine, 1);  // the session starts and loads the level
    PrintLevelReport(engine, options.level);
    startScript();
    if (windowed) return finish(platform::render::RunWindowed(engine, options.window));
    if (script) RunScript(engine, options.realTime);
    else Frames(engine, options.frames);
    return finish(0);
  }
  if (windowed) {
    RunDemo(engine, *game, /*settleFrames=*/0, options.vehicle);
    startScript();
    return finish(platform::render::RunWindowed(engine, options.window));
  }
  if (script) {
    RunDemo(engine, *game, /*settleFrames=*/0, options.vehicle);
    startScript();
    RunScript(engine, options.realTime);
  } else {
    RunDemo(engine, *game, options.frames, options.vehicle);
  }
  return finish(0);
}
