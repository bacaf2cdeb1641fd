// The spawn menu's cost: building the whole menu from the stored catalogue
// (64 entries with pictures, 13 tools with their setting editors) in the
// game's interface, an idle frame of the built menu, and the natural order of
// a long list of tool names.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Modules.h"
#include "spawnmenu/SpawnMenu.h"
#include "spawnmenu/SpawnMenuDatabase.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

platform::engine::EngineOptions Options() {
  platform::engine::EngineOptions options;
  options.name = "bench-spawnmenu";
  options.assetsDir = SANDBOX_ASSETS_DIR;
  options.application.persistentDataPath = std::filesystem::temp_directory_path() / "sandbox-bench-spawnmenu";
  options.logToStderr = false;
  return options;
}

}  // namespace

int main() {
  SandboxRegisterModules();
  // Each round is a fresh engine whose templates and pictures are loaded again:
  // what a player waits for when a game scene starts.
  double bestBuild = 1e30, bestIdle = 1e30;
  size_t widgets = 0;
  for (int round = 0; round < 10; ++round) {
    platform::engine::Engine engine(Options());
    auto start = Clock::now();
    engine.Instantiate("GameCanvas", {}, {});
    engine.Tick(0.02f);
    bestBuild = std::min(bestBuild, MsSince(start));
    if (!SpawnMenu::Instance(engine) || SpawnMenu::Instance(engine)->mainCategories.size() != 3) {
      fmt::print(stderr, "bench_spawnmenu: the menu was not built\n");
      return 1;
    }
    engine.Tick(0.02f);
    start = Clock::now();
    for (int i = 0; i < 50; ++i) engine.Tick(0.02f);
    bestIdle = std::min(bestIdle, MsSince(start) / 50);
    widgets = 0;
    for (const auto& page : SpawnMenu::Instance(engine)->mainCategories)
      for (const auto& [name, objects] : page->contents) widgets += objects.size();
  }
  fmt::print("menu objects built: {} count\n", widgets);
  fmt::print("menu build (interface template and first frame): {:.2f} ms\n", bestBuild);
  fmt::print("frame with the built menu closed: {:.3f} ms\n", bestIdle);

  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) names.push_back(fmt::format("[{}]Tool {}", (i * 7919) % 10000, i % 97));
  double bestSort = 1e30;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    auto sorted = SpawnMenuDatabase::NaturalSort(names);
    bestSort = std::min(bestSort, MsSince(start));
    if (sorted.size() != names.size()) return 1;
  }
  fmt::print("natural order of 10000 names: {:.2f} ms\n", bestSort);
  return 0;
}
