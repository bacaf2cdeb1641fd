// bench_lobby: a lobby with 1,000 rooms. A thousand hosts open rooms on the
// in-process server (speaking the protocol by hand, so that no engine is
// needed per host); one game client in the scene "Lobby" and 50 more lobby
// watchers follow the list. Then every room changes a listed property at
// once, round after round.
//
// Figures: on the client, the frame that builds the first full list (1,000
// new lines), the frame that applies an update of all 1,000 rooms (target:
// within one frame, 16 ms) and an idle frame with the list shown; on the
// server, the step that takes the 1,000 changes and sends the update to the
// 51 watchers.
#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lobby/LobbyManager.h"
#include "lobby/RoomManager.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Modules.h"
#include "platform/net/InProcessNetwork.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/Protocol.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRooms = 1000;
constexpr int kWatchers = 50;
constexpr int kRounds = 20;
constexpr float kFrame = 0.02f;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A protocol-speaking peer: greets, then sends what it is told; what arrives is dropped.
struct RawPeer {
  std::unique_ptr<net::ClientTransport> transport;
  explicit RawPeer(net::InProcessNetwork& network, const std::string& name) : transport(network.CreateClientTransport()) {
    transport->Connect();
    net::msg::Hello hello;
    hello.nickname = name;
    hello.auth.type = net::AuthType::None;
    Send(hello);
  }
  template <class M>
  void Send(const M& message) {
    transport->Send(net::Encode(message), net::Delivery::Reliable);
  }
  void Drain() {
    std::vector<net::ClientTransportEvent> events;
    transport->Poll(events);
  }
};

}  // namespace

int main() {
  SandboxRegisterModules();
  const auto data = std::filesystem::temp_directory_path() / ("sandbox-bench-lobby-" + std::to_string(::getpid()));
  net::ServerSettings settings;
  settings.maxRooms = kRooms + 10;
  settings.maxPendingPerAddress = kRooms + kWatchers + 10;
  settings.maxPendingTotal = kRooms + kWatchers + 10;
  net::InProcessNetwork network(settings);
  network.log().SetStderr(false);
  network.SetPumpOnClientFlush(false);
  double clock = 0;
  network.SetClock([&clock] { return clock; });

  std::vector<std::unique_ptr<RawPeer>> hosts;
  for (int i = 0; i < kRooms; ++i) {
    hosts.push_back(std::make_unique<RawPeer>(network, fmt::format("host{}", i)));
    net::msg::CreateRoom create;
    create.name = fmt::format("Room {}", 1000 + i);
    create.options.maxPlayers = 8;
    create.options.customProperties = {{"Map", core::Variant(i % 3 == 0 ? "Hills" : "Track")},
                                       {"GameMode", core::Variant(i % 2 ? "Private" : "Public")},
                                       {"PvP", core::Variant(i % 4 != 0)}};
    if (i % 5 == 0) create.options.customProperties.Set("Password", int32_t{i});
    create.options.propertiesListedInLobby.assign(std::begin(RoomManager::kListedKeys),
                                                  std::end(RoomManager::kListedKeys));
    hosts.back()->Send(create);
  }
  std::vector<std::unique_ptr<RawPeer>> watchers;
  for (int i = 0; i < kWatchers; ++i) {
    watchers.push_back(std::make_unique<RawPeer>(network, fmt::format("watcher{}", i)));
    watchers.back()->Send(net::msg::JoinLobby{});
  }
  network.Pump();
  const auto drainAll = [&] {
    for (auto& h : hosts) h->Drain();
    for (auto& w : watchers) w->Drain();
  };
  drainAll();
  std::printf("rooms on the server: %zu\n", network.server().roomCount());

  engine::EngineOptions options;
  options.name = "client";
  options.assetsDir = SANDBOX_ASSETS_DIR;
  options.application.persistentDataPath = data;
  options.logToStderr = false;
  engine::Engine client(options);
  auto& net = client.Service<net::NetworkClient>();
  net.UseTransportFactory(network.TransportFactory());
  client.LoadScene("Lobby");
  LobbyManager* lobby = LobbyManager::Instance(client);
  RoomManager* rooms = lobby ? lobby->roomManager.get() : nullptr;
  if (!rooms) {
    std::puts("the lobby did not load");
    return 1;
  }
  const auto frame = [&] {
    clock += kFrame;
    network.Pump();
    drainAll();
    auto start = Clock::now();
    client.Tick(kFrame);
    return Ms(Clock::now() - start);
  };

  // Connect, join the lobby; the frame that brings the first list builds every line.
  lobby->Connect();
  double firstList = 0;
  for (int i = 0; i < 500 && rooms->roomListElements.size() < static_cast<size_t>(kRooms); ++i) firstList = frame();
  if (rooms->roomListElements.size() != static_cast<size_t>(kRooms)) {
    std::printf("the client lists %zu rooms, not %d\n", rooms->roomListElements.size(), kRooms);
    return 1;
  }
  for (int i = 0; i < 10; ++i) frame();

  std::vector<double> clientUpdate, serverStep, idle;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kRooms; ++i) {
      net::msg::SetRoomProperties change;
      change.changes.Set("GameMode", core::Variant(fmt::format("Mode {}", round)));
      hosts[i]->Send(change);
    }
    clock += kFrame;
    auto start = Clock::now();
    network.Pump();
    serverStep.push_back(Ms(Clock::now() - start));
    drainAll();
    start = Clock::now();
    client.Tick(kFrame);
    clientUpdate.push_back(Ms(Clock::now() - start));
    for (int i = 0; i < 5; ++i) idle.push_back(frame());
  }
  const std::string expected = fmt::format("Mode {}", kRounds - 1);
  const RoomListEntity* line = rooms->roomListElements.begin()->second.get();
  if (!line || line->gameModeText->text != expected) {
    std::puts("the last update did not reach the list");
    return 1;
  }

  const double update = Median(clientUpdate);
  std::printf("client first list (1000 new lines): %.2f ms\n", firstList);
  std::printf("client full list update (1000 rooms changed): %.2f ms (target <= 16 ms)\n", update);
  std::printf("client frame with 1000 lines listed: %.2f ms\n", Median(idle));
  std::printf("server step with 1000 rooms changed and %d lobby watchers: %.2f ms\n", kWatchers + 1,
              Median(serverStep));
  std::printf("ratio: %.3f (target <= 1)\n", update / 16.0);
  std::filesystem::remove_all(data);
  return 0;
}
