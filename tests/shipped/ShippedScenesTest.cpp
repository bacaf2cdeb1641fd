// The scenes we ship load whole, and the game run headless says by its exit
// status whether the map it played loaded without errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"

namespace {

namespace fs = std::filesystem;
using platform::core::LogLevel;

// Checks the shipped content twice: each scene is loaded in a fresh engine whose log is captured,
// and the built game is run as a child process whose exit status and output are compared with a
// table. Scene names are read from the assets folder, so a new scene is covered without being
// listed. Both parts keep their data in temporary folders named after the process id and delete
// them after each run.
std::vector<std::string> ShippedScenes() {
  std::vector<std::string> names;
  const std::string suffix = ".scene.json";
  for (const auto& entry : fs::directory_iterator(fs::path(SANDBOX_ASSETS_DIR) / "Scenes")) {
    std::string file = entry.path().filename().string();
    // "Lobby.scene.json" gives "Lobby"; a file named only ".scene.json" is left out, as its scene
    // name would be empty.
    if (file.size() > suffix.size() && file.ends_with(suffix)) names.push_back(file.substr(0, file.size() - suffix.size()));
  }
  return names;
}

TEST(ShippedScenes, EveryOneLoadsWithoutAWarningOrError) {
  std::vector<std::string> scenes = ShippedScenes();
  ASSERT_FALSE(scenes.empty());
  for (const std::string& scene : scenes) {
    SCOPED_TRACE(scene);
    platform::engine::EngineOptions options;
    options.name = "scenes";
    options.assetsDir = SANDBOX_ASSETS_DIR;
    options.logToStderr = false;
    options.application.persistentDataPath = fs::temp_directory_path() / ("sandbox-shipped-" + std::to_string(::getpid()));
    platform::engine::Engine engine(options);
    auto log = std::make_shared<platform::core::CaptureSink>();
    // The sink hears only what is logged from here on, which includes the whole scene load.
    engine.log().AddSink(log);
    EXPECT_TRUE(engine.LoadScene(scene));
    for (const auto& line : log->Lines())
      EXPECT_LT(line.level, LogLevel::Warning) << line.text;
    fs::remove_all(options.application.persistentDataPath);
  }
}

struct GameRun {
  // Stays -1 when the program cannot be launched or is ended by a signal, so it matches none of
  // the expected statuses.
  int code = -1;
  std::string output;
};

GameRun RunHeadless(const std::string& arguments) {
  fs::path data = fs::temp_directory_path() / ("sandbox-shipped-game-" + std::to_string(::getpid()));
  // The display variables are removed so that the run does not depend on a desktop, and stderr
  // joins stdout so that the log can be searched.
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY \"" SANDBOX_GAME_PROGRAM "\" --headless --frames 20 --data \"" +
                        data.string() + "\" " + arguments + " 2>&1";
  GameRun run;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    int status = ::pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::remove_all(data);
  return run;
}

TEST(HeadlessGame, ExitStatusSaysWhetherTheMapPlayedWithoutErrors) {
  struct Case {
    const char* arguments;
    int code;
    const char* says;
  } cases[] = {
      {"", 0, "quitting cleanly"},
      {"--scene Track", 0, "quitting cleanly"},
      // A scene the game cannot play: it loads, but the props the demo
      // spawns have no registry there.
      {"--scene Lobby", 1, "quitting with status 1"},
      {"--scene NoSuchMap", 1, "could not be started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    GameRun run = RunHeadless(c.arguments);
    EXPECT_EQ(run.code, c.code) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
}

}  // namespace
