// A networking server and client engines in one process (in-process
// transport), ticked one after the other like clients on a fast network.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FoundationFixture.h"
#include "platform/net/InProcessNetwork.h"
#include "platform/net/NetworkClient.h"

// Joins engines through one in-process network and a hand-driven clock. Connect or Offline adds a
// client, CreateRoom or JoinRoom puts it in a room, and RunUntil ticks all clients until a
// condition holds.
class NetTest : public FoundationTest {
 protected:
  // net points to a service obtained from engine, so it must not be used after the engine is gone.
  struct Client {
    std::unique_ptr<platform::engine::Engine> engine;
    platform::net::NetworkClient* net = nullptr;
  };

  // A connected client whose engine knows the networked test templates.
  Client& Connect(const std::string& name) {
    // Adding to the end of a deque does not move its elements, so references returned for earlier
    // clients stay valid.
    auto& c = clients_.emplace_back();
    c.engine = MakeEngine(name);
    for (const auto& [templateName, json] : kTemplates) {
      std::string error;
      EXPECT_TRUE(c.engine->resources().AddTemplate(templateName, json, error)) << error;
    }
    c.net = &c.engine->Service<platform::net::NetworkClient>();
    // The factory has to be in place before ConnectToMaster asks for a connection.
    c.net->UseTransportFactory(network_.TransportFactory());
    c.net->SetNickname(name);
    c.net->ConnectToMaster();
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; a client that
    // failed to connect is still returned.
    EXPECT_TRUE(RunUntil([&] { return c.net->state() == platform::net::ClientState::ConnectedToMaster; }))
        << name << " did not connect";
    return c;
  }
  Client& Offline(const std::string& name) {
    auto& c = clients_.emplace_back();
    c.engine = MakeEngine(name);
    c.net = &c.engine->Service<platform::net::NetworkClient>();
    c.net->SetOfflineMode(true);
    Tick();
    return c;
  }
  void CreateRoom(Client& c, const std::string& room, platform::core::VariantDict properties = {}) {
    platform::net::RoomOptions options;
    options.customProperties = std::move(properties);
    // A true result only means the request was taken. The room is entered during later frames,
    // hence the wait.
    ASSERT_TRUE(c.net->CreateRoom(room, options));
    ASSERT_TRUE(RunUntil([&] { return c.net->InRoom(); })) << "room not created";
  }
  void JoinRoom(Client& c, const std::string& room) {
    ASSERT_TRUE(c.net->JoinRoom(room));
    ASSERT_TRUE(RunUntil([&] { return c.net->InRoom(); })) << "room not joined";
  }

  // One frame of every client.
  void Tick(float dt = 0.02f) {
    // The clock moves before the engines run, so they all see the same network time within a
    // frame.
    clock_ += dt;
    for (auto& c : clients_) c.engine->Tick(dt);
  }
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 200) {
    // The condition is tested before each frame, so one that already holds costs no tick. The
    // default of 200 frames covers 4 s of simulated time, and the check after the loop counts the
    // effect of the last frame.
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Tick();
    }
    return done();
  }

  void SetUp() override {
    FoundationTest::SetUp();
    // The network reads the fixture's clock, so its time stands still unless Tick is called.
    network_.SetClock([this] { return clock_; });
  }
  void TearDown() override {
    // The engines go first, while the network still exists and before their data folders are
    // deleted.
    clients_.clear();
    FoundationTest::TearDown();
  }

  static inline const std::vector<std::pair<std::string, std::string>> kTemplates = {
      {"Box", R"({"name": "Box", "components": [{"type": "NetworkView", "ownership": "Takeover"}]})"},
      {"FixedBox", R"({"name": "FixedBox", "components": [{"type": "NetworkView", "ownership": "Fixed"}]})"},
  };

  double clock_ = 0;
  platform::net::InProcessNetwork network_;
  std::deque<Client> clients_;  // stable references
};
