// bench_room: a public room at the prop limit, played by 16 client engines in
// this process over UDP against the real sandbox-server (a child process on
// 127.0.0.1 with a port of its choosing).
//
// The master client spawns props up to the room's limit ("MaxProps" 980): a
// grid of props, two cars, and a wired build (a clock of three timers that
// drives two monitor controllers, a monitor and lamps; two toggle buttons
// through an XOR and an AND gate to lamps). Then every player plays a timed
// input script (platform/engine/InputScript.h, played by ScriptRunner, as
// `sandbox --script` does): walkers walk circles, run and jump; carriers grab
// a prop with the physics gun, swing it round and drop it; shooters fire
// rifle, pistol and shotgun into the props and reload; drivers drive the
// cars; one player presses the buttons with "Interact". Only the set-up is
// done by code: where each player stands and looks, the weapon taken from the
// bar, the seat taken in a car.
//
// Every engine steps by the fixed 0.02 s, one after the other in this thread
// (each engine's frame is measured alone, as on its own device); a round of
// all 16 never runs ahead of the clock, 50 rounds a second at most. When a
// round takes longer than 0.02 s (16 engines on one thread usually do) the
// play runs slower than real time: the speed is printed and the rates are
// per second of play.
//
// Figures: frame time (the wall time of Engine::Tick, nothing drawn) of the
// master client and of an ordinary client, median and p99; bytes per second
// of play down and up per client (UDP payloads, ENet's headers and
// acknowledgements included; the game's message bytes alone too); the
// server's CPU share (its /proc/<pid>/stat) per second of wall time and per
// second of play; what the bots did, so a run where nothing moved shows as
// such (and fails).
//
//   bench_room [--seconds S] [--warmup S]      (20 s measured after 5 s by default)
//
// Contents: options | the server | clients | the room | the bots | figures | main
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "levels/SaveLoadManager.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/InputScript.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"
#include "platform/net_udp/UdpTransport.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/ScriptRunner.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerManager.h"
#include "session/GameManager.h"
#include "vehicles/Vehicle.h"
#include "tools/PhysicsGun.h"
#include "weapons/PlayerWeaponManager.h"
#include "weapons/WeaponSelection.h"
#include "wires/Button.h"
#include "wires/Monitor.h"
#include "wires/WireComponent.h"
#include "world/NetworkObjectManager.h"
#include "BenchEngine.h"
#include "world/PropCounter.h"

extern char** environ;

namespace {

using namespace platform;
using core::Quaternion;
using core::Variant;
using core::VariantDict;
using core::VariantList;
using core::Vector3;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr float kStep = 0.02f;
constexpr int kPlayers = 16;
constexpr int kMaxProps = 980;
constexpr int kSpawnsPerFrame = 4;  // two messages each: within the server's burst, near its sustained rate

// --- options ------------------------------------------------------------------------------

struct Options {
  double seconds = 20;  // measured play
  double warmup = 5;    // play before the measurement
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto number = [&](double& into, double least) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      into = std::strtod(argv[++i], &end);
      return *end == '\0' && into >= least;
    };
    if (a == "--seconds" && number(o.seconds, 1)) continue;
    if (a == "--warmup" && number(o.warmup, 0)) continue;
    std::fprintf(stderr, "usage: bench_room [--seconds S (>= 1, default 20)] [--warmup S (default 5)]\n");
    return std::nullopt;
  }
  return o;
}

// --- the server ------------------------------------------------------------------------------

// sandbox-server as a child process, its output in a file; stopped with
// SIGTERM (it then tells every client and closes the rooms).
class ServerProcess {
 public:
  ServerProcess(const fs::path& dir) : dir_(dir) {}
  ~ServerProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 500 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Starts it on 127.0.0.1 with a free port; false when it did not come up.
  bool Start() {
    fs::path portFile = dir_ / "port";
    std::vector<std::string> args = {SANDBOX_SERVER_EXE, "--address", "127.0.0.1", "--port", "0", "--port-file",
                                     portFile.string(), "--accept-any-token", "--summary-interval", "5"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, (dir_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    int spawned = posix_spawn(&pid_, SANDBOX_SERVER_EXE, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
      pid_ = -1;
      return false;
    }
    for (auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
      if (std::ifstream in(portFile); in >> port_ && port_ > 0) return true;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string address() const { return fmt::format("127.0.0.1:{}", port_); }
  fs::path log() const { return dir_ / "server.log"; }

  // CPU seconds the server has used (user and system), from /proc/<pid>/stat.
  double CpuSeconds() const {
    std::ifstream in(fmt::format("/proc/{}/stat", pid_));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name (field 2) is in parentheses and may hold spaces: count from after it.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char ch : text.substr(close + 2)) {
      if (ch == ' ') {
        fields.push_back(field);
        field.clear();
      } else {
        field += ch;
      }
    }
    // Fields 14 and 15 (utime, stime) are the 12th and 13th after the name.
    if (fields.size() < 13) return 0;
    double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// --- clients ---------------------------------------------------------------------------------

enum class Role { Walker, Carrier, Shooter, Driver, Presser };

// Pauses the dispatch of messages once in the room, as the lobby does before
// it loads the map.
struct PauseOnJoin : net::NetworkCallbacks {
  net::NetworkClient* client = nullptr;
  void OnRoomJoined() override { client->SetDispatchPaused(true); }
};

// Counts what the engine logs as an error, and keeps the first few.
class ErrorSink : public core::LogSink {
 public:
  void Write(const core::LogLine& line) override {
    if (line.level < core::LogLevel::Error) return;
    if (++count <= 3) first.push_back(line.text);
  }
  int count = 0;
  std::vector<std::string> first;
};

struct Client {
  std::string name;
  Role role = Role::Walker;
  int variant = 0;  // which pattern of its role
  PauseOnJoin pause;
  std::shared_ptr<net::UdpClientStats> stats = std::make_shared<net::UdpClientStats>();
  std::shared_ptr<ErrorSink> errors = std::make_shared<ErrorSink>();
  std::unique_ptr<engine::Engine> engine;
  std::vector<double> frameMs;  // measured frames
  // What the bot did during the measurement.
  int grabs = 0;
  int shots = 0;
  float lastFired = -1e9f;
  double travelled = 0;  // m, on foot (walkers) or by car (drivers)
  std::optional<Vector3> lastPosition;
  int32_t car = 0;  // the view id of the car it drives

  net::NetworkClient& net() { return engine->Service<net::NetworkClient>(); }
  GameManager* game() { return GameManager::Instance(*engine); }
  PlayerManager* player() {
    GameManager* g = game();
    return g ? g->PlayerManager.get() : nullptr;
  }
  NetworkObjectManager* registry() { return NetworkObjectManager::Instance(*engine); }
  size_t props() {
    NetworkObjectManager* r = registry();
    return r ? r->props().size() : 0;
  }
  template <class T = Prop>
  T* prop(int32_t id) {
    NetworkObjectManager* r = registry();
    return r ? dynamic_cast<T*>(r->GetProp(id)) : nullptr;
  }
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(rank, v.size() - 1)];
}

// --- the room --------------------------------------------------------------------------------

class Room {
 public:
  Room(const fs::path& dir, std::string server) : dir_(dir), server_(std::move(server)) {}

  Client& Add(const std::string& name, Role role, int variant) {
    auto c = std::make_unique<Client>();
    c->name = name;
    c->role = role;
    c->variant = variant;
    c->engine = std::make_unique<engine::Engine>(
        bench::Options(name, dir_ / name, static_cast<uint32_t>(clients_.size() + 1)));
    c->engine->log().AddSink(c->errors);
    net::NetworkClient& net = c->net();
    net.settings().serverAddress = server_;
    net::UdpClientSettings udp;
    udp.stats = c->stats;
    net::UseUdpTransport(net, udp);
    net.SetNickname(name);
    c->pause.client = &net;
    net.AddCallbackTarget(&c->pause);
    clients_.push_back(std::move(c));
    return *clients_.back();
  }

  std::vector<std::unique_ptr<Client>>& clients() { return clients_; }
  Client& master() { return *clients_.front(); }

  // One round: every engine steps once, each timed alone (when `measure`);
  // then the round waits for its 0.02 s on the clock.
  void Round(bool measure) {
    for (auto& c : clients_) {
      Clock::time_point t0 = Clock::now();
      c->engine->Tick(kStep);
      if (measure) c->frameMs.push_back(Ms(Clock::now() - t0));
    }
    next_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kStep));
    Clock::time_point now = Clock::now();
    if (now < next_) std::this_thread::sleep_until(next_);
    else next_ = now;  // a late round is not made up with hurried ones
  }
  template <class F>
  bool Until(F done, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds / kStep); ++i) {
      if (done()) return true;
      Round(false);
    }
    return done();
  }

  bool Enter(Client& c, bool create) {
    if (!c.net().ConnectToMaster()) return false;
    if (!Until([&] { return c.net().state() == net::ClientState::ConnectedToMaster; }, 10)) return false;
    if (create) {
      net::RoomOptions options;
      options.maxPlayers = kPlayers;
      options.customProperties = VariantDict{{"Map", Variant("Track")},
                                             {"GameMode", Variant("Public")},
                                             {"MaxProps", Variant(kMaxProps)},
                                             {"PvP", Variant(true)}};
      c.net().CreateRoom("Bench", options);
    } else {
      c.net().JoinRoom("Bench");
    }
    if (!Until([&] { return c.net().state() == net::ClientState::InRoom; }, 10)) return false;
    SaveLoadManager::Files(*c.engine).levelFromLobby.reset();
    if (!c.engine->LoadScene("Track")) return false;
    if (!c.engine->Instantiate("GameManager", Vector3::zero(), Quaternion::identity())) return false;
    return Until([&] { return c.player() != nullptr; }, 10);
  }

 private:
  fs::path dir_;
  std::string server_;
  std::vector<std::unique_ptr<Client>> clients_;
  Clock::time_point next_ = Clock::now();
};

// --- the bots ---------------------------------------------------------------------------------

// Where the players stand: the props' grid fills the far end of the map
// (z -97 to -77), the bots play in front of it, the cars on open ground.
constexpr float kGridNear = -77.5f;

// Turns the player to face `target` (the body turns, the camera pitches).
void Face(Client& c, Vector3 target) {
  PlayerManager& p = *c.player();
  Vector3 eye = p.worldCamera->position();
  Vector3 to = target - eye;
  float yaw = std::atan2(to.x, to.z) * core::Mathf::Rad2Deg;
  float pitch = -std::atan2(to.y, std::sqrt(to.x * to.x + to.z * to.z)) * core::Mathf::Rad2Deg;
  p.transform().SetRotation(Quaternion::Euler(0, yaw, 0));
  p.worldCamera->SetLocalRotation(Quaternion::Euler(pitch, 0, 0));
}

void Place(Client& c, Vector3 at) {
  c.player()->UpdatePosition(at);
  if (auto* body = c.player()->rigidbody.get()) body->SetVelocity(Vector3::zero());
}

// The script a bot plays for `seconds`: its role's pattern, repeated.
std::string BotScript(const Client& c, double seconds) {
  std::string s;
  auto line = [&](double t, const std::string& what) { s += fmt::format("{:.2f} {}\n", t, what); };
  // The button goes down at t and up `held` later (nothing of the bot's may
  // come between: the lines are in time order).
  auto press = [&](double t, const char* button, double held) {
    line(t, fmt::format("button {} down", button));
    line(t + held, fmt::format("button {} up", button));
  };
  const double phase = 0.13 * c.variant;  // bots of a role do not act in the same frame
  switch (c.role) {
    case Role::Walker: {
      // Circles of about 10 m (5 m/s, 30 degrees a second), in both senses;
      // some run, some jump, some zigzag with the strafe axis.
      line(0.1 + phase, "axis Vertical 1");
      line(0.1 + phase, fmt::format("axis Mouse X {}", c.variant % 2 ? -0.6 : 0.6));
      if (c.variant % 3 == 1) line(0.2 + phase, "button Fire3 down");
      for (double t = 1 + phase; t < seconds; t += 2) {
        if (c.variant % 3 == 2) line(t, fmt::format("axis Horizontal {}", static_cast<int>(t) % 4 < 2 ? 1 : -1));
        if (c.variant % 2 == 0) press(t + 0.5, "Jump", 0.1);
      }
      break;
    }
    case Role::Carrier:
      // Grab what is ahead, swing it 150 degrees round and back, drop it.
      for (double t = 0.2 + phase; t + 6 < seconds; t += 6) {
        press(t, "Fire1", 0.5);
        line(t + 0.8, "axis Mouse X 1.5");
        line(t + 2.8, "axis Mouse X -1.5");
        line(t + 4.8, "axis Mouse X 0");
        press(t + 5.2, "Fire1", 0.1);
      }
      break;
    case Role::Shooter:
      // The rifle fires while held; pistol and shotgun are tapped. A reload
      // after each burst, a slow sweep across the props.
      for (double t = 0.3 + phase; t + 5 < seconds; t += 5) {
        if (c.variant == 0) press(t, "Fire1", 2);
        else
          for (double k = 0; k < 2; k += 0.4) press(t + k, "Fire1", 0.1);
        press(t + 2.5, "Reload", 0.1);
        line(t + 2.6, "axis Mouse X 0.3");
        line(t + 3.6, "axis Mouse X -0.3");
        line(t + 4.6, "axis Mouse X 0");
      }
      break;
    case Role::Driver:
      // Circles on full lock: gas for 2.5 s, then the handbrake, so the car
      // never gets fast enough for the lock to open up (less lock at speed).
      line(0.1 + phase, fmt::format("axis Horizontal {}", c.variant ? -1 : 1));
      for (double t = 0.1 + phase; t + 4 < seconds; t += 4) {
        line(t, "axis Vertical 0.5");
        line(t + 2.5, "axis Vertical 0");
        press(t + 2.5, "Jump", 1.4);
      }
      break;
    case Role::Presser:
      // Button A ahead, button B 30 degrees to the right: press A, turn,
      // press B, turn back.
      for (double t = 0.5 + phase; t + 3 < seconds; t += 3) {
        press(t, "Interact", 0.1);
        line(t + 0.5, "axis Mouse X 1");
        line(t + 1.1, "axis Mouse X 0");
        press(t + 1.5, "Interact", 0.1);
        line(t + 2.0, "axis Mouse X -1");
        line(t + 2.6, "axis Mouse X 0");
      }
      break;
  }
  return s;
}

// The wired build, on the master: its devices' view ids.
struct WiredBuild {
  int32_t start = 0, buttonA = 0, buttonB = 0, monitor = 0;
  std::vector<int32_t> all;
};

// The cars start in the middle of the open ground either side of the map's
// walls (the ground ends 100 m from the centre).
constexpr Vector3 kCars[2] = {Vector3(60, 0.1f, 45), Vector3(-60, 0.1f, 45)};
constexpr Vector3 kBuild(-30, 1.3f, -45);  // the build's first device; the presser stands 0.9 m in front

// What the master spawns, in order: the build's devices, the cars, then
// plain props in the grid until the room is full.
struct Spawn {
  std::string name;
  Vector3 at;
  std::optional<VariantList> data;
  Quaternion rotation = Quaternion::identity();
  bool kinematic = false;
};

std::vector<Spawn> SpawnList() {
  auto settings = [](VariantDict d) { return std::optional<VariantList>(VariantList{Variant(std::move(d))}); };
  std::vector<Spawn> list;
  // The devices stand still in the air at chest height, facing +z, where the
  // presser stands: within reach of its interaction ray (1.5 m).
  auto device = [&](const char* name, float dx, float dz, std::optional<VariantList> data = std::nullopt) {
    list.push_back({name, kBuild + Vector3(dx, 0, dz), std::move(data), Quaternion::Euler(0, 180, 0), true});
  };
  // Button B is 30 degrees to the right of A as the presser sees them.
  device("Button", 0, 0, settings({{"Toggle", Variant(true)}}));
  device("Button", -0.45f, 0.12f, settings({{"Toggle", Variant(true)}}));
  device("LogicGate", 0, -2, settings({{"Mode", Variant("XOR")}}));
  device("LogicGate", -2, -2, settings({{"Mode", Variant("AND")}}));
  device("Lamp", 0, -4);
  device("Lamp", 1, -4);
  device("Lamp", -2, -4);
  device("Button", 6, 0);  // starts the clock
  device("Timer", 6, -2, settings({{"Time", Variant(0.5f)}}));
  device("Timer", 8, -2, settings({{"Time", Variant(0.5f)}}));
  device("Timer", 10, -2, settings({{"Time", Variant(0.5f)}}));
  device("MonitorController", 6, -4, settings({{"Text", Variant("tick")}, {"Background color", Variant("red")}}));
  device("MonitorController", 8, -4, settings({{"Text", Variant("tock")}, {"Background color", Variant("blue")}}));
  device("Monitor", 7, -6);
  device("Lamp", 10, -4);
  list.push_back({"SmallCar", kCars[0], std::nullopt});
  list.push_back({"PickUp", kCars[1], std::nullopt});
  const char* const names[] = {"Crate", "Barrel", "Ball", "Plank", "Cone", "Wheel"};
  const int columns = 70;
  for (int i = 0; list.size() < static_cast<size_t>(kMaxProps); ++i)
    list.push_back({names[i % 6],
                    Vector3(-90.f + 2.6f * static_cast<float>(i % columns), 0.8f,
                            kGridNear - 1.5f * static_cast<float>(i / columns)),
                    std::nullopt});
  return list;
}

// Wires the build (ids in the order of SpawnList) and starts the clock.
WiredBuild WireBuild(Client& master, const std::vector<int32_t>& ids) {
  WiredBuild b;
  b.all.assign(ids.begin(), ids.begin() + 15);
  enum { A, B, Xor, And, Lamp1, Lamp2, Lamp3, Start, T1, T2, T3, Tick, Tock, Screen, Lamp4 };
  b.buttonA = ids[A];
  b.buttonB = ids[B];
  b.start = ids[Start];
  b.monitor = ids[Screen];
  NetworkObjectManager& registry = *master.registry();
  auto wire = [&](int from, int to) {
    if (WireComponent* w = registry.GetWireComponent(ids[from])) w->ConnectToWireComponent(ids[to], true);
  };
  wire(A, Xor), wire(B, Xor), wire(A, And), wire(B, And);
  wire(Xor, Lamp1), wire(Xor, Lamp2), wire(And, Lamp3);
  // Three timers in a ring (two would be a wire and its reverse): each pulse
  // starts the next, so the clock ticks every 0.5 s for as long as it runs.
  wire(Start, T1), wire(T1, T2), wire(T2, T3), wire(T3, T1);
  wire(T1, Tick), wire(T2, Tock), wire(Tick, Screen), wire(Tock, Screen), wire(T3, Lamp4);
  if (auto* start = dynamic_cast<WireSystem::Button*>(registry.GetWireComponent(ids[Start]))) {
    start->OnInteractStart();
    start->OnInteractEnd();
  }
  return b;
}

// --- figures ----------------------------------------------------------------------------------

// Per second of play. Bytes are the datagrams' (ENet's headers and
// acknowledgements included); message bytes are the game's own.
struct Rates {
  double downBytes = 0, upBytes = 0, downMessageBytes = 0, downMessages = 0;
};

Rates RatesOf(const net::UdpClientStats& before, const net::UdpClientStats& after, double seconds) {
  return {static_cast<double>(after.datagramBytesIn - before.datagramBytesIn) / seconds,
          static_cast<double>(after.datagramBytesOut - before.datagramBytesOut) / seconds,
          static_cast<double>(after.bytesIn - before.bytesIn) / seconds,
          static_cast<double>(after.messagesIn - before.messagesIn) / seconds};
}

// Notes each bot's activity after a measured round.
void Observe(Client& c) {
  PlayerManager* p = c.player();
  if (!p) return;
  if (c.role == Role::Shooter)
    if (auto* weapons = p->GetComponent<PlayerWeaponManager>())
      if (LocalWeapon* weapon = weapons->currentLocalWeapon.get(); weapon && weapon->lastFired != c.lastFired) {
        c.lastFired = weapon->lastFired;
        ++c.shots;
      }
  Prop* car = c.role == Role::Driver ? c.prop(c.car) : nullptr;
  if (c.role == Role::Walker || car) {
    Vector3 at = car ? car->transform().position() : p->transform().position();
    if (c.lastPosition) c.travelled += Vector3::Distance(at, *c.lastPosition);
    c.lastPosition = at;
  }
}

int Run(const Options& options) {
  fs::path dir = fs::temp_directory_path() / fmt::format("bench-room-{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  int status = 0;
  {
    ServerProcess server(dir);
    if (!server.Start()) {
      std::fprintf(stderr, "bench_room: sandbox-server did not start (log in %s)\n", server.log().c_str());
      return 1;
    }
    Room room(dir, server.address());
    // Who plays what: the master walks; 5 more walkers, 4 carriers, 3
    // shooters, 2 drivers and the button presser.
    const struct {
      Role role;
      int count;
    } cast[] = {{Role::Walker, 6}, {Role::Carrier, 4}, {Role::Shooter, 3}, {Role::Driver, 2}, {Role::Presser, 1}};
    for (const auto& part : cast)
      for (int k = 0; k < part.count; ++k) room.Add(fmt::format("player-{:02}", room.clients().size()), part.role, k);
    Client& master = room.master();
    Client& ordinary = *room.clients()[1];  // a walker
    auto& clients = room.clients();

    Clock::time_point setupStart = Clock::now();
    for (auto& c : clients)
      if (!room.Enter(*c, c.get() == &master)) {
        std::fprintf(stderr, "bench_room: %s could not enter the room (server log in %s)\n", c->name.c_str(),
                     server.log().c_str());
        return 1;
      }

    // Every player to its post.
    int walker = 0, carrier = 0, shooter = 0;
    for (auto& c : clients) {
      Vector3 at;
      switch (c->role) {
        case Role::Walker:
          at = Vector3(30.f + 15.f * static_cast<float>(walker % 3), 1.2f, -55.f + 18.f * static_cast<float>(walker / 3));
          ++walker;
          break;
        // In line with a column of the grid (2.6 m apart from x = -90) whose first prop is a crate.
        case Role::Carrier: at = Vector3(-90.f + 2.6f * static_cast<float>(6 + 6 * carrier++), 1.2f, kGridNear + 6.5f); break;
        case Role::Shooter: at = Vector3(-5.f + 12.f * static_cast<float>(shooter++), 1.2f, kGridNear + 14.f); break;
        case Role::Driver: at = kCars[c->variant % 2] + Vector3(4, 1.1f, 0); break;
        case Role::Presser: at = Vector3(kBuild.x, 1.2f, kBuild.z + 0.9f); break;
      }
      Place(*c, at);
    }

    // The master fills the room.
    std::vector<Spawn> spawns = SpawnList();
    std::vector<int32_t> ids;
    for (size_t i = 0; i < spawns.size();) {
      for (int k = 0; k < kSpawnsPerFrame && i < spawns.size(); ++k, ++i) {
        const Spawn& spawn = spawns[i];
        size_t before = master.props();
        master.game()->SpawnObject(spawn.name, spawn.at, spawn.rotation, spawn.kinematic, spawn.data);
        if (master.props() != before + 1) {
          std::fprintf(stderr, "bench_room: the master could not spawn %s\n", spawn.name.c_str());
          return 1;
        }
        ids.push_back(std::prev(master.registry()->props().end())->first);
      }
      room.Round(false);
    }
    bool full = room.Until(
        [&] {
          for (auto& c : clients)
            if (c->props() < static_cast<size_t>(kMaxProps)) return false;
          return true;
        },
        30);
    if (!full) {
      for (auto& c : clients) std::fprintf(stderr, "bench_room: %s has %zu props\n", c->name.c_str(), c->props());
      return 1;
    }
    WiredBuild build = WireBuild(master, ids);

    // The bots take their tools and seats, and look where they work.
    int32_t cars[2] = {ids[15], ids[16]};
    for (auto& c : clients) {
      PlayerManager& p = *c->player();
      Vector3 at = p.transform().position();
      switch (c->role) {
        case Role::Walker: break;
        case Role::Carrier: Face(*c, Vector3(at.x, 0.5f, kGridNear)); break;
        case Role::Shooter: {
          const char* weapons[] = {"Rifle", "Pistol", "Shotgun"};
          if (auto* bar = WeaponSelection::Instance(*c->engine)) bar->AddWeapon(weapons[c->variant % 3], true);
          Face(*c, Vector3(at.x, 0.4f, kGridNear - 3));
          break;
        }
        case Role::Driver:
          c->car = cars[c->variant % 2];
          if (auto* car = c->prop<Vehicle>(c->car)) car->OnInteractStart();
          break;
        case Role::Presser: {
          NetworkObjectManager& registry = *c->registry();
          if (Prop* a = registry.GetProp(build.buttonA)) Face(*c, a->transform().position());
          break;
        }
      }
    }
    room.Until([&] { return false; }, 1);
    for (auto& c : clients)
      if (c->role == Role::Driver)
        if (auto* car = c->prop<Vehicle>(c->car); !car || !car->IsDriver())
          std::fprintf(stderr, "bench_room: %s does not drive its car\n", c->name.c_str());
    double setupSeconds = std::chrono::duration<double>(Clock::now() - setupStart).count();

    // The scripts run from here: warm-up, then the measurement.
    for (auto& c : clients) {
      auto script = engine::ReadInputScript(BotScript(*c, options.warmup + options.seconds + 5), c->name);
      if (!script) {
        std::fprintf(stderr, "bench_room: %s\n", script.error().c_str());
        return 1;
      }
      c->engine->Service<ui::ScriptRunner>().Start(std::move(*script), [](const std::string&) {});
      if (PlayerManager* p = c->player())
        p->playerEvent->PhysicsGunObjectGrabbed.Add([client = c.get()](PhysicsGun*, engine::GameObject* o) {
          if (o) ++client->grabs;
        });
    }
    for (int i = 0; i < static_cast<int>(options.warmup / kStep); ++i) room.Round(false);
    for (auto& c : clients) {
      c->grabs = 0;
      c->shots = 0;
      c->travelled = 0;
    }
    auto* monitor = master.prop<Monitor>(build.monitor);
    std::string screen = monitor ? monitor->ScreenText() : "";
    int screenChanges = 0;
    auto buttonSignal = [&](int32_t id) {
      auto* b = master.registry()->GetWireComponent(id);
      return b && b->Signal();
    };
    bool a = buttonSignal(build.buttonA), b = buttonSignal(build.buttonB);
    int presses = 0;

    std::vector<net::UdpClientStats> before;
    for (auto& c : clients) before.push_back(*c->stats);
    double cpuBefore = server.CpuSeconds();
    Clock::time_point measureStart = Clock::now();
    const int rounds = static_cast<int>(options.seconds / kStep);
    for (int i = 0; i < rounds; ++i) {
      room.Round(true);
      for (auto& c : clients) Observe(*c);
      if (monitor && monitor->ScreenText() != screen) {
        screen = monitor->ScreenText();
        ++screenChanges;
      }
      bool a2 = buttonSignal(build.buttonA), b2 = buttonSignal(build.buttonB);
      presses += (a2 != a) + (b2 != b);
      a = a2;
      b = b2;
    }
    double wall = std::chrono::duration<double>(Clock::now() - measureStart).count();
    double cpu = server.CpuSeconds() - cpuBefore;
    double played = rounds * kStep;

    // --- the figures ---
    std::vector<Rates> rates;
    for (size_t i = 0; i < clients.size(); ++i) rates.push_back(RatesOf(before[i], *clients[i]->stats, played));
    std::vector<double> down, up, downMessageBytes, downMessages, otherMedians, otherP99;
    for (size_t i = 0; i < clients.size(); ++i) {
      down.push_back(rates[i].downBytes);
      up.push_back(rates[i].upBytes);
      downMessageBytes.push_back(rates[i].downMessageBytes);
      downMessages.push_back(rates[i].downMessages);
      if (i > 0) {
        otherMedians.push_back(Percentile(clients[i]->frameMs, 0.5));
        otherP99.push_back(Percentile(clients[i]->frameMs, 0.99));
      }
    }
    int grabs = 0, shots = 0, errors = 0;
    double driven = 0, walked = 0;
    for (auto& c : clients) {
      grabs += c->grabs;
      shots += c->shots;
      (c->role == Role::Driver ? driven : walked) += c->travelled;
      errors += c->errors->count;
    }
    const double masterMedian = Percentile(master.frameMs, 0.5), masterP99 = Percentile(master.frameMs, 0.99);
    const double worstDown = *std::max_element(down.begin(), down.end());

    fmt::print("figure: players: {}\n", clients.size());
    fmt::print("figure: props in the room (PropCount): {} of {}\n", world::PropCounter::Of(*master.engine).Get(),
               kMaxProps);
    fmt::print("figure: set-up (join, fill, wire): {:.1f} s\n", setupSeconds);
    fmt::print("figure: measured play: {:.1f} s in {:.1f} s of wall time (speed {:.2f})\n", played, wall,
               played / wall);
    fmt::print("figure: master frame median: {:.2f} ms (target <= 8 ms)\n", masterMedian);
    fmt::print("figure: master frame p99: {:.2f} ms (target <= 16 ms)\n", masterP99);
    fmt::print("figure: ordinary client ({}) frame median: {:.2f} ms\n", ordinary.name,
               Percentile(ordinary.frameMs, 0.5));
    fmt::print("figure: ordinary client ({}) frame p99: {:.2f} ms\n", ordinary.name, Percentile(ordinary.frameMs, 0.99));
    fmt::print("figure: other clients' frame median, median of the 15: {:.2f} ms\n", Percentile(otherMedians, 0.5));
    fmt::print("figure: other clients' frame p99, worst of the 15: {:.2f} ms\n",
               *std::max_element(otherP99.begin(), otherP99.end()));
    fmt::print("figure: down per client, median: {:.0f} B/s\n", Percentile(down, 0.5));
    fmt::print("figure: down per client, most: {:.0f} B/s (target <= 20000 B/s; {})\n", worstDown,
               clients[std::max_element(down.begin(), down.end()) - down.begin()]->name);
    fmt::print("figure: down per client, message bytes alone, median: {:.0f} B/s\n", Percentile(downMessageBytes, 0.5));
    fmt::print("figure: down to the master: {:.0f} B/s\n", down[0]);
    fmt::print("figure: up per client, median: {:.0f} B/s\n", Percentile(up, 0.5));
    fmt::print("figure: up from the master: {:.0f} B/s\n", up[0]);
    fmt::print("figure: messages down per client, median: {:.0f} /s\n", Percentile(downMessages, 0.5));
    fmt::print("figure: server CPU share: {:.1f} % of one core\n", 100 * cpu / wall);
    // What it would take with the play at its real pace (the traffic of a
    // second of play in a second).
    fmt::print("figure: server CPU per second of play: {:.1f} % of one core\n", 100 * cpu / played);
    fmt::print("figure: physics-gun grabs: {}\n", grabs);
    fmt::print("figure: shots: {}\n", shots);
    fmt::print("figure: distance walked: {:.0f} m\n", walked);
    fmt::print("figure: distance driven: {:.0f} m\n", driven);
    int carsOnGround = 0;
    for (int32_t id : cars)
      if (Prop* car = master.prop(id); car && car->transform().position().y > -1) ++carsOnGround;
    fmt::print("figure: cars still on the ground: {} of 2\n", carsOnGround);
    fmt::print("figure: button presses seen by the master: {}\n", presses);
    fmt::print("figure: monitor changes on the master (clock ticks): {}\n", screenChanges);
    fmt::print("figure: errors logged by the clients: {}\n", errors);
    for (auto& c : clients)
      for (const std::string& e : c->errors->first) std::fprintf(stderr, "bench_room: %s: %s\n", c->name.c_str(), e.c_str());
    const double worst = std::max({masterMedian / 8, masterP99 / 16, worstDown / 20000});
    fmt::print("ratio: {:.3f} (target <= 1)\n", worst);
    // A carrier grabs once every 6 s: a shorter measurement may see none.
    if ((grabs == 0 && options.seconds >= 7) || shots == 0 || driven < 10 || screenChanges == 0) {
      std::fprintf(stderr, "bench_room: the bots did not play (grabs %d, shots %d, driven %.0f m, clock %d)\n",
                   grabs, shots, driven, screenChanges);
      status = 1;
    }
  }
  fs::remove_all(dir);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) return 2;
  return Run(*options);
}
