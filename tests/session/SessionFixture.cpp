/*
 * Drives several client engines and one in-process network from a single simulated clock, so a
 * multiplayer test runs step by step in one thread. Clients are added first, then connected, then
 * put in a room, and their map is started last; an offline client skips the connection and the
 * room. Messages and scene changes move on only while Frames ticks the engines, so the helpers
 * that wait do it by running frames until a condition holds. The clients, the network and the data
 * directory are shared by the whole test and are torn down in that order.
 */
#include "session/SessionFixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "foundation/NetworkProperties.h"

namespace sessiontest {

bool SessionTest::Client::ChatSaw(const std::string& line) {
  ChatManager* c = chat();
  return c && std::find(c->lines().begin(), c->lines().end(), line) != c->lines().end();
}

void SessionTest::SetUp() {
  // The process id and test name keep test processes running side by side out of each other's
  // directories.
  root_ = std::filesystem::temp_directory_path() /
          ("sandbox-session-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(root_);
  network_ = std::make_unique<platform::net::InProcessNetwork>();
  network_->log().SetStderr(false);
  // The network reads the fixture's clock, so its time stands still between calls to Frames.
  network_->SetClock([this] { return clock_; });
}

void SessionTest::TearDown() {
  // A failed test shows what the engines logged.
  if (HasFailure())
    for (const auto& line : log_->Lines())
      if (line.level >= platform::core::LogLevel::Warning) std::fprintf(stderr, "  [%s] %s\n", line.source.c_str(), line.text.c_str());
  // Engines go first: their transports come from the network's factory and their data lies under
  // root_.
  clients_.clear();
  network_.reset();
  std::filesystem::remove_all(root_);
}

SessionTest::Client& SessionTest::AddClient(const std::string& name, const Client* sameDeviceAs) {
  std::filesystem::path data = root_ / name;
  // The other client's "device-id" file must already exist, as copy_file throws otherwise. The
  // copy is in place before the new engine is built on that directory.
  if (sameDeviceAs) {
    std::filesystem::create_directories(data);
    std::filesystem::copy_file(root_ / sameDeviceAs->name / "device-id", data / "device-id");
  }
  platform::engine::EngineOptions options;
  options.name = name;
  options.assetsDir = SANDBOX_ASSETS_DIR;
  options.application.persistentDataPath = data;
  options.randomSeed = static_cast<uint32_t>(clients_.size() + 1);
  options.logToStderr = false;
  auto client = std::make_unique<Client>();
  client->name = name;
  client->engine = std::make_unique<Engine>(options);
  client->engine->log().AddSink(log_);
  client->net().UseTransportFactory(network_->TransportFactory());
  client->net().SetNickname(name);
  client->mapLoader.net = &client->net();
  client->net().AddCallbackTarget(&client->mapLoader);
  // Each client is held by pointer, so returned references and the registered mapLoader address
  // stay valid when the vector grows.
  clients_.push_back(std::move(client));
  return *clients_.back();
}

SessionTest::Client& SessionTest::Offline(const std::string& name) {
  Client& c = AddClient(name);
  c.net().SetOfflineMode(true);
  StartGame(c);
  Frames(2);
  return c;
}

void SessionTest::Connect(Client& c) {
  ASSERT_TRUE(c.net().ConnectToMaster());
  // A failed ASSERT leaves only this helper; the calling test carries on unless it checks for the
  // failure.
  ASSERT_TRUE(RunUntil([&] { return c.net().state() == platform::net::ClientState::ConnectedToMaster; }));
}

void SessionTest::CreateRoom(Client& c, const std::string& room, VariantDict properties) {
  platform::net::RoomOptions options;
  options.customProperties = std::move(properties);
  if (!options.customProperties.Contains("Map")) options.customProperties.Set("Map", "Track");
  ASSERT_TRUE(c.net().CreateRoom(room, options));
  ASSERT_TRUE(RunUntil([&] { return c.net().state() == platform::net::ClientState::InRoom; }));
}

void SessionTest::JoinRoom(Client& c, const std::string& room) {
  ASSERT_TRUE(c.net().JoinRoom(room));
  ASSERT_TRUE(RunUntil([&] { return c.net().state() == platform::net::ClientState::InRoom; }));
}

// The first client creates the room, so the list must not be empty.
void SessionTest::PublicRoom(const std::vector<Client*>& clients, VariantDict properties) {
  properties.Set("GameMode", "Public");
  for (Client* c : clients) Connect(*c);
  CreateRoom(*clients[0], "Room", properties);
  StartGame(*clients[0]);
  Frames(2);
  for (size_t i = 1; i < clients.size(); ++i) {
    JoinRoom(*clients[i], "Room");
    StartGame(*clients[i]);
    Frames(2);
  }
  Frames(5);
}

void SessionTest::PrivateRoom(const std::vector<Client*>& clients) {
  for (Client* c : clients) Connect(*c);
  CreateRoom(*clients[0], "Room", VariantDict{{"GameMode", Variant("Private")}});
  StartGame(*clients[0]);
  Frames(2);
  for (size_t i = 1; i < clients.size(); ++i) {
    JoinRoom(*clients[i], "Room");
    StartGame(*clients[i]);
    Frames(2);
  }
  Frames(5);
}

void SessionTest::StartGame(Client& c, bool keepSpawnPoints) {
  Engine& e = *c.engine;
  // Repeated here because an offline client arrives without having joined through JoinRoom.
  c.net().SetDispatchPaused(true);
  ASSERT_TRUE(e.LoadScene("Track"));
  if (!keepSpawnPoints)
    for (GameObject* point : e.FindGameObjectsWithTag("SpawnPoint")) e.DestroyImmediate(point);
  ASSERT_NE(e.Instantiate("GameManager", Vector3::zero(), Quaternion::identity()), nullptr);
}

void SessionTest::Remove(Client& c) {
  c.net().Disconnect();
  Frames(3);
  // This destroys the client, so the caller's reference dangles afterwards; references to other
  // clients stay good.
  std::erase_if(clients_, [&](const auto& p) { return p.get() == &c; });
  Frames(3);
}

void SessionTest::Frames(int n) {
  for (int i = 0; i < n; ++i) {
    // The clock moves once per frame, before any engine ticks, so all of them share the same time.
    // Fifty frames make one simulated second.
    clock_ += 0.02;
    for (auto& c : clients_) c->engine->Tick(0.02f);
  }
}

// The condition is tested before the first frame and again after the last, so one that already
// holds costs no frames.
bool SessionTest::RunUntil(const std::function<bool()>& done, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    Frames(1);
  }
  return done();
}

bool SessionTest::Everywhere(int32_t id, bool present) {
  // A client without a registry counts as having no copy.
  for (auto& c : clients_)
    if ((c->prop(id) != nullptr) != present) return false;
  return true;
}

int32_t SessionTest::SpawnEverywhere(Client& c, const std::string& name, Vector3 position, bool kinematic,
                                     std::optional<platform::core::VariantList> data) {
  std::vector<int32_t> before;
  for (const auto& [id, prop] : c.registry()->props()) before.push_back(id);
  c.game()->SpawnObject(name, position, Quaternion::identity(), kinematic, std::move(data));
  int32_t found = 0;
  RunUntil([&] {
    // The first pass that sees a new id keeps it, and later passes only wait for the remaining
    // clients. With ids 3 and 4 known beforehand, a prop 5 of the right name is taken.
    if (!found)
      for (auto& other : clients_)
        for (const auto& [id, prop] : other->registry()->props())
          if (std::find(before.begin(), before.end(), id) == before.end() && prop &&
              prop->gameObject().name() == name)
            found = id;
    return found && Everywhere(found);
  });
  // Also 0 when only some clients received a copy in time.
  return found && Everywhere(found) ? found : 0;
}

int32_t SessionTest::PropCount(Client& c) {
  return NetworkProperties::GetRoomCustomProperty<int32_t>(*c.engine, "PropCount", 0);
}

}  // namespace sessiontest
