// Network views and networked singletons on one offline engine: typed call
// handlers, observed components, view ids, callbacks while enabled.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "foundation/NetworkedSingleton.h"
#include "platform/net/Net.h"

namespace viewtest {

using namespace platform;
using core::Variant;
using core::VariantList;
using net::MessageInfo;
using net::NetworkView;

// Stands for a game's own enum as a handler parameter: the call passes Mood::Angry, and the
// handler gets a Mood back.
enum class Mood { Calm, Angry };

// Holds one handler for each kind of parameter the tests need, and notes each call in seen, so a
// test can check which calls arrived and in what order. Deriving from NetworkObserved is what lets
// a view list it as observed.
class Handlers : public engine::Component, public net::NetworkObserved {
 public:
  std::vector<std::string> seen;
  // The optional list is empty when the caller sends a null Variant. The text records which of
  // these forms arrived.
  void Spawn(std::string name, core::Vector3 at, bool kinematic, std::optional<VariantList> data) {
    seen.push_back(name + (kinematic ? " kinematic" : "") + (data ? " with data" : " without data") +
                   (at == core::Vector3(1, 2, 3) ? " at 1,2,3" : ""));
  }
  // The MessageInfo is not an argument of the call: senders pass only the mood, and the receiving
  // side supplies the info.
  void Feel(Mood mood, const MessageInfo& info) {
    seen.push_back(std::string(mood == Mood::Angry ? "angry" : "calm") + " from " + std::to_string(info.senderActor));
  }
  // A Variant parameter takes a value of whatever type was sent, unlike the typed handlers.
  void Anything(Variant v) { seen.push_back("anything " + v.ToString()); }
  void OnSerializeNetwork(net::StateStream& stream, const MessageInfo&) override {}
};

// Notes the callbacks it hears, so that a missing or an extra one shows up in events.
class Session : public NetworkedSingleton<Session> {
 public:
  std::vector<std::string> events;
  void OnMasterServerConnected() override { events.push_back("connected"); }
  void OnDisconnected(net::DisconnectCause) override { events.push_back("disconnected"); }
};

SANDBOX_COMPONENT(Handlers) {}
SANDBOX_COMPONENT(Session) {}

// Each test gets its own engine and its own capture sink. Refused calls and bad setups are
// reported through the log, so the tests read log_ to see them.
class NetworkViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::EngineOptions o;
    o.name = "view";
    o.assetsDir = SANDBOX_TEST_DATA_DIR;
    // The process id keeps test processes that run at the same time out of each other's directory.
    o.application.persistentDataPath =
        std::filesystem::temp_directory_path() / ("sandbox-net-view-" + std::to_string(::getpid()));
    o.logToStderr = false;
    engine_ = std::make_unique<engine::Engine>(o);
    engine_->log().AddSink(log_);
  }
  // Ends the engine while log_ is still held. Members are destroyed in reverse order, so without
  // this the fixture would let go of log_ first.
  void TearDown() override { engine_.reset(); }
  net::NetworkClient& net() { return engine_->Service<net::NetworkClient>(); }

  std::unique_ptr<engine::Engine> engine_;
  std::shared_ptr<core::CaptureSink> log_ = std::make_shared<core::CaptureSink>();
};

TEST_F(NetworkViewTest, TypedHandlersTakeExactlyTheirParameterTypes) {
  net().SetOfflineMode(true);
  engine::GameObject& go = engine_->CreateGameObject("Manager");
  auto& view = go.AddComponent<NetworkView>();
  view.SetViewID(1);
  auto& h = go.AddComponent<Handlers>();
  view.RegisterRpc("SpawnObject", &h, &Handlers::Spawn);
  view.RegisterRpc("Feel", &h, &Handlers::Feel);
  view.RegisterRpc("Anything", &h, &Handlers::Anything);

  // Offline, a call to All runs the local handler before Rpc returns, which is why seen can be
  // checked without a Tick.
  view.Rpc("SpawnObject", net::RpcTarget::All, "Crate", core::Vector3(1, 2, 3), true, VariantList{Variant(1)});
  view.Rpc("SpawnObject", net::RpcTarget::All, "Crate", core::Vector3(), false, Variant());
  view.Rpc("Feel", net::RpcTarget::All, Mood::Angry);
  view.Rpc("Anything", net::RpcTarget::All, core::Vector2(1, 2));
  view.Rpc("Feel", net::RpcTarget::All, 1.0f);                       // a float is no enum
  view.Rpc("SpawnObject", net::RpcTarget::All, "Crate", core::Vector3(), false, 5);  // 5 is not a list
  // Six calls were made and four arrive. The float for Mood and the 5 for the list are refused,
  // with one error each and no handler run. The sender is -1 here because no room was joined.
  EXPECT_EQ(h.seen, (std::vector<std::string>{"Crate kinematic with data at 1,2,3", "Crate without data",
                                              "angry from -1", "anything Vector2(1, 2)"}));
  EXPECT_EQ(log_->Count("not made", core::LogLevel::Error), 2u);
}

TEST_F(NetworkViewTest, HandlersOfADestroyedComponentAreNoLongerCalled) {
  net().SetOfflineMode(true);
  engine::GameObject& go = engine_->CreateGameObject("Manager");
  auto& view = go.AddComponent<NetworkView>();
  view.SetViewID(1);
  // The handler sits on another object than the view, so the view outlives it and must drop the
  // registration itself.
  engine::GameObject& other = engine_->CreateGameObject("Helper");
  auto& h = other.AddComponent<Handlers>();
  view.RegisterRpc("Anything", &h, &Handlers::Anything);
  EXPECT_TRUE(view.HasRpc("Anything"));
  engine_->Destroy(&other);
  // The tick lets the destruction take effect before the view is asked again.
  engine_->Tick(0.02f);
  EXPECT_FALSE(view.HasRpc("Anything"));
  // With the handler gone, the call must end in a log message and not reach through the old
  // pointer.
  view.Rpc("Anything", net::RpcTarget::All, 1);
  EXPECT_TRUE(log_->Contains("no handler for remote call \"Anything\""));
}

TEST_F(NetworkViewTest, ObservedComponentsAreFoundByTypeAndPathAndMistakesAreReported) {
  std::string error;
  // Four names are listed and two can be resolved: a type on the object itself, and
  // "Body:Handlers", a child path followed by a type. "NetworkView" does exist on the object, but
  // it cannot be observed.
  ASSERT_NE(engine_->resources().AddTemplate("Observed", R"({
      "name": "Observed",
      "components": [ { "type": "NetworkView", "observed": ["Handlers", "Body:Handlers", "NetworkView", "Missing"] },
                      { "type": "Handlers" } ],
      "children": [ { "name": "Body", "components": [ { "type": "Handlers" } ] } ] })", error),
            nullptr)
      << error;
  net().SetOfflineMode(true);
  engine::GameObject* go = net().Instantiate("Observed", {}, {});
  ASSERT_NE(go, nullptr);
  auto* view = go->GetComponent<NetworkView>();
  // Bad names leave no empty slots, so the list has exactly two entries in the listed order; the
  // ASSERT guards the indexing below.
  ASSERT_EQ(view->observedComponents.size(), 2u);
  EXPECT_EQ(view->observedComponents[0].get(), go->GetComponent<Handlers>());
  EXPECT_EQ(&view->observedComponents[1]->gameObject(), &go->transform().Find("Body")->gameObject());
  EXPECT_TRUE(log_->Contains("\"NetworkView\" has no state stream"));
  EXPECT_TRUE(log_->Contains("\"Missing\" not found"));
}

TEST_F(NetworkViewTest, TwoViewsCannotShareAnId) {
  engine::GameObject& a = engine_->CreateGameObject("A");
  engine::GameObject& b = engine_->CreateGameObject("B");
  a.AddComponent<NetworkView>().SetViewID(7);
  b.AddComponent<NetworkView>().SetViewID(7);
  // The first view keeps the id; the later claim is logged and does not replace it.
  EXPECT_EQ(net().FindView(7), a.GetComponent<NetworkView>());
  EXPECT_TRUE(log_->Contains("view id 7 of \"B\" is already used by \"A\""));
  // Changing an id moves the registration.
  a.GetComponent<NetworkView>()->SetViewID(8);
  // Id 7 is now free, yet it does not pass to B: the earlier refused claim is not tried again.
  EXPECT_EQ(net().FindView(7), nullptr);
  EXPECT_EQ(net().FindView(8), a.GetComponent<NetworkView>());
}

TEST_F(NetworkViewTest, NetworkedSingletonIsFoundPerEngineAndHearsCallbacksOnlyWhileEnabled) {
  EXPECT_EQ(Session::Instance(*engine_), nullptr);
  engine::GameObject& go = engine_->CreateGameObject("Session");
  auto& session = go.AddComponent<Session>();
  EXPECT_EQ(Session::Instance(*engine_), &session);

  net().SetOfflineMode(true);
  // Callbacks are read only after a tick, here and below.
  engine_->Tick(0.02f);
  EXPECT_EQ(session.events, (std::vector<std::string>{"connected"}));

  session.SetEnabled(false);
  net().Disconnect();
  engine_->Tick(0.02f);
  // Still one event: the disconnect came while the component was disabled, so it was not noted.
  EXPECT_EQ(session.events.size(), 1u);
  session.SetEnabled(true);

  engine_->Destroy(&go);
  engine_->Tick(0.02f);
  EXPECT_EQ(Session::Instance(*engine_), nullptr);
  auto& again = engine_->CreateGameObject("Session2").AddComponent<Session>();
  // A destroyed instance does not block the next one, which takes over the lookup.
  EXPECT_EQ(Session::Instance(*engine_), &again);
  net().SetOfflineMode(true);
  engine_->Tick(0.02f);
  // The new session hears only its own connect, and nothing of what happened before it existed.
  EXPECT_EQ(again.events, (std::vector<std::string>{"connected"}));
}

}  // namespace viewtest
