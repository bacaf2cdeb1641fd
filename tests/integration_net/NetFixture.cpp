/*
 * Turns network callbacks, remote calls and streamed state into plain values that tests can
 * compare, and runs the server and client engines on a clock moved by hand. Frames advances now_,
 * which the network reads through its clock function, then ticks the engines. RunUntil repeats
 * Frames until a condition holds, and Connect, CreateRoom and JoinRoom each start a request and
 * wait for its result that way. A network has to exist before AddClient for the client to use it,
 * and a client has to connect before it creates or joins a room.
 */
#include "integration_net/NetFixture.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include "platform/engine/Reflect.h"

namespace nettest {

SANDBOX_COMPONENT(Probe) {}

// --- Recorder -------------------------------------------------------------------------

bool Recorder::Saw(const std::string& line) const { return Count(line) > 0; }

// Compares whole lines, so "player- 1" does not count "player- 12".
size_t Recorder::Count(const std::string& line) const {
  return static_cast<size_t>(std::count(events.begin(), events.end(), line));
}

void Recorder::OnDisconnected(net::DisconnectCause cause) {
  events.push_back(fmt::format("disconnected: {}", net::DisconnectCauseName(cause)));
}
// Keeps a copy of each list beside its "roomlist" line. Clear() empties events alone, so earlier
// lists stay in roomLists.
void Recorder::OnRoomListChanged(const std::vector<net::RoomInfo>& rooms) {
  events.push_back("roomlist");
  roomLists.push_back(rooms);
}
void Recorder::OnRoomCreateFailed(net::RoomError error, const std::string& message) {
  events.push_back(fmt::format("create failed: {}", net::RoomErrorName(error)));
}
void Recorder::OnRoomJoinFailed(net::RoomError error, const std::string& message) {
  events.push_back(fmt::format("join failed: {}", net::RoomErrorName(error)));
}
void Recorder::OnPlayerJoined(const net::Player& p) { events.push_back(fmt::format("player+ {}", p.actorNumber)); }
void Recorder::OnPlayerLeft(const net::Player& p) { events.push_back(fmt::format("player- {}", p.actorNumber)); }
void Recorder::OnPlayerInactive(const net::Player& p) { events.push_back(fmt::format("away {}", p.actorNumber)); }
void Recorder::OnPlayerReturned(const net::Player& p) { events.push_back(fmt::format("back {}", p.actorNumber)); }
void Recorder::OnMasterClientChanged(const net::Player& p) {
  events.push_back(fmt::format("master {}", p.actorNumber));
}
void Recorder::OnRoomPropertiesChanged(const core::VariantDict& changed) {
  events.push_back("room props " + core::Variant(changed).ToString());
}
void Recorder::OnPlayerPropertiesChanged(const net::Player& p, const core::VariantDict& changed) {
  events.push_back(fmt::format("player props {} {}", p.actorNumber, core::Variant(changed).ToString()));
}
void Recorder::OnOwnershipRequested(net::NetworkView& view, const net::Player& requester) {
  events.push_back(fmt::format("requested {} by {}", view.ViewID(), requester.actorNumber));
}
// The view already names the new owner here, so the old one has to come from the argument:
// "transferred 1 from 0 to 2" when actor 2 takes view 1 from the room.
void Recorder::OnOwnershipTransferred(net::NetworkView& view, int32_t previous) {
  events.push_back(fmt::format("transferred {} from {} to {}", view.ViewID(), previous, view.OwnerActor()));
}
void Recorder::OnOwnershipRefused(net::NetworkView& view) { events.push_back(fmt::format("refused {}", view.ViewID())); }

// --- Probe ----------------------------------------------------------------------------

void Probe::Awake() {
  // The names are the strings that tests pass to Rpc. Without a view on the same object nothing is
  // registered.
  if (auto* view = GetComponent<net::NetworkView>()) {
    view->RegisterRpc("Paint", this, &Probe::Paint);
    view->RegisterRpc("Ping", this, &Probe::Ping);
  }
}

void Probe::Paint(std::string color, int32_t amount, const net::MessageInfo& info) {
  calls.push_back(fmt::format("Paint {} {} from {}", color, amount, info.senderActor));
}

void Probe::Ping(const net::MessageInfo& info) { calls.push_back(fmt::format("Ping from {}", info.senderActor)); }

// Both branches must keep the same fields in the same order and types, since the values are read
// back by position. Failures are added after the last read, so they cover all four.
void Probe::OnSerializeNetwork(net::StateStream& stream, const net::MessageInfo&) {
  if (stream.IsWriting()) {
    stream.Write(counter);
    stream.Write(flag);
    stream.Write(label);
    stream.Write(extra);
    ++writes;
  } else {
    counter = stream.Read<int32_t>();
    flag = stream.Read<bool>();
    label = stream.Read<std::string>();
    extra = stream.Read<core::VariantDict>();
    readFailures += stream.failures();
    ++reads;
  }
}

// --- NetFixture -------------------------------------------------------------------------

void NetFixture::SetUp() {
  // The process id keeps test programs running side by side apart. Ids can be reused, so a
  // leftover folder is removed first.
  dataDir_ = std::filesystem::temp_directory_path() /
             fmt::format("sandbox-net-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dataDir_);
  MakeNetwork({});
}

void NetFixture::TearDown() {
  // Clients go before the network because their transports came from its factory, and the folder
  // goes last because the engines' data paths lie inside it.
  clients_.clear();
  network_.reset();
  std::filesystem::remove_all(dataDir_);
}

// Replaces the network made by SetUp. Call it before AddClient, since a client takes its transport
// factory from the network present at that moment.
void NetFixture::MakeNetwork(net::ServerSettings settings) {
  network_ = std::make_unique<net::InProcessNetwork>(std::move(settings));
  network_->log().SetStderr(false);
  network_->log().AddSink(log_);
  network_->SetClock([this] { return now_; });
}

// The reference and the registered recorder address stay valid as more clients are added: the
// vector moves its pointers, not the Client objects.
NetFixture::Client& NetFixture::AddClient(const std::string& name) {
  engine::EngineOptions options;
  options.name = name;
  options.assetsDir = SANDBOX_TEST_DATA_DIR;
  options.application.persistentDataPath = dataDir_ / name;
  options.randomSeed = 7;
  options.logToStderr = false;
  auto client = std::make_unique<Client>();
  client->engine = std::make_unique<engine::Engine>(options);
  client->engine->log().AddSink(log_);
  NetworkClient& net = client->net();
  if (network_) net.UseTransportFactory(network_->TransportFactory());
  net.SetNickname(name);
  net.AddCallbackTarget(&client->recorder);
  clients_.push_back(std::move(client));
  return *clients_.back();
}

void NetFixture::Frames(int n) {
  for (int i = 0; i < n; ++i) {
    // The clock moves first, so the engines tick at the new time. Fifty frames make one second.
    now_ += 0.02;
    for (auto& c : clients_) c->engine->Tick(0.02f);
  }
}

// Checks before each frame and once after the last, so a condition that already holds costs no
// frame. The default of 100 frames is 2 s.
bool NetFixture::RunUntil(const std::function<bool()>& done, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    Frames(1);
  }
  return done();
}

// A failed ASSERT returns from this helper only; the calling test carries on.
void NetFixture::Connect(Client& c) {
  ASSERT_TRUE(c.net().ConnectToMaster());
  ASSERT_TRUE(RunUntil([&] { return c.net().state() == net::ClientState::ConnectedToMaster; }));
}

void NetFixture::CreateRoom(Client& c, const std::string& name, net::RoomOptions options) {
  ASSERT_TRUE(c.net().CreateRoom(name, std::move(options)));
  ASSERT_TRUE(RunUntil([&] { return c.net().state() == net::ClientState::InRoom; }));
}

void NetFixture::JoinRoom(Client& c, const std::string& name) {
  ASSERT_TRUE(c.net().JoinRoom(name));
  ASSERT_TRUE(RunUntil([&] { return c.net().state() == net::ClientState::InRoom; }));
}

void NetFixture::LoadGame(Client& c) { ASSERT_TRUE(c.engine->LoadScene("Game")); }

// Joining one by one in this order gives a, b and c the actor numbers 1, 2 and 3, which tests use
// as literals.
void NetFixture::ThreeInARoom() {
  a_ = &AddClient("a");
  b_ = &AddClient("b");
  c_ = &AddClient("c");
  for (Client* x : {a_, b_, c_}) {
    LoadGame(*x);
    Connect(*x);
  }
  CreateRoom(*a_, "R", {});
  JoinRoom(*b_, "R");
  JoinRoom(*c_, "R");
  // JoinRoom waits for the joiner alone, so the others may not have heard of it yet.
  ASSERT_TRUE(RunUntil([&] {
    for (Client* x : {a_, b_, c_})
      if (x->net().PlayerList().size() != 3) return false;
    return true;
  }));
}

// An object already being destroyed counts as gone, even if its view can still be found.
engine::GameObject* NetFixture::CopyOf(Client& c, int32_t viewId) {
  net::NetworkView* view = c.net().FindView(viewId);
  return view && !view->gameObject().isDestroying() ? &view->gameObject() : nullptr;
}

}  // namespace nettest
