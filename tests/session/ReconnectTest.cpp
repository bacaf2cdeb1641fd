// A game scene across a lost connection: the reconnecting client's input is
// suspended with "Reconnecting…" over the game and comes back without a press
// nobody made; the others draw the away player greyed and still until it is back.
#include "platform/engine/Input.h"
#include "platform/net/TransformSync.h"
#include "platform/scene/Animator.h"
#include "platform/scene/Renderer.h"
#include "session/SessionFixture.h"
#include "social/InactivePlayerLook.h"
#include "ui/UIController.h"

namespace sessiontest {
namespace {

using platform::scene::Renderer;

class ReconnectTest : public SessionTest {
 protected:
  // a (the master) and b, each signed in as its own player, in a public room.
  void TwoSignedIn() {
    a_ = &AddClient("a");
    b_ = &AddClient("b");
    for (Client* c : {a_, b_}) {
      platform::net::AuthValues auth;
      auth.type = platform::net::AuthType::Custom;
      auth.AddParameter("username", c->name);
      c->net().SetAuthValues(auth);
    }
    PublicRoom({a_, b_});
    bPeer_ = network_->lastPeerId();  // b connected last
    ASSERT_TRUE(RunUntil([&] { return CopyOfB() != nullptr; }));
  }
  void Cut() {
    network_->SetReachable(false);
    network_->CutLink(bPeer_);
    ASSERT_TRUE(RunUntil([&] { return b_->net().Reconnecting(); }));
  }
  // a's copy of b's player root.
  GameObject* CopyOfB() {
    NetworkObjectManager* registry = a_->registry();
    ::PlayerManager* player = registry ? registry->GetPlayer(b_->actor()) : nullptr;
    return player ? &player->transform().root().gameObject() : nullptr;
  }
  bool Overlay(Client& c) {
    UIController* ui = UIController::Instance(*c.engine);
    return ui && ui->reconnectingPanel && ui->reconnectingPanel->activeInHierarchy();
  }

  Client* a_ = nullptr;
  Client* b_ = nullptr;
  platform::net::PeerId bPeer_ = 0;
};

TEST_F(ReconnectTest, InputIsNeutralWhileReconnectingAndComesBackWithoutAPhantomPress) {
  TwoSignedIn();
  platform::engine::Input& input = b_->engine->input();
  ASSERT_TRUE(UIController::Instance(*b_->engine)->reconnectingPanel) << "the interface has the notice";
  EXPECT_FALSE(Overlay(*b_));
  // b walks forward, holding "Jump" and "Fire1".
  input.Script().SetAxis(0, "Vertical", 1);
  input.Script().Press(0, "Jump");
  input.Script().Press(0, "Fire1");
  Frames(3);
  ASSERT_TRUE(input.GetButton("Jump"));
  ASSERT_EQ(input.GetAxis("Vertical"), 1.f);

  Cut();
  Frames(2);
  EXPECT_TRUE(input.suspended());
  EXPECT_TRUE(Overlay(*b_));
  EXPECT_TRUE(b_->ChatSaw("Reconnecting…"));
  EXPECT_EQ(b_->engine->activeSceneName(), "Track") << "the game scene stays";
  for (int i = 0; i < 100; ++i) {
    Frames(1);
    ASSERT_FALSE(input.GetButton("Jump") || input.GetButton("Fire1") || input.GetButtonDown("Jump"));
    ASSERT_EQ(input.GetAxis("Vertical"), 0.f);
  }

  network_->SetReachable(true);
  ASSERT_TRUE(RunUntil([&] { return !b_->net().Reconnecting(); }, 400));
  ASSERT_TRUE(b_->net().InRoom());
  Frames(1);
  EXPECT_FALSE(input.suspended());
  EXPECT_FALSE(Overlay(*b_));
  EXPECT_TRUE(b_->ChatSaw("Reconnected"));
  // Still held by the script: nothing presses until let go and pressed again.
  for (int i = 0; i < 20; ++i) {
    Frames(1);
    ASSERT_FALSE(input.GetButtonDown("Jump") || input.GetButtonDown("Fire1") || input.GetButton("Jump"));
  }
  EXPECT_EQ(input.GetAxis("Vertical"), 0.f);
  input.Script().Release(b_->engine->time().frameCount, "Jump");
  input.Script().SetAxis(b_->engine->time().frameCount, "Vertical", 0);
  Frames(2);
  input.Script().Press(b_->engine->time().frameCount, "Jump");
  input.Script().SetAxis(b_->engine->time().frameCount, "Vertical", 1);
  Frames(1);
  EXPECT_TRUE(input.GetButtonDown("Jump"));
  EXPECT_EQ(input.GetAxisRaw("Vertical"), 1.f);
}

TEST_F(ReconnectTest, GivingUpLandsInTheLobbyWithTheInputBack) {
  TwoSignedIn();
  b_->net().settings().rejoinGraceSeconds = 1;
  Cut();
  ASSERT_TRUE(RunUntil([&] { return b_->engine->activeSceneName() == "Lobby"; }, 200));
  EXPECT_FALSE(b_->engine->input().suspended());
}

TEST_F(ReconnectTest, TheOthersDrawTheAwayPlayerGreyedAndStillUntilItIsBack) {
  TwoSignedIn();
  GameObject* body = CopyOfB();
  std::vector<Renderer*> renderers = body->GetComponentsInChildren<Renderer>(true);
  ASSERT_FALSE(renderers.empty());
  auto* sync = body->GetComponentInChildren<platform::net::TransformSync>(true);
  ASSERT_NE(sync, nullptr);
  ASSERT_TRUE(sync->enabled());
  auto* animator = body->GetComponentInChildren<platform::scene::Animator>(true);
  ASSERT_NE(animator, nullptr);
  // b walks, so its copy on a is moving when the link goes.
  b_->engine->input().Script().SetAxis(b_->engine->time().frameCount, "Vertical", 1);
  Frames(40);

  Cut();
  ASSERT_TRUE(RunUntil([&] { return a_->net().FindPlayer(b_->actor())->isInactive; }));
  Frames(2);
  ASSERT_NE(body->GetComponent<InactivePlayerLook>(), nullptr);
  for (Renderer* r : renderers) {
    EXPECT_EQ(r->saturation, InactivePlayerLook::kSaturation) << r->gameObject().name();
    EXPECT_EQ(r->tint, InactivePlayerLook::kTint) << r->gameObject().name();
  }
  EXPECT_FALSE(sync->enabled());
  EXPECT_EQ(animator->speed, 0.f);
  EXPECT_TRUE(a_->ChatSaw("b lost the connection"));
  const Vector3 at = body->transform().position();
  Frames(50);
  EXPECT_EQ(body->transform().position(), at) << "frozen where it was";

  network_->SetReachable(true);
  ASSERT_TRUE(RunUntil([&] { return !a_->net().FindPlayer(b_->actor())->isInactive; }, 400));
  Frames(2);
  EXPECT_EQ(body->GetComponent<InactivePlayerLook>(), nullptr);
  EXPECT_EQ(CopyOfB(), body) << "the same player object, not a new one";
  for (Renderer* r : renderers) {
    EXPECT_EQ(r->saturation, 1.f);
    EXPECT_EQ(r->tint, platform::core::Color::white());
  }
  EXPECT_TRUE(sync->enabled());
  EXPECT_EQ(animator->speed, 1.f);
  EXPECT_TRUE(a_->ChatSaw("b is back"));
  // Its stream moves the copy again once b walks again (its held axis let go first).
  platform::engine::Input& input = b_->engine->input();
  input.Script().SetAxis(b_->engine->time().frameCount, "Vertical", 0);
  Frames(1);
  input.Script().SetAxis(b_->engine->time().frameCount, "Vertical", 1);
  ASSERT_TRUE(RunUntil([&] { return Vector3::Distance(body->transform().position(), at) > 0.5f; }, 200));
}

}  // namespace
}  // namespace sessiontest
