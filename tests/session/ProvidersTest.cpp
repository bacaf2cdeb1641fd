// The calls up the layers: the session, the chat and the interface are the
// engine's providers once their scene has started, and a destroyed provider
// is no longer handed out.
#include "session/SessionFixture.h"
#include "ui/UIController.h"
#include "world/Providers.h"

namespace sessiontest {
namespace {

class ProvidersTest : public SessionTest {};

TEST_F(ProvidersTest, TheSessionChatAndInterfaceProvideWhatFeaturesAskForUntilTheyAreGone) {
  Client& solo = Offline("solo");
  Engine& engine = *solo.engine;
  ASSERT_EQ(world::Provider<world::Spawner>(engine), solo.game());
  ASSERT_EQ(world::Provider<world::Notices>(engine), solo.chat());
  auto* ui = world::Provider<world::InterfaceState>(engine);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui, UIController::Instance(engine));

  world::Provider<world::Notices>(engine)->PostMaxPropsMessage();
  EXPECT_TRUE(solo.ChatSaw("<color=red>Max props</color>"));
  EXPECT_TRUE(ui->SetInterfaceState("Car"));
  EXPECT_EQ(UIController::Instance(engine)->UiState.Get(), UiState::Car);
  EXPECT_FALSE(ui->SetInterfaceState("Cockpit"));
  EXPECT_EQ(UIController::Instance(engine)->UiState.Get(), UiState::Car);

  GameObject* spawned = world::Provider<world::Spawner>(engine)->SpawnObjectMaster(
      "Crate", Vector3(0, 0.5f, 5), Quaternion::identity(), {});
  ASSERT_NE(spawned, nullptr);
  Frames(1);
  EXPECT_EQ(solo.registry()->props().size(), 1u);

  engine.Destroy(&UIController::Instance(engine)->gameObject());
  Frames(1);
  EXPECT_EQ(world::Provider<world::InterfaceState>(engine), nullptr);
  EXPECT_NE(world::Provider<world::Spawner>(engine), nullptr);
}

}  // namespace
}  // namespace sessiontest
