// One in-process networking server and a few client engines in one process,
// each engine with its own name and data folder, ticked one after the other.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/net/InProcessNetwork.h"
#include "platform/net/Net.h"

namespace nettest {

using namespace platform;
using net::NetworkClient;

// Remembers every callback as a short line, in order.
class Recorder : public net::NetworkCallbacks {
 public:
  std::vector<std::string> events;
  std::vector<std::vector<net::RoomInfo>> roomLists;

  bool Saw(const std::string& line) const;
  size_t Count(const std::string& line) const;
  void Clear() { events.clear(); }

  void OnMasterServerConnected() override { events.push_back("connected"); }
  void OnDisconnected(net::DisconnectCause cause) override;
  void OnLobbyJoined() override { events.push_back("lobby"); }
  void OnRoomListChanged(const std::vector<net::RoomInfo>& rooms) override;
  void OnRoomCreated() override { events.push_back("created"); }
  void OnRoomCreateFailed(net::RoomError error, const std::string& message) override;
  void OnRoomJoined() override { events.push_back("joined"); }
  void OnRoomJoinFailed(net::RoomError error, const std::string& message) override;
  void OnRoomLeft() override { events.push_back("left"); }
  void OnPlayerJoined(const net::Player& p) override;
  void OnPlayerLeft(const net::Player& p) override;
  void OnMasterClientChanged(const net::Player& p) override;
  void OnReconnecting() override { events.push_back("reconnecting"); }
  void OnReconnected() override { events.push_back("reconnected"); }
  void OnPlayerInactive(const net::Player& p) override;
  void OnPlayerReturned(const net::Player& p) override;
  void OnRoomPropertiesChanged(const core::VariantDict& changed) override;
  void OnPlayerPropertiesChanged(const net::Player& p, const core::VariantDict& changed) override;
  void OnOwnershipRequested(net::NetworkView& view, const net::Player& requester) override;
  void OnOwnershipTransferred(net::NetworkView& view, int32_t previous) override;
  void OnOwnershipRefused(net::NetworkView& view) override;
};

// A test component: answers remote calls, streams a few typed values and
// records what it received.
class Probe : public net::NetworkBehaviour, public net::NetworkObserved {
 public:
  int32_t counter = 0;
  bool flag = false;
  std::string label;
  core::VariantDict extra;

  int writes = 0;
  int reads = 0;
  int readFailures = 0;
  std::vector<std::string> calls;  // "Paint red 3 from 1"

  void Awake() override;
  void Paint(std::string color, int32_t amount, const net::MessageInfo& info);
  void Ping(const net::MessageInfo& info);
  void OnSerializeNetwork(net::StateStream& stream, const net::MessageInfo& info) override;
};

class NetFixture : public ::testing::Test {
 protected:
  struct Client {
    std::unique_ptr<engine::Engine> engine;
    Recorder recorder;
    NetworkClient& net() { return engine->Service<NetworkClient>(); }
  };

  void SetUp() override;
  void TearDown() override;

  // A new client engine named `name`, using the in-process network.
  Client& AddClient(const std::string& name);
  void MakeNetwork(net::ServerSettings settings);

  // Ticks every engine once per frame (0.02 s), in the order they were added.
  void Frames(int n);
  // Frames until `done` holds (true) or `maxFrames` passed (false).
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 100);

  // Connects and waits for the master server.
  void Connect(Client& c);
  // Creates a room (name, options) and waits until it is joined.
  void CreateRoom(Client& c, const std::string& name, net::RoomOptions options = {});
  void JoinRoom(Client& c, const std::string& name);
  // Loads the scene "Game" (the session object with view id 1) in the client.
  void LoadGame(Client& c);
  // Clients a_ (the master), b_ and c_ in room "R", each with the game scene
  // loaded and knowing the other two.
  void ThreeInARoom();

  static Probe* ProbeOf(engine::GameObject* go) { return go ? go->GetComponent<Probe>() : nullptr; }
  // The client's copy of the object whose first view has `viewId`.
  static engine::GameObject* CopyOf(Client& c, int32_t viewId);

  std::filesystem::path dataDir_;
  std::unique_ptr<net::InProcessNetwork> network_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::shared_ptr<core::CaptureSink> log_ = std::make_shared<core::CaptureSink>();
  double now_ = 0;
  Client* a_ = nullptr;
  Client* b_ = nullptr;
  Client* c_ = nullptr;
};

}  // namespace nettest
