// The real sandbox-server program on 127.0.0.1, a few headless client
// engines connected to it over UDP (directly or through a fault relay), and
// the helpers the end-to-end tests share.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/net/Net.h"
#include "platform/net_udp/UdpFaultProxy.h"
#include "platform/net_udp/UdpTransport.h"

namespace e2e_net {

using namespace platform;
namespace fs = std::filesystem;

inline const std::string kSecret = "e2e-net-token-secret-0123456789abcdef";
inline const std::string kAppId = "sandbox-net";
inline const std::string kVersion = "1.4.2";

// A child process with its output in a file.
class Process {
 public:
  // `env` entries are "NAME=value", added to this process's environment.
  Process(const std::string& exe, const std::vector<std::string>& args, const fs::path& output,
          const std::vector<std::string>& env = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void Signal(int signal);
  // The exit status (128 + signal when killed), or nullopt when it has not
  // ended within `seconds`.
  std::optional<int> Wait(double seconds);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

// Remembers the callbacks as short lines, in order.
class Recorder : public net::NetworkCallbacks {
 public:
  std::vector<std::string> events;
  bool Saw(const std::string& line) const;

  void OnMasterServerConnected() override { events.push_back("connected"); }
  void OnDisconnected(net::DisconnectCause cause) override;
  void OnLobbyJoined() override { events.push_back("lobby"); }
  void OnRoomListChanged(const std::vector<net::RoomInfo>& rooms) override;
  void OnRoomJoined() override { events.push_back("joined"); }
  void OnRoomLeft() override { events.push_back("left"); }
  void OnPlayerJoined(const net::Player& p) override;
  void OnPlayerLeft(const net::Player& p) override;
  void OnMasterClientChanged(const net::Player& p) override;
  void OnReconnecting() override { events.push_back("reconnecting"); }
  void OnReconnected() override { events.push_back("reconnected"); }
  void OnPlayerInactive(const net::Player& p) override;
  void OnPlayerReturned(const net::Player& p) override;
};

// A network-instantiated test object: records the calls it receives and
// streams a counter and a label from its controller.
class E2eProbe : public net::NetworkBehaviour, public net::NetworkObserved {
 public:
  int32_t counter = 0;
  std::string label;
  int reads = 0;
  std::vector<std::string> calls;  // "Paint red 3 from 1"
  std::vector<int32_t> sequence;   // the arguments of "Seq", in arrival order

  void Awake() override;
  void Paint(std::string color, int32_t amount, const net::MessageInfo& info);
  void Seq(int32_t n, const net::MessageInfo& info);
  void OnSerializeNetwork(net::StateStream& stream, const net::MessageInfo& info) override;
};

class E2eNet : public ::testing::Test {
 protected:
  struct Client {
    std::string name;
    std::unique_ptr<engine::Engine> engine;
    Recorder recorder;
    net::NetworkClient& net() { return engine->Service<net::NetworkClient>(); }
  };

  void SetUp() override;
  void TearDown() override;

  // Starts the server with the test's settings plus `extra` flags; false when
  // it did not come up. Short time-outs, so that silent clients go quickly.
  // `secretFile`: give the secret file on the command line (tests of other
  // ways to give it turn that off).
  bool StartServer(const std::vector<std::string>& extra = {}, bool secretFile = true);
  std::string ServerAddress() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string ServerLog() const;

  // A client engine that will connect to `address` (the server by default)
  // with a token the backend would have issued to player `name`.
  Client& AddClient(const std::string& name, const std::string& address = {});
  static std::string TokenFor(const std::string& player, int64_t lifetimeSeconds = 3600,
                              const std::string& secret = kSecret);
  static void SetToken(Client& c, const std::string& player, const std::string& token);

  // One frame of every client engine (0.02 s of game time), then a short
  // pause so the server program gets its turn.
  void Frame();
  // Frames until `done` holds or `seconds` of real time passed.
  bool RunUntil(const std::function<bool()>& done, double seconds = 5);

  void Connect(Client& c);
  void CreateRoom(Client& c, const std::string& room);
  void JoinRoom(Client& c, const std::string& room);
  // Two clients, "ann" and "bob" (each through `address` when given): ann
  // creates `room`, bob joins it. Use with ASSERT_NO_FATAL_FAILURE.
  void TwoInARoom(const std::string& room, const std::string& annAddress = {}, const std::string& bobAddress = {});
  // `owner` network-instantiates a probe at `at`; its first view id once
  // `other` has its copy (0, with a failure, when it does not come).
  int32_t ShareProbe(Client& owner, Client& other, core::Vector3 at = {});
  // The client's copy of the object whose first view is `viewId`, or null.
  static E2eProbe* ProbeOf(Client& c, int32_t viewId);

  fs::path dir_;
  std::unique_ptr<Process> server_;
  int port_ = 0;
  std::vector<std::unique_ptr<Client>> clients_;
  std::vector<std::unique_ptr<net::UdpFaultProxy>> proxies_;
  Client* ann_ = nullptr;  // set by TwoInARoom
  Client* bob_ = nullptr;
};

}  // namespace e2e_net
