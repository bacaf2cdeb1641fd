/*
 * Runs the server program as a child process and drives client engines against it from inside the
 * test. StartServer comes before AddClient, which takes the server's address from the port
 * StartServer stored unless it is given another one. The engines advance only in Frame, so a test
 * waits with RunUntil, which repeats Frame until a condition holds, and not by sleeping. What a
 * client receives ends up in its Recorder and its E2eProbe copies; what the server did is read
 * from its log in dir_.
 */
#include "e2e_net/E2eNetFixture.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/backend/NetworkToken.h"
#include "platform/engine/Reflect.h"

extern char** environ;

namespace e2e_net {

using Clock = std::chrono::steady_clock;

// --- Process ----------------------------------------------------------------------------

Process::Process(const std::string& exe, const std::vector<std::string>& args, const fs::path& output,
                 const std::vector<std::string>& env) {
  // posix_spawn wants writable char pointers, so the strings are copied first. argStore must not
  // grow once the pointers are taken, or a reallocation would leave them dangling.
  std::vector<std::string> argStore = {exe};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The given entries go in ahead of the inherited ones, so a lookup that stops at the first match
  // finds them even when the parent has a variable of the same name.
  std::vector<std::string> envStore(env);
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Appending means that programs started with the same output share one file; a caller that wants
  // the text of a single run removes the file first.
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The actions run in order: standard error becomes a copy of descriptor 1 only after that one
  // points at the file.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  // posix_spawn returns its error instead of setting errno. A pid_ of -1 turns Signal and the
  // destructor into no-ops and makes Wait answer 127.
  if (posix_spawn(&pid_, exe.c_str(), &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&files);
}

Process::~Process() {
  if (pid_ > 0 && !exited_) {
    // SIGKILL cannot be caught, so the blocking waitpid returns soon; it also keeps the child from
    // staying behind as a zombie.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void Process::Signal(int signal) {
  // Once the child has been reaped the system may give its pid to another process, which a late
  // signal would then hit.
  if (pid_ > 0 && !exited_) kill(pid_, signal);
}

// Polls every 5 ms without blocking in waitpid. The body runs before the deadline is looked at, so
// even a wait of zero seconds checks the child once.
std::optional<int> Process::Wait(double seconds) {
  if (pid_ <= 0) return 127;
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  do {
    int status = 0;
    if (exited_ || waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (Clock::now() < deadline);
  return std::nullopt;
}

// --- Recorder ---------------------------------------------------------------------------

bool Recorder::Saw(const std::string& line) const {
  // Whole lines are compared, so "player+ 1" is not found in "player+ 10". Nothing here empties
  // events, so a line recorded long ago still counts.
  return std::find(events.begin(), events.end(), line) != events.end();
}
void Recorder::OnDisconnected(net::DisconnectCause cause) {
  events.push_back(fmt::format("disconnected: {}", net::DisconnectCauseName(cause)));
}
void Recorder::OnRoomListChanged(const std::vector<net::RoomInfo>& rooms) {
  // One line per room in each update, for example "listed Harbour 1"; an empty list leaves no
  // trace.
  for (const auto& r : rooms) events.push_back(fmt::format("listed {} {}", r.name, r.playerCount));
}
void Recorder::OnPlayerJoined(const net::Player& p) { events.push_back(fmt::format("player+ {}", p.actorNumber)); }
void Recorder::OnPlayerLeft(const net::Player& p) { events.push_back(fmt::format("player- {}", p.actorNumber)); }
void Recorder::OnPlayerInactive(const net::Player& p) { events.push_back(fmt::format("away {}", p.actorNumber)); }
void Recorder::OnPlayerReturned(const net::Player& p) { events.push_back(fmt::format("back {}", p.actorNumber)); }
void Recorder::OnMasterClientChanged(const net::Player& p) { events.push_back(fmt::format("master {}", p.actorNumber)); }

// --- E2eProbe ---------------------------------------------------------------------------

SANDBOX_COMPONENT(E2eProbe) {}

// Tests call Rpc with exactly these names. Without a view on the object nothing is registered.
void E2eProbe::Awake() {
  if (auto* view = GetComponent<net::NetworkView>()) {
    view->RegisterRpc("Paint", this, &E2eProbe::Paint);
    view->RegisterRpc("Seq", this, &E2eProbe::Seq);
  }
}

void E2eProbe::Paint(std::string color, int32_t amount, const net::MessageInfo& info) {
  calls.push_back(fmt::format("Paint {} {} from {}", color, amount, info.senderActor));
}

void E2eProbe::Seq(int32_t n, const net::MessageInfo&) { sequence.push_back(n); }

// The reading side takes the values in the order the writing side put them, so a new field goes at
// the same place in both branches. Counting reads lets a test see that a state arrived even when
// its values equal the defaults.
void E2eProbe::OnSerializeNetwork(net::StateStream& stream, const net::MessageInfo&) {
  if (stream.IsWriting()) {
    stream.Write(counter);
    stream.Write(label);
  } else {
    counter = stream.Read<int32_t>();
    label = stream.Read<std::string>();
    ++reads;
  }
}

// --- E2eNet -----------------------------------------------------------------------------

void E2eNet::SetUp() {
  // The process id and the test name keep tests that run at the same time apart; leftovers under
  // the same name are cleared before use.
  dir_ = fs::temp_directory_path() /
         fmt::format("e2e-net-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  std::ofstream(dir_ / "secret") << kSecret << "\n";
  // The server refuses a secret file that other users could read.
  fs::permissions(dir_ / "secret", fs::perms::owner_read | fs::perms::owner_write);
}

// Clients go first, while the proxies and the server they talk to still exist. Resetting server_
// ends a program that still runs, so nothing writes to the directory when it is removed.
void E2eNet::TearDown() {
  clients_.clear();
  proxies_.clear();
  server_.reset();
  if (!HasFailure()) fs::remove_all(dir_);
  else std::fprintf(stderr, "server log kept in %s\n", (dir_ / "server.log").c_str());
}

bool E2eNet::StartServer(const std::vector<std::string>& extra, bool secretFile) {
  // A port file left by an earlier server of the same test would be taken for the new server's at
  // once.
  fs::remove(dir_ / "port");
  // Port 0 lets the system pick a free port, which comes back through the port file.
  std::vector<std::string> args = {"--address", "127.0.0.1", "--port", "0", "--port-file", (dir_ / "port").string(),
                                   "--app-id", kAppId, "--app-version", kVersion, "--timeout-ms", "3000",
                                   "--ping-interval-ms", "100", "--log-level", "debug"};
  if (secretFile) args.insert(args.end(), {"--secret-file", (dir_ / "secret").string()});
  // Extra flags go last because tests repeat some of the flags above, such as --timeout-ms, and
  // count on the later value.
  args.insert(args.end(), extra.begin(), extra.end());
  server_ = std::make_unique<Process>(SANDBOX_SERVER_EXE, args, dir_ / "server.log");
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (fs::exists(dir_ / "port")) {
      std::ifstream in(dir_ / "port");
      in >> port_;
      return port_ > 0;
    }
    // Paces the loop and also notices a server that ended, or never started, without waiting out
    // the 10 seconds.
    if (server_->Wait(0.01)) return false;
  }
  return false;
}

std::string E2eNet::ServerLog() const {
  std::ifstream in(dir_ / "server.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The expiry is an absolute time in seconds: a lifetime of -60 gives a token that ran out a minute
// ago.
std::string E2eNet::TokenFor(const std::string& player, int64_t lifetimeSeconds, const std::string& secret) {
  return backend::IssueNetworkToken(secret, player, kAppId, std::time(nullptr) + lifetimeSeconds);
}

void E2eNet::SetToken(Client& c, const std::string& player, const std::string& token) {
  net::AuthValues auth;
  auth.type = net::AuthType::Custom;
  auth.AddParameter("username", player);
  auth.AddParameter("token", token);
  c.net().SetAuthValues(auth);
}

// The returned reference survives later calls, since clients_ holds pointers and only those move
// when it grows. It ends when clients_ is cleared.
E2eNet::Client& E2eNet::AddClient(const std::string& name, const std::string& address) {
  engine::EngineOptions options;
  options.name = name;
  options.assetsDir = SANDBOX_TEST_DATA_DIR;
  options.application.persistentDataPath = dir_ / name;
  options.application.version = kVersion;
  options.randomSeed = 7;
  options.logToStderr = false;
  auto client = std::make_unique<Client>();
  client->name = name;
  client->engine = std::make_unique<engine::Engine>(options);
  net::NetworkClient& net = client->net();
  net.settings().serverAddress = address.empty() ? ServerAddress() : address;
  net::UdpClientSettings udp;
  udp.timeoutMinimumMs = 3000;
  udp.timeoutMaximumMs = 6000;
  udp.pingIntervalMs = 100;
  net::UseUdpTransport(net, udp);
  net.SetNickname(name);
  net.AddCallbackTarget(&client->recorder);
  SetToken(*client, name, TokenFor(name));
  clients_.push_back(std::move(client));
  return *clients_.back();
}

// Engines advance 20 ms while the thread sleeps only 4 ms, so game time can run up to five times
// as fast as the server's clock.
void E2eNet::Frame() {
  for (auto& c : clients_)
    if (c->engine) c->engine->Tick(0.02f);
  std::this_thread::sleep_for(std::chrono::milliseconds(4));
}

bool E2eNet::RunUntil(const std::function<bool()>& done, double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    if (done()) return true;
    Frame();
  }
  // Asks once more, so that a condition met by the last frame still counts.
  return done();
}

// A failed ASSERT leaves only this helper; the test goes on unless the caller wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void E2eNet::Connect(Client& c) {
  ASSERT_TRUE(c.net().ConnectToMaster());
  ASSERT_TRUE(RunUntil([&] { return c.net().state() == net::ClientState::ConnectedToMaster; }, 10))
      << c.name << " did not reach the master server";
}

void E2eNet::CreateRoom(Client& c, const std::string& room) {
  ASSERT_TRUE(c.net().CreateRoom(room));
  ASSERT_TRUE(RunUntil([&] { return c.net().InRoom(); }, 10)) << c.name << " did not create " << room;
}

void E2eNet::JoinRoom(Client& c, const std::string& room) {
  ASSERT_TRUE(c.net().JoinRoom(room));
  ASSERT_TRUE(RunUntil([&] { return c.net().InRoom(); }, 10)) << c.name << " did not join " << room;
}

// Ann enters first, which makes her actor 1 and the master, and bob actor 2. Tests rely on these
// numbers.
void E2eNet::TwoInARoom(const std::string& room, const std::string& annAddress, const std::string& bobAddress) {
  ann_ = &AddClient("ann", annAddress);
  bob_ = &AddClient("bob", bobAddress);
  ASSERT_NO_FATAL_FAILURE(Connect(*ann_));
  ASSERT_NO_FATAL_FAILURE(Connect(*bob_));
  ASSERT_NO_FATAL_FAILURE(CreateRoom(*ann_, room));
  ASSERT_NO_FATAL_FAILURE(JoinRoom(*bob_, room));
}

int32_t E2eNet::ShareProbe(Client& owner, Client& other, core::Vector3 at) {
  engine::GameObject* go = owner.net().Instantiate("E2eProbe", at, core::Quaternion::identity());
  if (!go) {
    ADD_FAILURE() << owner.name << " could not instantiate a probe";
    return 0;
  }
  int32_t id = go->GetComponent<net::NetworkView>()->ViewID();
  if (!RunUntil([&] { return ProbeOf(other, id) != nullptr; }, 10)) {
    ADD_FAILURE() << other.name << " never got " << owner.name << "'s probe " << id;
    return 0;
  }
  return id;
}

E2eProbe* E2eNet::ProbeOf(Client& c, int32_t viewId) {
  net::NetworkView* view = c.net().FindView(viewId);
  // An object on its way out can still be found by its view; it counts as gone here, so waits for
  // a removal end correctly.
  if (!view || view->gameObject().isDestroying()) return nullptr;
  return view->gameObject().GetComponent<E2eProbe>();
}

}  // namespace e2e_net
