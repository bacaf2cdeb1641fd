/*
 * Runs several client engines and one in-process server on a single thread and a simulated clock.
 * Frames moves the clock and ticks the clients in the order they were added; RunUntil repeats that
 * until a condition holds, and the connecting helpers wait through it. SetUp must have made the
 * network before a client is added, because each client takes its transport from it. The clients
 * share one log sink, which TearDown prints when a test has failed.
 */
#include "lobby/LobbyFixture.h"

#include <unistd.h>

#include <cstdio>

namespace lobbytest {

RoomListEntity* LobbyTest::Client::line(const std::string& room) {
  RoomManager* r = rooms();
  if (!r) return nullptr;
  auto found = r->roomListElements.find(room);
  return found == r->roomListElements.end() ? nullptr : found->second.get();
}

std::vector<std::string> LobbyTest::Client::lines() {
  std::vector<std::string> names;
  RoomManager* r = rooms();
  if (!r || !r->roomListRoot) return names;
  for (platform::engine::Transform* child : r->roomListRoot->children()) {
    // A line marked for destruction can still hang under the root, so it is left out.
    if (child->gameObject().isDestroying()) continue;
    if (auto* entity = child->gameObject().GetComponent<RoomListEntity>(); entity && entity->roomNameText)
      names.push_back(entity->roomNameText->text);
  }
  return names;
}

void LobbyTest::SetUp() {
  root_ = std::filesystem::temp_directory_path() /
          ("sandbox-lobby-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(root_);
  network_ = std::make_unique<platform::net::InProcessNetwork>();
  network_->log().SetStderr(false);
  network_->SetClock([this] { return clock_; });
}

void LobbyTest::TearDown() {
  if (HasFailure())
    for (const auto& line : log_->Lines())
      if (line.level >= platform::core::LogLevel::Info)
        std::fprintf(stderr, "  [%s] %s\n", line.source.c_str(), line.text.c_str());
  // The clients go before the network their transports came from, and the folder goes once no
  // engine uses it.
  clients_.clear();
  network_.reset();
  std::filesystem::remove_all(root_);
}

LobbyTest::Client& LobbyTest::AddClient(const std::string& name, bool lobby) {
  platform::engine::EngineOptions options;
  options.name = name;
  options.assetsDir = SANDBOX_ASSETS_DIR;
  options.application.persistentDataPath = root_ / name;
  // The seed follows the number of clients present: 1 for the first, 2 for the second. A lone
  // client that is restarted gets 1 again.
  options.randomSeed = static_cast<uint32_t>(clients_.size() + 1);
  options.logToStderr = false;
  auto client = std::make_unique<Client>();
  client->name = name;
  client->engine = std::make_unique<Engine>(options);
  client->engine->log().AddSink(log_);
  client->ui = std::make_unique<platform::ui::UIDriver>(*client->engine);
  client->net().UseTransportFactory(network_->TransportFactory());
  if (lobby) EXPECT_TRUE(client->engine->LoadScene("Lobby"));
  clients_.push_back(std::move(client));
  return *clients_.back();
}

// Destroys `c`, so callers must go on with the returned reference. The name is copied first
// because it dies with the client, and the old engine is gone before the new one opens the same
// folder.
LobbyTest::Client& LobbyTest::Restart(Client& c) {
  std::string name = c.name;
  c.engine->prefs().Save();
  for (auto& owned : clients_)
    if (owned.get() == &c) {
      owned->ui.reset();
      owned->engine.reset();
    }
  std::erase_if(clients_, [&](const auto& owned) { return owned.get() == &c; });
  return AddClient(name);
}

void LobbyTest::ToMultiplayer(Client& c) {
  ASSERT_NE(c.lobby(), nullptr);
  c.lobby()->Connect();
  ASSERT_TRUE(RunUntil([&] { return c.net().InLobby() && c.panel() == "Multiplayer"; })) << c.panel();
}

LobbyTest::Client& LobbyTest::Host(const std::string& name, const std::string& room, RoomOptions options) {
  Client& host = AddClient(name, /*lobby=*/false);
  EXPECT_TRUE(host.net().ConnectToMaster());
  EXPECT_TRUE(RunUntil([&] { return host.net().state() == platform::net::ClientState::ConnectedToMaster; }));
  if (!options.customProperties.Contains("Map")) options.customProperties.Set("Map", "Track");
  if (options.propertiesListedInLobby.empty())
    options.propertiesListedInLobby.assign(std::begin(RoomManager::kListedKeys), std::end(RoomManager::kListedKeys));
  EXPECT_TRUE(host.net().CreateRoom(room, options));
  EXPECT_TRUE(RunUntil([&] { return host.net().InRoom(); }));
  return host;
}

void LobbyTest::Frames(int n) {
  for (int i = 0; i < n; ++i) {
    // 0.02 seconds a frame, so 50 frames make one second.
    clock_ += 0.02;
    for (auto& c : clients_) c->engine->Tick(0.02f);
  }
}

// Checks before the first frame and once more after the last, so a condition that already holds
// costs no time. The default 300 frames are 6 simulated seconds.
bool LobbyTest::RunUntil(const std::function<bool()>& done, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    Frames(1);
  }
  return done();
}

}  // namespace lobbytest
