// The real programs on 127.0.0.1: sandbox-backend and sandbox-server sharing a
// token secret, and sandbox processes that go through the lobby driven by
// input scripts, the way players would: the game signs in to the backend,
// takes the networking token to the room server, creates, lists and joins
// rooms. Also the lobby's screens drawn offscreen.
#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/net_udp/UdpFaultProxy.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

struct Picture {
  int width = 0, height = 0;
  unsigned char* pixels = nullptr;
  ~Picture() { stbi_image_free(pixels); }
  // Pixel at x, y in a 1280x720 layout, scaled to the picture.
  const unsigned char* At(int x, int y) const {
    int px = x * width / 1280, py = y * height / 720;
    return pixels + (static_cast<size_t>(py) * width + px) * 4;
  }
  bool Near(int x, int y, int r, int g, int b, int tolerance = 24) const {
    const unsigned char* p = At(x, y);
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
  }
};

class LobbyE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sandbox-e2e-lobby-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    for (int pid : daemons_) ::kill(pid, SIGTERM);
    for (int pid : daemons_)
      for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (HasFailure())
      for (const char* log : {"server.log", "backend.log"})
        std::fprintf(stderr, "--- %s\n%s\n", log, ReadAll(dir_ / log).c_str());
    fs::remove_all(dir_);
  }

  // Starts a program in the background with its output in `log`; its port
  // (from --port-file) once it listens, or 0.
  int StartDaemon(const std::string& program, const std::string& arguments, const std::string& log) {
    const fs::path portFile = dir_ / (log + ".port");
    const fs::path pidFile = dir_ / (log + ".pid");
    std::string command = Quoted(program) + " --port 0 --port-file " + Quoted(portFile) + " " + arguments + " > " +
                          Quoted(dir_ / log) + " 2>&1 & echo $! > " + Quoted(pidFile);
    if (std::system(command.c_str()) != 0) return 0;
    for (int i = 0; i < 500 && !fs::exists(portFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    daemons_.push_back(std::atoi(ReadAll(pidFile).c_str()));
    return std::atoi(ReadAll(portFile).c_str());
  }

  // The pair a LAN would run: a fresh secret, readable by its owner only.
  void StartServers(bool withBackend = true, const std::string& serverFlags = "") {
    const fs::path secret = dir_ / "token-secret";
    std::ofstream(secret) << "e2e-lobby-secret-0123456789abcdef0123456789";
    ::chmod(secret.c_str(), 0600);
    if (withBackend) {
      backendPort_ = StartDaemon(SANDBOX_BACKEND_PROGRAM,
                                 "--address 127.0.0.1 --database " + Quoted(dir_ / "backend.db") + " --seed " +
                                     Quoted(fs::path(SANDBOX_ASSETS_DIR) / "backend/seed.json") + " --secret-file " +
                                     Quoted(secret),
                                 "backend.log");
      ASSERT_GT(backendPort_, 0) << ReadAll(dir_ / "backend.log");
    }
    serverPort_ = StartDaemon(SANDBOX_SERVER_PROGRAM,
                              "--address 127.0.0.1 --app-id sandbox-net " + serverFlags + " " +
                                  (withBackend ? "--secret-file " + Quoted(secret) : std::string("--accept-any-token")),
                              "server.log");
    ASSERT_GT(serverPort_, 0) << ReadAll(dir_ / "server.log");
  }

  // The game's command line (without the program) for a player with its own
  // data folder, reaching the servers started here.
  // `server` replaces the room server's address (a relay in front of it).
  std::string Game(const std::string& player, const std::string& extra, const std::string& server = "") const {
    std::string args = "--assets " + Quoted(SANDBOX_ASSETS_DIR) + " --data " + Quoted(dir_ / player) + " " + extra;
    if (!server.empty()) args += " --server " + server;
    else if (serverPort_) args += " --server 127.0.0.1:" + std::to_string(serverPort_);
    if (backendPort_) args += " --backend 127.0.0.1:" + std::to_string(backendPort_);
    return "env -u DISPLAY -u WAYLAND_DISPLAY " + Quoted(SANDBOX_GAME_PROGRAM) + " " + args;
  }
  static std::string Script(const std::string& name) {
    return Quoted(fs::path(SANDBOX_TEST_DATA_DIR) / name);
  }
  static int Status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

  fs::path dir_;
  std::vector<int> daemons_;
  int serverPort_ = 0;
  int backendPort_ = 0;
};

TEST_F(LobbyE2e, OnePlayerCreatesAPasswordRoomTheOtherJoinsItAndSeesTheCrateSpawnedThere) {
  ASSERT_NO_FATAL_FAILURE(StartServers());
  const fs::path creatorLog = dir_ / "creator.log", joinerLog = dir_ / "joiner.log";
  // Both at once, frames in step with the clock; the scripts wait for what they need.
  std::string command = "timeout 120 " + Game("ann", "--headless --real-time --script " + Script("creator.script")) +
                        " > " + Quoted(creatorLog) + " 2>&1 & creator=$!; timeout 120 " +
                        Game("bob", "--headless --real-time --script " + Script("joiner.script")) + " > " +
                        Quoted(joinerLog) + " 2>&1; joiner=$?; wait $creator; creator=$?; exit $(( (joiner != 0) * 2 + (creator != 0) ))";
  int status = Status(std::system(("bash -c '" + command + "'").c_str()));
  const std::string creator = ReadAll(creatorLog), joiner = ReadAll(joinerLog);
  EXPECT_EQ(status, 0) << "creator:\n" << creator << "\njoiner:\n" << joiner;

  // Each signed in to the backend and was let in by the room server with its token.
  // (A stream the master sends for the joiner's view in the moment the joiner
  // leaves may be refused too; that is the race of a departure, not a sign-in.)
  const std::string server = ReadAll(dir_ / "server.log");
  for (const char* refusal : {"token refused", "authentication refused", "creating a room refused", "joining a room refused"})
    EXPECT_EQ(server.find(refusal), std::string::npos) << refusal << "\n" << server;
  EXPECT_NE(creator.find("Login with: "), std::string::npos) << creator;
  // The account's information arrived: its inventory is kept for offline starts.
  EXPECT_TRUE(fs::exists(dir_ / "ann" / "OfflineItems.save")) << creator;
  EXPECT_NE(creator.find("script 1.60: prop-count = 1"), std::string::npos) << creator;
  // The joiner saw the room listed with its map and lock, joined with 007 and sees the crate.
  EXPECT_NE(joiner.find("waited"), std::string::npos) << joiner;
  EXPECT_NE(joiner.find("for lobby.rooms = Ann's room (1 / 8, Hills, Public, locked)"), std::string::npos) << joiner;
  EXPECT_NE(joiner.find("for scene = Hills"), std::string::npos) << joiner;
  EXPECT_NE(joiner.find("script 1.10: props = Crate ("), std::string::npos) << joiner;
  EXPECT_NE(joiner.find("script 1.20: players = 2"), std::string::npos) << joiner;
}

TEST_F(LobbyE2e, AFingerTakesThePlayerThroughTheLobbyIntoSinglePlayerOnTheChosenMap) {
  const fs::path log = dir_ / "touch.log";
  std::string command = Game("ann", "--headless --touch --script " + Script("touch.script")) + " > " + Quoted(log) + " 2>&1";
  int status = Status(std::system(command.c_str()));
  const std::string output = ReadAll(log);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("script 0.30: lobby.panel = SinglePlayer"), std::string::npos) << output;
  EXPECT_NE(output.find("for scene = Hills"), std::string::npos) << output;
  EXPECT_NE(output.find("script 1.50: players = 1"), std::string::npos) << output;
}

TEST_F(LobbyE2e, TheMainMenuIsDrawnWithItsTitleButtonsAndTheSkinPreview) {
  const fs::path shot = dir_ / "menu.png", log = dir_ / "menu.log";
  std::string command = Game("ann", "--screenshot " + Quoted(shot) + " --frames 10 --size 640x360") + " > " +
                        Quoted(log) + " 2>&1";
  int status = Status(std::system(command.c_str()));
  const std::string output = ReadAll(log);
  if (output.find("no OpenGL context") != std::string::npos) GTEST_SKIP() << output;
  ASSERT_EQ(status, 0) << output;
  Picture picture;
  int channels = 0;
  picture.pixels = stbi_load(shot.c_str(), &picture.width, &picture.height, &channels, 4);
  ASSERT_NE(picture.pixels, nullptr);
  EXPECT_TRUE(picture.Near(70, 270, 51, 115, 204)) << "the Multiplayer button";
  EXPECT_TRUE(picture.Near(70, 345, 51, 115, 204)) << "the Single player button";
  EXPECT_TRUE(picture.Near(400, 208, 242, 245, 250)) << "the nickname field";
  EXPECT_TRUE(picture.Near(640, 600, 36, 51, 77)) << "the backdrop behind the menu";
  // The skin preview stands right of the menu: the default Prisoner's orange, far redder than the backdrop.
  const unsigned char* skin = picture.At(870, 320);
  EXPECT_GT(skin[0], 120) << "the skin preview";
}

TEST_F(LobbyE2e, TheRoomListShowsAnotherPlayersRoomWithItsMapAndMarks) {
  ASSERT_NO_FATAL_FAILURE(StartServers(/*withBackend=*/false));
  const fs::path hostLog = dir_ / "host.log", shot = dir_ / "rooms.png", log = dir_ / "rooms.log";
  std::string host = "timeout 120 " + Game("host", "--headless --real-time --script " + Script("host.script")) + " > " +
                     Quoted(hostLog) + " 2>&1 & echo $! > " + Quoted(dir_ / "host.pid");
  ASSERT_EQ(std::system(host.c_str()), 0);
  daemons_.push_back(std::atoi(ReadAll(dir_ / "host.pid").c_str()));
  std::string command = Game("ann", "--screenshot " + Quoted(shot) + " --frames 100000 --size 1280x720 --script " +
                                        Script("roomlist.script")) +
                        " > " + Quoted(log) + " 2>&1";
  int status = Status(std::system(command.c_str()));
  const std::string output = ReadAll(log);
  if (output.find("no OpenGL context") != std::string::npos) GTEST_SKIP() << output;
  ASSERT_EQ(status, 0) << output << "\nhost:\n" << ReadAll(hostLog);
  EXPECT_NE(output.find("lobby.rooms = Harbour (1 / 8, Flatland, Public, locked, no pvp)"), std::string::npos)
      << output;
  Picture picture;
  int channels = 0;
  picture.pixels = stbi_load(shot.c_str(), &picture.width, &picture.height, &channels, 4);
  ASSERT_NE(picture.pixels, nullptr);
  EXPECT_TRUE(picture.Near(50, 160, 46, 54, 71)) << "the room's line";
  EXPECT_TRUE(picture.Near(318, 150, 255, 217, 51)) << "the password mark";
  EXPECT_TRUE(picture.Near(740, 150, 51, 153, 77)) << "the no-damage mark";
  EXPECT_TRUE(picture.Near(820, 640, 51, 153, 77)) << "the Create button";
}

}  // namespace

namespace {

// A host and a guest through the lobby into a room on Track, the guest's link
// through the fault relay, which the test cuts for `cutSeconds` once the guest
// is in the game; the two outputs once both programs ended.
class RejoinE2e : public LobbyE2e {
 protected:
  void RunCut(const std::string& hostScript, const std::string& guestScript, double cutSeconds) {
    std::string error;
    auto relay = platform::net::UdpFaultProxy::Start("127.0.0.1:" + std::to_string(serverPort_), {}, 1, error);
    ASSERT_TRUE(relay) << error;
    const fs::path hostLog = dir_ / "host.log", guestLog = dir_ / "guest.log";
    const auto start = [&](const std::string& player, const std::string& script, const fs::path& log,
                           const std::string& server) {
      std::string command = "timeout 150 " + Game(player, "--headless --real-time --script " + Script(script), server) +
                            " > " + Quoted(log) + " 2>&1 & echo $! > " + Quoted(log.string() + ".pid");
      ASSERT_EQ(std::system(command.c_str()), 0);
      pids_.push_back(std::atoi(ReadAll(log.string() + ".pid").c_str()));
    };
    start("ann", hostScript, hostLog, "");
    start("bob", guestScript, guestLog, relay->address());
    const auto waitFor = [&](const std::function<bool()>& done, int seconds) {
      for (int i = 0; i < seconds * 20 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return done();
    };
    const bool joined = waitFor([&] { return ReadAll(guestLog).find("for scene = Track") != std::string::npos; }, 60);
    if (joined) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      relay->SetCut(true);
      std::this_thread::sleep_for(std::chrono::duration<double>(cutSeconds));
      relay->SetCut(false);
    }
    const bool ended = waitFor([&] {
      return std::all_of(pids_.begin(), pids_.end(), [](int pid) { return ::kill(pid, 0) != 0; });
    }, 120);
    host_ = ReadAll(hostLog);
    guest_ = ReadAll(guestLog);
    ASSERT_TRUE(joined) << "host:\n" << host_ << "\nguest:\n" << guest_;
    EXPECT_TRUE(ended) << "host:\n" << host_ << "\nguest:\n" << guest_;
    // Every wait of the scripts saw what it waited for.
    EXPECT_EQ(host_.find("gave up"), std::string::npos) << host_;
    EXPECT_EQ(guest_.find("gave up"), std::string::npos) << guest_;
  }
  void TearDown() override {
    for (int pid : pids_) ::kill(pid, SIGTERM);
    LobbyE2e::TearDown();
  }
  std::vector<int> pids_;
  std::string host_, guest_;
};

TEST_F(RejoinE2e, AGuestCutForFiveSecondsIsSeenAwayAndComesBackAsTheSameActorStillInTheGame) {
  ASSERT_NO_FATAL_FAILURE(StartServers(true, "--timeout-ms 1500 --rejoin-grace 20"));
  ASSERT_NO_FATAL_FAILURE(RunCut("rejoin-host.script", "rejoin-guest.script", 5));
  const std::string both = "host:\n" + host_ + "\nguest:\n" + guest_;
  EXPECT_NE(guest_.find("script 0.60: actor = 2"), std::string::npos) << both;
  // The host saw the guest's player away, then back, and never leave.
  EXPECT_NE(host_.find(" s for players.away = 2"), std::string::npos) << both;
  EXPECT_NE(host_.find(" s for players.away = none"), std::string::npos) << both;
  EXPECT_NE(host_.find("script 1.10: players = 2"), std::string::npos) << both;
  // The guest stayed in the game while it reconnected, and is the same actor after.
  EXPECT_NE(guest_.find(" s for reconnecting = yes"), std::string::npos) << both;
  EXPECT_NE(guest_.find("script 0.80: scene = Track"), std::string::npos) << both;
  EXPECT_NE(guest_.find("script 1.00: scene = Track"), std::string::npos) << both;
  EXPECT_NE(guest_.find("script 1.10: actor = 2"), std::string::npos) << both;
  EXPECT_NE(guest_.find("script 1.20: players = 2"), std::string::npos) << both;
  EXPECT_NE(ReadAll(dir_ / "server.log").find("is back in room \"Tunnel\""), std::string::npos);
}

TEST_F(RejoinE2e, AGuestCutForLongerThanTheServerKeepsItsPlaceLandsInTheLobby) {
  ASSERT_NO_FATAL_FAILURE(StartServers(true, "--timeout-ms 1500 --rejoin-grace 2"));
  ASSERT_NO_FATAL_FAILURE(RunCut("rejoin-late-host.script", "rejoin-late-guest.script", 6));
  const std::string both = "host:\n" + host_ + "\nguest:\n" + guest_;
  EXPECT_NE(host_.find("script 0.90: players = 1"), std::string::npos) << both;
  EXPECT_NE(guest_.find("script 0.70: scene = Track"), std::string::npos) << "the game stays while it tries\n" << both;
  EXPECT_NE(guest_.find(" s for reconnecting = yes"), std::string::npos) << both;
  EXPECT_NE(guest_.find(" s for scene = Lobby"), std::string::npos) << both;
  EXPECT_NE(guest_.find("script 0.90: reconnecting = no"), std::string::npos) << both;
}

}  // namespace
