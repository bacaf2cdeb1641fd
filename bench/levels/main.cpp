// Save and load of a level of 980 wired devices with settings: in memory
// (the record stream alone), through files (with the atomic replacement), and
// in a game scene (the walk of the room's props plus the file, and the load
// that spawns them and links their wires), with the ratio of the in-game
// figures to the bare file ones; and the load of a level whose one dictionary holds 100,000 and 10^6 keys,
// which a reader with linear key lookups takes quadratic time for.
//
//   bench_levels               print the figures
//   bench_levels --write FILE  also write the level to FILE, for measuring the
//                              reference serializer on the same graph
#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "levels/BigLevel.h"  // tests/levels
#include "levels/LevelFile.h"
#include "levels/SaveLoadExtensions.h"
#include "levels/SaveLoadManager.h"
#include "platform/engine/Engine.h"
#include "platform/files/FileStore.h"
#include "platform/net/NetworkClient.h"
#include "session/GameManager.h"
#include "wires/WireComponent.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds per call of `op`, the best of a few rounds after a warm-up.
template <class Op>
double MsPerOp(int iterations, Op op) {
  for (int i = 0; i < 3; ++i) op();
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < iterations; ++i) op();
    std::chrono::duration<double, std::milli> spent = Clock::now() - start;
    best = std::min(best, spent.count() / iterations);
  }
  return best;
}

// A level of one prop whose runtime data holds `keys` integer entries.
levels::SerializableLevel LevelWithLargeDictionary(int keys) {
  levels::SerializableLevel level;
  level.map = "Track";
  levels::SerializableProp prop;
  prop.name = "Crate";
  platform::core::VariantDict data;
  for (int i = 0; i < keys; ++i) data.Set(fmt::format("key{:07}", i), platform::core::Variant(i));
  prop.runtimeData = std::move(data);
  level.props.push_back(std::move(prop));
  return level;
}

// Milliseconds of one load of a level file of `keys` dictionary entries.
double LoadLargeDictionaryMs(int keys, size_t& sink) {
  std::vector<uint8_t> bytes = levels::WriteLevel(LevelWithLargeDictionary(keys));
  auto start = Clock::now();
  sink += levels::ReadLevel(bytes).props[0].runtimeData->size();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An offline game scene on its own engine and data folder.
struct Game {
  std::unique_ptr<platform::engine::Engine> engine;
  explicit Game(const std::filesystem::path& data) {
    platform::engine::EngineOptions options;
    options.name = "bench";
    options.assetsDir = SANDBOX_ASSETS_DIR;
    options.application.persistentDataPath = data;
    options.logToStderr = false;
    engine = std::make_unique<platform::engine::Engine>(options);
    engine->Service<platform::net::NetworkClient>().SetOfflineMode(true);
    engine->LoadScene("Track");
    engine->Instantiate("GameManager", platform::core::Vector3::zero(), platform::core::Quaternion::identity());
    Frames(3);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine->Tick(0.02f);
  }
  SaveLoadManager& manager() { return *SaveLoadManager::Instance(*engine); }
};

// 490 buttons each wired to a lamp, with settings: 980 props, 490 wires.
bool BuildRoom(Game& game) {
  GameManager* session = GameManager::Instance(*game.engine);
  if (!session) return false;
  for (int i = 0; i < 490; ++i) {
    platform::core::Vector3 at(static_cast<float>(i % 35) * 1.5f - 26.f, 0.5f, static_cast<float>(i / 35) * 3.f + 4.f);
    auto settings = platform::core::VariantList{platform::core::Variant(platform::core::VariantDict{{"Toggle", i % 2 == 0}})};
    auto* button = session->SpawnObjectMaster("Button", at, platform::core::Quaternion::identity(), settings);
    auto* lamp = session->SpawnObjectMaster("Lamp", at + platform::core::Vector3(0, 0, 1.5f),
                                            platform::core::Quaternion::identity(), std::nullopt);
    if (!button || !lamp) return false;
    button->GetComponent<WireComponent>()->ConnectToWireComponent(lamp->GetComponent<Prop>()->ViewId(), true);
  }
  game.Frames(1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int kProps = 980;
  levels::SerializableLevel level = levels::testing::BigLevel(kProps);
  std::vector<uint8_t> bytes = levels::WriteLevel(level);

  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    if (auto written = platform::files::Write(argv[2], bytes); !written) {
      fmt::print(stderr, "bench_levels: {}\n", written.error());
      return 2;
    }
    fmt::print("wrote {}\n", argv[2]);
  } else if (argc != 1) {
    fmt::print(stderr, "usage: bench_levels [--write FILE]\n");
    return 2;
  }

  size_t sink = 0;
  double save = MsPerOp(20, [&] { sink += levels::WriteLevel(level).size(); });
  double load = MsPerOp(20, [&] { sink += levels::ReadLevel(bytes).props.size(); });

  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / fmt::format("bench-levels-{}", ::getpid());
  levels::SaveLoadExtensions files(dir.string());
  double fileSave = MsPerOp(10, [&] { files.Save(level, "bench", ""); });
  double fileLoad = MsPerOp(10, [&] { sink += files.Load<levels::SerializableLevel>("bench", "").props.size(); });
  fs::remove_all(dir);

  // In a game scene.
  fs::path gameDir = fs::temp_directory_path() / fmt::format("bench-levels-game-{}", ::getpid());
  double walk = 0, gameSave = 0, gameFileSave = 0, gameLoad = 0, gameFileLoad = 0;
  size_t walkedProps = 0;
  {
    Game game(gameDir / "saver");
    if (!BuildRoom(game)) {
      fmt::print(stderr, "bench_levels: the room of 980 wired props could not be built\n");
      return 1;
    }
    walk = MsPerOp(10, [&] { walkedProps = game.manager().BuildLevel().props.size(); });
    gameSave = MsPerOp(10, [&] { sink += game.manager().Save("bench"); });
    levels::SerializableLevel walked = game.manager().BuildLevel();
    auto& gameFiles = SaveLoadManager::Files(*game.engine);
    gameFileSave = MsPerOp(10, [&] { gameFiles.Save(walked, "bare", ""); });
    gameFileLoad = MsPerOp(10, [&] { sink += gameFiles.Load<levels::SerializableLevel>("bare", "").props.size(); });
    auto saved = platform::files::ReadBytes(gameFiles.PathSaveFolder() + "bench.save");
    // Each load goes into a fresh scene; the best of a few.
    gameLoad = 1e30;
    for (int round = 0; round < 4; ++round) {
      Game loader(gameDir / fmt::format("loader{}", round));
      auto& files = SaveLoadManager::Files(*loader.engine);
      platform::files::Write(files.SaveLocation() + "bench.save", *saved);
      auto start = Clock::now();
      sink += loader.manager().Load(std::string_view("bench"));
      std::chrono::duration<double, std::milli> spent = Clock::now() - start;
      if (loader.manager().lastLoad().propsRestored != kProps) {
        fmt::print(stderr, "bench_levels: the load restored {} props\n", loader.manager().lastLoad().propsRestored);
        return 1;
      }
      gameLoad = std::min(gameLoad, spent.count());
    }
  }
  fs::remove_all(gameDir);

  double dictionary100k = LoadLargeDictionaryMs(100'000, sink);
  double dictionary1m = LoadLargeDictionaryMs(1'000'000, sink);

  fmt::print("props: {} count\n", kProps);
  fmt::print("file size: {} bytes\n", bytes.size());
  fmt::print("save in memory: {:.3f} ms\n", save);
  fmt::print("load in memory: {:.3f} ms\n", load);
  fmt::print("save to file: {:.3f} ms\n", fileSave);
  fmt::print("load from file: {:.3f} ms\n", fileLoad);
  fmt::print("in-game props walked: {} count\n", walkedProps);
  fmt::print("in-game walk of 980 wired props: {:.3f} ms\n", walk);
  fmt::print("in-game save of 980 wired props (walk + file): {:.3f} ms\n", gameSave);
  fmt::print("bare file save of the walked level: {:.3f} ms\n", gameFileSave);
  fmt::print("in-game load of 980 wired props (file + spawns + wires): {:.3f} ms\n", gameLoad);
  fmt::print("bare file load of the walked level: {:.3f} ms\n", gameFileLoad);
  fmt::print("in-game save / bare file save: {:.2f} ratio\n", gameSave / gameFileSave);
  fmt::print("in-game load / bare file load: {:.2f} ratio\n", gameLoad / gameFileLoad);
  fmt::print("frame budget for the in-game save: 16.667 ms\n");
  fmt::print("load 100000-key dictionary: {:.1f} ms\n", dictionary100k);
  fmt::print("load 1000000-key dictionary: {:.1f} ms\n", dictionary1m);
  return sink == 0 ? 1 : 0;
}
