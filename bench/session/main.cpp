// bench_session: a public room of three client engines around the in-process
// server on the map "Track". The master client spawns 980 props through
// GameManager::SpawnObject; then the room idles while nothing moves.
//
// Figures: the cost of one SpawnObject call on the master, the frame time of
// the three engines while props arrive and settle, the settling time, and the
// bytes each client receives per second while the room idles (the state
// streams send nothing for objects at rest, so this should be near zero).
// Then the master's player walks for two seconds: the bytes one observer
// receives per second for it, and how far the observer's copy trails it.
#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "foundation/NetworkProperties.h"
#include "levels/SaveLoadManager.h"
#include "platform/net/InProcessNetwork.h"
#include "platform/net/NetworkClient.h"
#include "platform/engine/Input.h"
#include "platform/physics/Rigidbody.h"
#include "player/PlayerManager.h"
#include "session/GameManager.h"
#include "world/NetworkObjectManager.h"
#include "world/Prop.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kProps = 980;
constexpr float kFrame = 0.02f;

// A client transport that counts the bytes of every message it hands over.
class CountingTransport : public net::ClientTransport {
 public:
  CountingTransport(std::unique_ptr<net::ClientTransport> inner, uint64_t& received)
      : inner_(std::move(inner)), received_(received) {}
  void Connect() override { inner_->Connect(); }
  void Send(std::span<const uint8_t> message, net::Delivery delivery) override { inner_->Send(message, delivery); }
  void Poll(std::vector<net::ClientTransportEvent>& out) override {
    size_t first = out.size();
    inner_->Poll(out);
    for (size_t i = first; i < out.size(); ++i) received_ += out[i].data.size();
  }
  void Flush() override { inner_->Flush(); }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<net::ClientTransport> inner_;
  uint64_t& received_;
};

struct PauseOnJoin : net::NetworkCallbacks {
  net::NetworkClient* client = nullptr;
  void OnRoomJoined() override { client->SetDispatchPaused(true); }
};

struct Client {
  PauseOnJoin pause;
  uint64_t received = 0;
  std::unique_ptr<engine::Engine> engine;
  net::NetworkClient& net() { return engine->Service<net::NetworkClient>(); }
  size_t props() {
    auto* registry = NetworkObjectManager::Instance(*engine);
    return registry ? registry->props().size() : 0;
  }
};

class Room {
 public:
  explicit Room(const std::filesystem::path& data) : data_(data) {
    network_.log().SetStderr(false);
    network_.SetClock([this] { return clock_; });
  }

  Client& Add(const std::string& name) {
    auto c = std::make_unique<Client>();
    c->engine = std::make_unique<engine::Engine>(
        bench::Options(name, data_ / name, static_cast<uint32_t>(clients_.size() + 1)));
    uint64_t& counter = c->received;
    c->net().UseTransportFactory([this, &counter] {
      return std::make_unique<CountingTransport>(network_.CreateClientTransport(), counter);
    });
    c->net().SetNickname(name);
    c->pause.client = &c->net();
    c->net().AddCallbackTarget(&c->pause);
    clients_.push_back(std::move(c));
    return *clients_.back();
  }

  void Frame() {
    clock_ += kFrame;
    for (auto& c : clients_) c->engine->Tick(kFrame);
  }
  template <class F>
  bool Until(F done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  bool Enter(Client& c, bool create) {
    c.net().ConnectToMaster();
    if (!Until([&] { return c.net().state() == net::ClientState::ConnectedToMaster; }, 200)) return false;
    if (create) {
      net::RoomOptions options;
      options.customProperties = core::VariantDict{{"Map", core::Variant("Track")},
                                                   {"GameMode", core::Variant("Public")},
                                                   {"MaxProps", core::Variant(980)}};
      c.net().CreateRoom("Bench", options);
    } else {
      c.net().JoinRoom("Bench");
    }
    if (!Until([&] { return c.net().state() == net::ClientState::InRoom; }, 200)) return false;
    SaveLoadManager::Files(*c.engine).levelFromLobby.reset();
    if (!c.engine->LoadScene("Track")) return false;
    if (!c.engine->Instantiate("GameManager", core::Vector3::zero(), core::Quaternion::identity())) return false;
    for (int i = 0; i < 5; ++i) Frame();
    return GameManager::Instance(*c.engine) != nullptr;
  }

  std::vector<std::unique_ptr<Client>>& clients() { return clients_; }

 private:
  std::filesystem::path data_;
  double clock_ = 0;
  net::InProcessNetwork network_;
  std::vector<std::unique_ptr<Client>> clients_;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int Run() {
  std::filesystem::path data = std::filesystem::temp_directory_path() / fmt::format("bench-session-{}", ::getpid());
  std::filesystem::remove_all(data);
  int status = 0;
  {
    Room room(data);
    Client& master = room.Add("master");
    Client& a = room.Add("client-a");
    Client& b = room.Add("client-b");
    if (!room.Enter(master, true) || !room.Enter(a, false) || !room.Enter(b, false)) {
      fmt::print(stderr, "bench_session: the room could not be set up\n");
      return 1;
    }
    GameManager& game = *GameManager::Instance(*master.engine);
    // Players drawn to the same spawn point stand inside each other and keep
    // nudging each other's copies; the idle room has them stand apart.
    float x = -6;
    for (auto& c : room.clients()) {
      GameManager::Instance(*c->engine)->PlayerManager->UpdatePosition({x, 1, -20});
      x += 6;
    }

    // A grid far from the map's structures and spawn points. One spawn a frame:
    // each spawn sends two messages (the instantiation and "PropCount"), and
    // the server drops a client that sends more than 200 a second.
    const char* const names[] = {"Crate", "Barrel", "Ball", "Plank", "Cone", "Wheel"};
    const int columns = 70;
    Clock::duration inCalls{};
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kProps; ++i) {
      core::Vector3 at(-90.f + 2.6f * static_cast<float>(i % columns), 0.8f,
                       -97.f + 1.5f * static_cast<float>(i / columns));
      Clock::time_point t0 = Clock::now();
      game.SpawnObject(names[i % 6], at, core::Quaternion::identity(), false, std::nullopt);
      inCalls += Clock::now() - t0;
      room.Frame();
    }
    bool everywhere = room.Until([&] { return master.props() == kProps && a.props() == kProps && b.props() == kProps; },
                                 500);
    Clock::duration spawning = Clock::now() - start;
    if (!everywhere) {
      fmt::print(stderr, "bench_session: props missing: master {}, a {}, b {}\n", master.props(), a.props(), b.props());
      status = 1;
    }

    // Settling: until every body on the master sleeps, at most 15 s of game time.
    auto asleep = [&] {
      size_t n = 0;
      for (const auto& [id, prop] : NetworkObjectManager::Instance(*master.engine)->props())
        if (prop->rigidbody && (prop->rigidbody->isKinematic() || prop->rigidbody->IsSleeping())) ++n;
      return n;
    };
    int settleFrames = 0;
    Clock::time_point settleStart = Clock::now();
    while (asleep() < kProps && settleFrames < 750) {
      room.Frame();
      ++settleFrames;
    }
    Clock::duration settling = Clock::now() - settleStart;
    for (int i = 0; i < 25; ++i) room.Frame();  // the last stream updates go out

    // One second of the room idling.
    uint64_t before[3] = {master.received, a.received, b.received};
    Clock::time_point idleStart = Clock::now();
    for (int i = 0; i < 50; ++i) room.Frame();
    Clock::duration idle = Clock::now() - idleStart;
    uint64_t idleA = a.received - before[1], idleB = b.received - before[2], idleMaster = master.received - before[0];

    // The master's player walks forward for two seconds on its controller
    // while client-a watches its copy.
    PlayerManager& walker = *game.PlayerManager;
    PlayerManager* watched = NetworkObjectManager::Instance(*a.engine)->GetPlayer(master.net().LocalActor());
    master.engine->input().Script().SetAxis(master.engine->time().frameCount + 1, "Vertical", 1);
    core::Vector3 walkFrom = walker.transform().position();
    uint64_t walkStart = a.received;
    float worstError = 0;
    for (int i = 0; i < 100; ++i) {
      room.Frame();
      if (watched && i >= 25)
        worstError = std::max(worstError, core::Vector3::Distance(watched->transform().position(),
                                                                  walker.transform().position()));
    }
    uint64_t walkBytes = a.received - walkStart;
    float walkSpeed = core::Vector3::Distance(walker.transform().position(), walkFrom) / (100 * kFrame);
    master.engine->input().Script().SetAxis(master.engine->time().frameCount + 1, "Vertical", 0);

    fmt::print("figure: spawn call on the master: {:.4f} ms\n", Ms(inCalls) / kProps);
    fmt::print("figure: frame while spawning (wall, 3 engines): {:.3f} ms\n", Ms(spawning) / kProps);
    fmt::print("figure: props settled: {} of {}\n", asleep(), kProps);
    fmt::print("figure: settling time (game): {:.2f} s\n", settleFrames * kFrame);
    fmt::print("figure: settling frame (wall, 3 engines): {:.2f} ms\n", settleFrames ? Ms(settling) / settleFrames : 0.0);
    fmt::print("figure: idle frame (wall, 3 engines): {:.3f} ms\n", Ms(idle) / 50);
    fmt::print("figure: idle bytes received by client-a: {} B/s\n", idleA);
    fmt::print("figure: idle bytes received by client-b: {} B/s\n", idleB);
    fmt::print("figure: idle bytes received by the master: {} B/s\n", idleMaster);
    fmt::print("figure: standing players, bytes one observer (client-a) receives: {} B/s\n", idleA);
    fmt::print("figure: walking player, bytes one observer (client-a) receives: {} B/s\n", walkBytes / 2);
    fmt::print("figure: walking player, worst position error of the observer's copy at {:.1f} m/s: {:.3f} m\n",
               walkSpeed, worstError);
    if (!watched) {
      fmt::print(stderr, "bench_session: client-a has no copy of the master's player\n");
      status = 1;
    }
    fmt::print("figure: prop count on client-a: {}\n",
               NetworkProperties::GetRoomCustomProperty<int32_t>(*a.engine, "PropCount", 0));
  }
  std::filesystem::remove_all(data);
  return status;
}

}  // namespace

int main() { return Run(); }
