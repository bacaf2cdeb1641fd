// The lobby scene in client engines around one in-process networking server,
// on the real assets: each client loads "Lobby" and is driven through its
// controllers and its widgets, the way a player (or a bot) drives it. A host
// without a lobby opens rooms for the others to see. Engines are ticked one
// after the other, like clients on a fast network.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lobby/LobbyManager.h"
#include "lobby/RoomManager.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/net/InProcessNetwork.h"
#include "platform/net/NetworkClient.h"
#include "platform/ui/UIDriver.h"

namespace lobbytest {

using platform::core::Variant;
using platform::core::VariantDict;
using platform::engine::Engine;
using platform::net::NetworkClient;
using platform::net::RoomInfo;
using platform::net::RoomOptions;

// Widget paths of the lobby scene.
inline const std::string kForm = "Canvas/Multiplayer/Create";
inline const std::string kPasswordField = "Canvas/Multiplayer/Rooms/PasswordPanel/Password";

class LobbyTest : public ::testing::Test {
 public:
  struct Client {
    std::string name;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<platform::ui::UIDriver> ui;
    NetworkClient& net() { return engine->Service<NetworkClient>(); }
    LobbyManager* lobby() { return LobbyManager::Instance(*engine); }
    RoomManager* rooms() { return lobby() ? lobby()->roomManager.get() : nullptr; }
    std::string panel() { return lobby() ? std::string(lobby()->CurrentPanel()) : std::string(); }
    std::string notice() { return lobby() ? lobby()->Notice() : std::string(); }
    // The room list's line of `room`, or null.
    RoomListEntity* line(const std::string& room);
    // Names of the room list's lines, in their order.
    std::vector<std::string> lines();
  };

 protected:
  void SetUp() override;
  void TearDown() override;

  // A client engine on the real assets (its own data folder, kept across a
  // restart of the same name); with `lobby` the scene "Lobby" is loaded.
  Client& AddClient(const std::string& name, bool lobby = true);
  // The client's engine again, as the program started anew on the same device.
  Client& Restart(Client& c);
  // Connect from the main menu, until the lobby shows "Multiplayer" and the list.
  void ToMultiplayer(Client& c);
  // A client without a lobby that opens a room with these options ("Map" Track
  // unless given) and stays in it.
  Client& Host(const std::string& name, const std::string& room, RoomOptions options = {});

  void Frames(int n = 1);
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 300);

  std::filesystem::path root_;
  double clock_ = 0;
  std::unique_ptr<platform::net::InProcessNetwork> network_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::shared_ptr<platform::core::CaptureSink> log_ = std::make_shared<platform::core::CaptureSink>();
};

}  // namespace lobbytest
