// The client's own bookkeeping as a peer sees it: what waits while dispatch
// is paused (and what happens when too much arrives meanwhile), and the
// network identity each copy gets while the template stays as it was loaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/net/InProcessNetwork.h"
#include "platform/net/Net.h"

namespace clienttest {

using namespace platform;
using net::NetworkView;

// Counts the pings its view receives.
class Pinged : public engine::Component {
 public:
  int pings = 0;
  void Awake() override { GetComponent<NetworkView>()->RegisterRpc("Ping", this, &Pinged::Ping); }
  void Ping() { ++pings; }
};

// What the object's view and the cached template's view say while the copy wakes.
class IdentityAtAwake : public engine::Component {
 public:
  int32_t viewId = -1;
  int32_t owner = -99;
  bool hasData = false;
  int32_t templateViewId = -1;
  void Awake() override {
    auto* view = GetComponent<NetworkView>();
    viewId = view->ViewID();
    owner = view->OwnerActor();
    hasData = view->InstantiationData() != nullptr;
    templateViewId = engine().resources().LoadTemplate("Tagged")->GetComponent<NetworkView>()->ViewID();
  }
};

SANDBOX_COMPONENT(Pinged) {}
SANDBOX_COMPONENT(IdentityAtAwake) {}

class Callbacks : public net::NetworkCallbacks {
 public:
  std::vector<std::string> events;
  void OnRoomLeft() override { events.push_back("left"); }
  void OnDisconnected(net::DisconnectCause cause) override {
    events.push_back(std::string("disconnected: ") + net::DisconnectCauseName(cause));
  }
};

class ClientInternalsTest : public ::testing::Test {
 protected:
  struct Peer {
    std::unique_ptr<engine::Engine> engine;
    Callbacks callbacks;
    Pinged* pinged = nullptr;
    NetworkView* view = nullptr;
    net::NetworkClient& net() { return engine->Service<net::NetworkClient>(); }
  };

  void TearDown() override {
    peers_.clear();
    network_.reset();
    std::filesystem::remove_all(dataDir_);
  }

  Peer& AddPeer(const std::string& name) {
    engine::EngineOptions o;
    o.name = name;
    o.assetsDir = SANDBOX_TEST_DATA_DIR;
    o.application.persistentDataPath = dataDir_ / name;
    o.randomSeed = 1;
    o.logToStderr = false;
    auto peer = std::make_unique<Peer>();
    peer->engine = std::make_unique<engine::Engine>(o);
    peer->engine->log().AddSink(log_);
    peer->net().AddCallbackTarget(&peer->callbacks);
    peers_.push_back(std::move(peer));
    return *peers_.back();
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i)
      for (auto& p : peers_) p->engine->Tick(0.02f);
  }
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 200) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Frames(1);
    }
    return done();
  }

  // A master `a` and `b` in room "R", each with the scene view 1 that answers pings.
  void TwoInARoom() {
    network_ = std::make_unique<net::InProcessNetwork>();
    a_ = &AddPeer("a");
    b_ = &AddPeer("b");
    for (Peer* p : {a_, b_}) {
      p->net().UseTransportFactory(network_->TransportFactory());
      p->net().SetNickname(p->engine->name());
      ASSERT_TRUE(p->net().ConnectToMaster());
    }
    ASSERT_TRUE(RunUntil([&] { return a_->net().state() == net::ClientState::ConnectedToMaster &&
                                      b_->net().state() == net::ClientState::ConnectedToMaster; }));
    ASSERT_TRUE(a_->net().CreateRoom("R"));
    ASSERT_TRUE(RunUntil([&] { return a_->net().InRoom(); }));
    ASSERT_TRUE(b_->net().JoinRoom("R"));
    ASSERT_TRUE(RunUntil([&] { return b_->net().InRoom() && a_->net().PlayerList().size() == 2; }));
    for (Peer* p : {a_, b_}) {
      engine::GameObject& go = p->engine->CreateGameObject("Session");
      p->view = &go.AddComponent<NetworkView>();
      p->view->SetViewID(1);
      p->pinged = &go.AddComponent<Pinged>();
    }
  }

  // `count` pings from a to b, `perFrame` a frame; the largest number of
  // messages b held meanwhile.
  size_t PingB(int count, int perFrame) {
    size_t most = 0;
    for (int sent = 0; sent < count;) {
      for (int i = 0; i < perFrame && sent < count; ++i, ++sent) a_->view->Rpc("Ping", net::RpcTarget::Others);
      Frames(1);
      most = std::max(most, b_->net().pendingMessages());
    }
    Frames(2);
    return std::max(most, b_->net().pendingMessages());
  }

  std::filesystem::path dataDir_ = std::filesystem::temp_directory_path() /
                                   ("sandbox-net-client-" + std::to_string(::getpid()) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<core::CaptureSink> log_ = std::make_shared<core::CaptureSink>();
  std::unique_ptr<net::InProcessNetwork> network_;
  std::vector<std::unique_ptr<Peer>> peers_;
  Peer* a_ = nullptr;
  Peer* b_ = nullptr;
};

TEST_F(ClientInternalsTest, WhatArrivesWhileDispatchIsPausedWaitsInOrderUpToTheBound) {
  TwoInARoom();
  b_->net().settings().maxPausedMessages = 300;
  b_->net().SetDispatchPaused(true);
  // Under the bound: everything waits, nothing is handled, nothing is lost.
  PingB(250, 50);
  EXPECT_EQ(b_->pinged->pings, 0);
  EXPECT_EQ(b_->net().pendingMessages(), 250u);
  b_->net().SetDispatchPaused(false);
  Frames(1);
  EXPECT_EQ(b_->pinged->pings, 250);
  EXPECT_EQ(b_->net().state(), net::ClientState::InRoom);
}

TEST_F(ClientInternalsTest, AFloodWhileDispatchIsPausedDropsTheConnectionInsteadOfGrowingTheQueue) {
  TwoInARoom();
  b_->net().settings().maxPausedMessages = 300;
  b_->net().SetDispatchPaused(true);
  size_t most = PingB(1000, 100);
  // The queue never held much more than the bound: one frame's arrivals past it.
  EXPECT_LE(most, 300u + 100u);
  EXPECT_LE(b_->net().pendingMessages(), 1u);  // only the callbacks that wait for the dispatch
  EXPECT_EQ(b_->net().state(), net::ClientState::Disconnected);
  EXPECT_FALSE(b_->net().InRoom());
  EXPECT_EQ(b_->net().lastDisconnectCause(), net::DisconnectCause::ConnectionLost);
  EXPECT_TRUE(log_->Contains("networking connection dropped", core::LogLevel::Error));
  EXPECT_TRUE(log_->Contains("while dispatch was paused", core::LogLevel::Error));
  // The server saw the connection go: the other player sees b leave.
  EXPECT_TRUE(RunUntil([&] { return a_->net().PlayerList().size() == 1; }));
  // Nothing of the flood was handled, and the callbacks wait for the dispatch like the rest.
  EXPECT_TRUE(b_->callbacks.events.empty());
  b_->net().SetDispatchPaused(false);
  Frames(1);
  EXPECT_EQ(b_->callbacks.events, (std::vector<std::string>{"left", "disconnected: connection lost"}));
  EXPECT_EQ(b_->pinged->pings, 0);
  // The client can connect again.
  EXPECT_TRUE(b_->net().ConnectToMaster());
  EXPECT_TRUE(RunUntil([&] { return b_->net().state() == net::ClientState::ConnectedToMaster; }));
}

TEST_F(ClientInternalsTest, EachCopyWakesWithItsOwnIdentityAndTheTemplateKeepsNone) {
  Peer& solo = AddPeer("solo");
  std::string error;
  ASSERT_NE(solo.engine->resources().AddTemplate(
                "Tagged", R"({"components": [{"type": "NetworkView"}, {"type": "IdentityAtAwake"}]})", error),
            nullptr)
      << error;
  solo.net().SetOfflineMode(true);
  Frames(1);
  std::vector<int32_t> ids;
  for (int i = 0; i < 2; ++i) {
    engine::GameObject* copy = solo.net().Instantiate("Tagged", {}, core::Quaternion::identity(), 0,
                                                      core::VariantList{core::Variant(i)});
    ASSERT_NE(copy, nullptr);
    auto* seen = copy->GetComponent<IdentityAtAwake>();
    EXPECT_NE(seen->viewId, 0);
    EXPECT_EQ(seen->viewId, copy->GetComponent<NetworkView>()->ViewID());
    EXPECT_EQ(seen->owner, net::kOfflineActor);
    EXPECT_TRUE(seen->hasData);
    EXPECT_EQ(seen->templateViewId, 0) << "the cached template carried the copy's identity";
    ids.push_back(seen->viewId);
  }
  EXPECT_NE(ids[0], ids[1]);
  const NetworkView* templateView = solo.engine->resources().LoadTemplate("Tagged")->GetComponent<NetworkView>();
  EXPECT_EQ(templateView->ViewID(), 0);
  EXPECT_EQ(templateView->InstantiationData(), nullptr);
}

// Callback targets are called in the order they registered. Removing one
// takes its first registration, and a target removed while an event is
// being raised is not called for it; thousands come and go (every prop
// registers) without disturbing that order.
TEST_F(ClientInternalsTest, CallbackTargetsKeepTheirOrderAsManyComeAndGo) {
  TwoInARoom();
  struct Recorder : net::NetworkCallbacks {
    int id = 0;
    std::vector<int>* heard = nullptr;
    std::function<void()> also;
    void OnRoomLeft() override {
      heard->push_back(id);
      if (also) also();
    }
  };
  std::vector<int> heard;
  std::vector<std::unique_ptr<Recorder>> targets;
  for (int i = 0; i < 3000; ++i) {
    targets.push_back(std::make_unique<Recorder>());
    targets.back()->id = i;
    targets.back()->heard = &heard;
  }
  net::NetworkClient& net = a_->net();
  for (auto& t : targets) net.AddCallbackTarget(t.get());
  net.AddCallbackTarget(targets[5].get());  // twice: called twice, until removed once
  for (int i = 0; i < 3000; ++i)
    if (i % 3 != 0 && i != 5 && i != 2998) net.RemoveCallbackTarget(targets[i].get());
  net.RemoveCallbackTarget(targets[5].get());
  net.RemoveCallbackTarget(targets[1].get());  // removed already: nothing happens
  targets[2997]->also = [&] { net.RemoveCallbackTarget(targets[2998].get()); };
  std::vector<int> expected;
  for (int i = 0; i < 3000; i += 3) expected.push_back(i);
  expected.push_back(5);  // its second registration, the last of all, stays
  ASSERT_TRUE(net.LeaveRoom());
  ASSERT_TRUE(RunUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(heard, expected);
  for (auto& t : targets) net.RemoveCallbackTarget(t.get());
}

}  // namespace clienttest
