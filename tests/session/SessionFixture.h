// Game sessions of several client engines around one in-process networking
// server, on the real assets: clients connect, meet in a room (or play
// offline) and start the map "Track" the way the lobby does (dispatch paused,
// scene loaded, the "GameManager" template created). Engines are ticked one
// after the other, like clients on a fast network.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/Variant.h"
#include "platform/engine/Engine.h"
#include "platform/net/InProcessNetwork.h"
#include "platform/net/NetworkClient.h"
#include "session/GameManager.h"
#include "world/NetworkObjectManager.h"
#include "world/Prop.h"
#include "social/ChatManager.h"

namespace sessiontest {

using platform::core::Variant;
using platform::core::VariantDict;
using platform::core::Vector3;
using platform::core::Quaternion;
using platform::engine::Engine;
using platform::engine::GameObject;
using platform::net::NetworkClient;

class SessionTest : public ::testing::Test {
 public:
  // Pauses the dispatch of network messages as soon as a room is joined, as
  // the lobby does before it loads the map, so that nothing received before
  // the map scene exists is lost with the old scene.
  struct MapLoaderStandIn : platform::net::NetworkCallbacks {
    NetworkClient* net = nullptr;
    void OnRoomJoined() override { net->SetDispatchPaused(true); }
  };

  struct Client {
    std::string name;
    MapLoaderStandIn mapLoader;  // outlives the engine
    std::unique_ptr<Engine> engine;
    NetworkClient& net() { return engine->Service<NetworkClient>(); }
    GameManager* game() { return GameManager::Instance(*engine); }
    ChatManager* chat() { return ChatManager::Instance(*engine); }
    NetworkObjectManager* registry() { return NetworkObjectManager::Instance(*engine); }
    // This client's copy of the prop with view id `id`, or null.
    Prop* prop(int32_t id) {
      NetworkObjectManager* r = registry();
      return r ? r->GetProp(id) : nullptr;
    }
    int32_t actor() { return net().LocalActor(); }
    bool ChatSaw(const std::string& line);
  };

 protected:
  void SetUp() override;
  void TearDown() override;

  // A client engine on the real assets; with `sameDeviceAs` it gets that
  // client's device identifier (the same installation starting again).
  Client& AddClient(const std::string& name, const Client* sameDeviceAs = nullptr);
  // A client in offline mode, its game started.
  Client& Offline(const std::string& name);
  void Connect(Client& c);
  void CreateRoom(Client& c, const std::string& room, VariantDict properties = {});
  void JoinRoom(Client& c, const std::string& room);
  // A public room ("GameMode" "Public") created by `master` and joined by the
  // others, every game started; `properties` are added to the room's.
  void PublicRoom(const std::vector<Client*>& clients, VariantDict properties = {});
  void PrivateRoom(const std::vector<Client*>& clients);
  // Starts the map the way the lobby's map loader does. With `keepSpawnPoints`
  // false the scene's spawn points are removed first.
  void StartGame(Client& c, bool keepSpawnPoints = true);
  // Leaves the room and forgets the client's engine.
  void Remove(Client& c);

  // One frame of every engine.
  void Frames(int n = 1);
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 300);

  // Spawns on `c` through the session and waits until every client has a
  // copy; returns its view id (0 when none appeared).
  int32_t SpawnEverywhere(Client& c, const std::string& name, Vector3 position, bool kinematic = false,
                          std::optional<platform::core::VariantList> data = std::nullopt);
  // Every client has a copy of view `id` (or, with `present` false, none has).
  bool Everywhere(int32_t id, bool present = true);
  static int32_t PropCount(Client& c);

  std::filesystem::path root_;
  double clock_ = 0;
  std::unique_ptr<platform::net::InProcessNetwork> network_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::shared_ptr<platform::core::CaptureSink> log_ = std::make_shared<platform::core::CaptureSink>();
};

}  // namespace sessiontest
