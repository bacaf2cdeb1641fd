// The player root on every copy: local and remote copies, registration by
// actor number, views and their camera effects, death and respawn forwarded
// to the others, the chat bubble and the hidden hands.
#include <cmath>
#include <string>
#include <vector>

#include "platform/engine/Layers.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Animator.h"
#include "platform/scene/Audio.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SkinnedMeshRenderer.h"
#include "player/BaseFirstPersonController.h"
#include "player/FreeLookCamera.h"
#include "player/PlayerCustomization.h"
#include "player/PlayerFixture.h"
#include "player/PlayerViewEffects.h"
#include "ui/UIController.h"
#include "vehicles/VehicleManager.h"

namespace playertest {
namespace {

namespace Layers = platform::engine::Layers;
using platform::engine::Transform;

// A player with no meshes counts as not shown, so an empty hierarchy cannot pass a check that the
// body is visible. A single disabled mesh is enough to make the result false.
bool BodyShown(PlayerManager& p) {
  auto meshes = p.gameObject().GetComponentsInChildren<platform::scene::SkinnedMeshRenderer>(true);
  bool shown = !meshes.empty();
  for (auto* mesh : meshes) shown = shown && mesh->enabled();
  return shown;
}

// Gives null for a null transform as well as for an object without a camera, so a test can assert
// on the result before using it.
platform::scene::Camera* CameraOf(Transform* t) {
  return t ? t->gameObject().GetComponent<platform::scene::Camera>() : nullptr;
}

// Runs the same checks from both sides of the room, because a player object looks different to its
// owner and to the other client.
TEST_F(PlayerTest, EachClientHasItsOwnLocalPlayerAndKinematicCopiesOfTheOthers) {
  Client *a, *b;
  TwoInARoom(a, b);
  // The pairs swap the roles: first a looks at b's player, then b looks at a's. The trace below
  // tells which side failed.
  for (auto [viewer, owner] : {std::pair{a, b}, std::pair{b, a}}) {
    SCOPED_TRACE(viewer->name);
    PlayerManager* own = Own(*viewer);
    PlayerManager* copy = CopyOf(*viewer, *owner);
    ASSERT_TRUE(own && copy);
    EXPECT_NE(own, copy);
    // The registry belongs to the viewer, so looking up its own actor number must give the local
    // player and not the copy of the other one.
    EXPECT_EQ(viewer->registry()->GetPlayer(viewer->actor()), own);
    EXPECT_EQ(own->actorNumber, viewer->actor());
    EXPECT_EQ(copy->actorNumber, owner->actor());

    // The local player is a simulated body: it is not kinematic, so physics may move it, and its
    // own head canvas is hidden from its owner.
    EXPECT_EQ(own->gameObject().layer(), Layers::LocalPlayer);
    EXPECT_FALSE(own->rigidbody->isKinematic());
    EXPECT_FALSE(own->headCanvas->activeSelf());
    EXPECT_TRUE(CameraOf(own->worldCamera)->enabled());

    // The copy is kinematic, so forces and gravity do not compete with the pose it receives from
    // its owner.
    EXPECT_EQ(copy->gameObject().layer(), Layers::NetworkPlayer);
    EXPECT_TRUE(copy->rigidbody->isKinematic());
    EXPECT_TRUE(copy->headCanvas->activeSelf());
    EXPECT_EQ(copy->nickName->text, owner->name);
    // Another's camera neither draws nor listens here, though aiming still uses its transform.
    EXPECT_FALSE(CameraOf(copy->worldCamera)->enabled());
    EXPECT_FALSE(copy->worldCamera->gameObject().GetComponent<platform::scene::AudioListener>()->enabled());
    EXPECT_TRUE(copy->worldCamera->gameObject().activeInHierarchy());
  }
}

TEST_F(PlayerTest, APlayerLeavesTheRegistryWhenItsOwnerLeavesAndOfflineItIsMinusOne) {
  Client *a, *b;
  TwoInARoom(a, b);
  // The actor number is kept before the client is removed, since the lookups afterwards need it
  // and b is gone by then.
  int32_t bob = b->actor();
  ASSERT_NE(a->registry()->GetPlayer(bob), nullptr);
  Remove(*b);
  // The departure takes some frames to reach the other client, so the lookup is repeated until it
  // gives null. One entry then remains, which is a's own player.
  EXPECT_TRUE(RunUntil([&] { return a->registry()->GetPlayer(bob) == nullptr; }));
  EXPECT_EQ(a->registry()->players().size(), 1u);

  Client& solo = Offline("solo");
  ASSERT_TRUE(Own(solo));
  // Without a room there is no actor number, and -1 serves as the registry key for the offline
  // player.
  EXPECT_EQ(Own(solo)->actorNumber, -1);
  EXPECT_EQ(solo.registry()->GetPlayer(-1), Own(solo));
  // Disabled, it is unregistered; enabled again, registered again.
  Own(solo)->SetEnabled(false);
  EXPECT_EQ(solo.registry()->GetPlayer(-1), nullptr);
  Own(solo)->SetEnabled(true);
  EXPECT_EQ(solo.registry()->GetPlayer(-1), Own(solo));
}

TEST_F(PlayerTest, ChangeViewTogglesFirstAndThirdPersonAndLeavesEmotionAndRagdollAlone) {
  Client& solo = Offline("solo");
  PlayerManager* p = Own(solo);
  ASSERT_TRUE(p);
  PlayerEventHandler& events = Events(p);
  // The vehicle view is set here without a vehicle, which the seats put right
  // by themselves (a player left in that view without one stands up).
  if (auto* seats = solo.engine->FindObjectOfType<VehicleManager>()) seats->SetEnabled(false);
  // The state and the view before are set directly, and the view after is what one press of
  // ChangeView must lead to.
  struct Case {
    const char* name;
    PlayerState state;
    PlayerView before, after;
  };
  const Case cases[] = {
      {"first to third", PlayerState::Stand, PlayerView::FirstPerson, PlayerView::ThirdPerson},
      {"third to first", PlayerState::Stand, PlayerView::ThirdPerson, PlayerView::FirstPerson},
      {"vehicle to first", PlayerState::Sit, PlayerView::Vehicle, PlayerView::FirstPerson},
      {"ragdoll stays", PlayerState::Stand, PlayerView::Ragdoll, PlayerView::Ragdoll},
      {"in an emotion", PlayerState::Emotion, PlayerView::ThirdPerson, PlayerView::ThirdPerson},
      {"in an emotion, first person", PlayerState::Emotion, PlayerView::FirstPerson, PlayerView::FirstPerson},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.PlayerState.Set(c.state);
    // The view is set after the state, so the press starts from the listed view whatever the state
    // change may have done to it. Setting both in each round also keeps the cases independent of
    // their order.
    events.PlayerView.Set(c.before);
    Tap(solo, "ChangeView");
    // The press is input, read while frames run, so the view is checked only after two of them.
    Frames(2);
    EXPECT_EQ(events.PlayerView.Get(), c.after);
  }
}

// No frame runs between a view change and its checks, so the cameras, body and interface must be
// switched inside the Set call itself. An effect postponed to the next update would fail here.
TEST_F(PlayerTest, EachViewPlacesAndSwitchesTheCamerasAndTheOwnBody) {
  Client& solo = Offline("solo");
  PlayerManager* p = Own(solo);
  ASSERT_TRUE(p && p->lookPoint && p->thirdCamera);
  GameManager* game = solo.game();
  FreeLookCamera* freeLookCamera = nullptr;
  // The free look camera is found by object name and then cast. An object of that name with
  // another camera type leaves the pointer null, and the assertion below stops the test.
  for (const auto& camera : game->additionalCameras)
    if (camera && camera->gameObject().name() == "FreeLook") freeLookCamera = dynamic_cast<FreeLookCamera*>(camera.get());
  ASSERT_TRUE(freeLookCamera);
  GameObject& freeLookObject = freeLookCamera->gameObject();
  UIController* ui = UIController::Instance(*solo.engine);
  ASSERT_TRUE(ui);
  PlayerEventHandler& events = Events(p);
  Transform& world = *p->worldCamera;
  using E = player::PlayerViewEffects;

  events.PlayerView.Set(PlayerView::ThirdPerson);
  EXPECT_EQ(world.localPosition(), E::kThirdPersonCamera);
  EXPECT_EQ(p->lookPoint->localPosition(), E::kThirdPersonLookPoint);
  // In third person the world camera's object stays active and only its camera component is off,
  // so its transform remains in use while the third camera draws.
  EXPECT_TRUE(world.gameObject().activeSelf());
  EXPECT_FALSE(CameraOf(&world)->enabled());
  EXPECT_TRUE(p->thirdCamera->gameObject().activeSelf());
  EXPECT_TRUE(BodyShown(*p));

  events.PlayerView.Set(PlayerView::FirstPerson);
  EXPECT_EQ(world.localPosition(), E::kFirstPersonCamera);
  EXPECT_EQ(p->lookPoint->localPosition(), E::kFirstPersonLookPoint);
  EXPECT_TRUE(CameraOf(&world)->enabled());
  EXPECT_TRUE(world.gameObject().GetComponent<platform::scene::AudioListener>()->enabled());
  EXPECT_FALSE(p->thirdCamera->gameObject().activeSelf());
  // The own body is hidden in first person and shown in the three other views.
  EXPECT_FALSE(BodyShown(*p));

  events.PlayerView.Set(PlayerView::Ragdoll);
  // Here the whole object is switched off, unlike third person, where only the component is.
  EXPECT_FALSE(world.gameObject().activeSelf());
  EXPECT_TRUE(BodyShown(*p));
  EXPECT_TRUE(freeLookObject.activeSelf());
  ASSERT_TRUE(freeLookCamera->_pivot);
  // The free look turns around the hips of the body, so the view stays with the ragdoll and not
  // with the player root.
  EXPECT_EQ(freeLookCamera->_pivot->gameObject().name(), "Hips");
  EXPECT_EQ(ui->UiState.Get(), UiState::Ragdoll);

  // Neither of the player's two cameras is active in the vehicle view, while the body stays
  // visible.
  events.PlayerView.Set(PlayerView::Vehicle);
  EXPECT_FALSE(world.gameObject().activeSelf());
  EXPECT_FALSE(p->thirdCamera->gameObject().activeSelf());
  EXPECT_TRUE(BodyShown(*p));

  // Back in first person the free look is off and the interface is the player's.
  events.PlayerView.Set(PlayerView::FirstPerson);
  EXPECT_FALSE(freeLookObject.activeSelf());
  EXPECT_EQ(ui->UiState.Get(), UiState::Player);
  EXPECT_TRUE(world.gameObject().activeSelf());
}

// Follows one death and one respawn from the owner to the copy on the other client. The owner's
// side is checked at once, the copy's side after waiting for the network.
TEST_F(PlayerTest, DeathAndRespawnReachTheOtherCopyThroughSyncEvent) {
  Client *a, *b;
  TwoInARoom(a, b);
  PlayerManager* own = Own(*a);
  PlayerManager* copy = CopyOf(*b, *a);
  ASSERT_TRUE(own && copy);
  // Without this check the loops over the ragdoll parts would pass on an empty list. Alive, the
  // parts are kinematic triggers, so they neither fall nor collide.
  ASSERT_FALSE(copy->GetComponent<PlayerCustomization>()->ragdollParts.empty());
  for (auto& part : copy->GetComponent<PlayerCustomization>()->ragdollParts) {
    EXPECT_TRUE(part.rigidbody->isKinematic());
    EXPECT_TRUE(part.collider->isTrigger());
  }
  // Recording each call, and not just a flag, shows that the death arrives exactly once and with
  // its velocity intact.
  std::vector<Vector3> heard;
  Events(copy).OnPlayerDeath.Add([&](Vector3 v) { heard.push_back(v); });
  int respawnsHeard = 0;
  Events(copy).OnPlayerRespawn.Add([&] { ++respawnsHeard; });

  // The vertical part is zero and x and z differ, so gravity cannot disturb the comparison below
  // and swapped axes would show.
  const Vector3 velocity(3, 0, 4);
  own->UpdatePosition({20, 1, 20});  // away from the spawn points and the other player
  // The copy is given time to come within 5 cm of the owner, so the death does not start while it
  // is still crossing the map.
  ASSERT_TRUE(RunUntil([&] {
    return Vector3::Distance(copy->transform().position(), own->transform().position()) < 0.05f;
  }));
  Events(own).OnPlayerDeath.Invoke(velocity);
  EXPECT_TRUE(own->Death);
  EXPECT_EQ(Events(own).PlayerView.Get(), PlayerView::Ragdoll);
  // The owner's changes are expected straight after the call, with no frame between. The view
  // becomes Ragdoll while the state is Stand, so the two are separate values.
  EXPECT_EQ(Events(own).PlayerState.Get(), PlayerState::Stand);
  EXPECT_FALSE(own->animator->enabled());
  EXPECT_FALSE(own->capsuleCollider->enabled());
  EXPECT_TRUE(own->rigidbody->isKinematic());
  EXPECT_EQ(own->dieCount, 1);

  ASSERT_TRUE(RunUntil([&] { return copy->Death; }, 20));
  // This has to stop the test on an empty list, because the next line reads the first element.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], velocity);
  EXPECT_FALSE(copy->animator->enabled());
  EXPECT_FALSE(copy->headCanvas->activeSelf());
  // Death turns the parts around: they become dynamic and solid, so physics moves the body once
  // the animator is off.
  for (auto& part : copy->GetComponent<PlayerCustomization>()->ragdollParts) {
    SCOPED_TRACE(part.rigidbody->gameObject().name());
    EXPECT_FALSE(part.rigidbody->isKinematic());
    EXPECT_FALSE(part.collider->isTrigger());
    // Thrown with the death velocity (gravity adds only downward).
    EXPECT_NEAR(part.rigidbody->velocity().x, velocity.x, 0.5f);
    EXPECT_NEAR(part.rigidbody->velocity().z, velocity.z, 0.5f);
  }

  Events(own).OnPlayerRespawn.Invoke();
  EXPECT_FALSE(own->Death);
  EXPECT_EQ(Events(own).PlayerView.Get(), PlayerView::FirstPerson);
  EXPECT_TRUE(own->animator->enabled());
  EXPECT_TRUE(own->capsuleCollider->enabled());
  EXPECT_FALSE(own->rigidbody->isKinematic());
  // Any of the spawn points will do, as the test does not assume which one is chosen. The owner
  // was moved away from them earlier, so a match within 1 mm means the respawn moved it.
  bool atSpawnPoint = false;
  for (const auto& point : a->game()->spawnPoints)
    if (Vector3::Distance(point->transform().position(), own->transform().position()) < 1e-3f) atSpawnPoint = true;
  EXPECT_TRUE(atSpawnPoint) << own->transform().position().ToString();

  ASSERT_TRUE(RunUntil([&] { return !copy->Death; }, 20));
  EXPECT_EQ(respawnsHeard, 1);
  EXPECT_TRUE(copy->headCanvas->activeSelf());
  EXPECT_TRUE(copy->animator->enabled());
  // After the respawn the parts must be kinematic triggers again, or they would go on falling
  // under the running animator.
  for (auto& part : copy->GetComponent<PlayerCustomization>()->ragdollParts) {
    EXPECT_TRUE(part.rigidbody->isKinematic());
    EXPECT_TRUE(part.collider->isTrigger());
  }
  // Nothing came back: the copy does not send the events on.
  Frames(5);
  EXPECT_EQ(own->dieCount, 1);
}

TEST_F(PlayerTest, OnlyThePlayersOwnClientSpeaksForItsDeathAndItsEmotions) {
  Client *a, *b;
  TwoInARoom(a, b);
  // The names read as whose player on whose client: this is Alice's player as it exists on Bob's
  // client, and the next is the one she controls.
  PlayerManager* aliceOnBob = CopyOf(*b, *a);
  PlayerManager* aliceOnAlice = Own(*a);
  ASSERT_TRUE(aliceOnBob && aliceOnAlice);
  // Bob's client calls "SyncEvent" on Alice's player: nobody takes it.
  aliceOnBob->networkView()->Rpc("SyncEvent", platform::net::RpcTarget::Others, std::string("OnPlayerDeath"),
                                 std::optional<platform::core::VariantList>(platform::core::VariantList{Variant(Vector3(1, 0, 0))}));
  // Nor an emotion on her player.
  aliceOnBob->networkView()->Rpc("PlayEmotion", platform::net::RpcTarget::Others, std::string("Dance"));
  // The expected result is that nothing happens, so there is no condition to wait for. A fixed ten
  // frames gives both calls time to arrive.
  Frames(10);
  EXPECT_FALSE(aliceOnAlice->Death);
  EXPECT_FALSE(aliceOnBob->Death);
  // Two calls were sent, so two refusals must be logged on Alice's side. The match uses the log's
  // wording and Bob's actor number, so rewording that message breaks this count.
  int refusals = 0;
  for (const auto& line : log_->Lines())
    if (line.source == "alice" && line.text.find("from actor " + std::to_string(b->actor()) + " refused") != std::string::npos)
      ++refusals;
  EXPECT_EQ(refusals, 2);
}

TEST_F(PlayerTest, EveryFifthDeathShowsAnInterstitialAndTheCountStartsAgain) {
  Client& solo = Offline("solo");
  PlayerManager* p = Own(solo);
  ASSERT_TRUE(p);
  int adverts = 0;
  // The hook takes the place of a real advert and only counts the requests.
  PlayerManager::SetInterstitialHook(*solo.engine, [&] { ++adverts; });
  // The count wraps at five: the fourth death leaves 4, the fifth leaves 0 and shows an advert,
  // the sixth leaves 1. The expected adverts use integer division, so death 9 gives 9 / 5 = 1 and
  // death 10 gives 2.
  const int expectedCount[] = {1, 2, 3, 4, 0, 1, 2, 3, 4, 0};
  for (int death = 0; death < 10; ++death) {
    Events(p).OnPlayerDeath.Invoke(Vector3::zero());
    // Each round ends with a respawn, so the next death is again that of a living player.
    Events(p).OnPlayerRespawn.Invoke();
    EXPECT_EQ(p->dieCount, expectedCount[death]) << "death " << death + 1;
    EXPECT_EQ(adverts, (death + 1) / 5) << "death " << death + 1;
  }
}

TEST_F(PlayerTest, DyingSeatedReturnsToStandingWithoutWakingTheBodyOrItsCollider) {
  Client& solo = Offline("solo");
  PlayerManager* p = Own(solo);
  ASSERT_TRUE(p);
  Events(p).PlayerState.Set(PlayerState::Sit);
  EXPECT_FALSE(p->capsuleCollider->enabled());
  Events(p).OnPlayerDeath.Invoke(Vector3::zero());
  // Death ends the seat by setting the state to Stand, which for a living player also brings the
  // collider back. The check below makes sure that being dead wins over that.
  EXPECT_EQ(Events(p).PlayerState.Get(), PlayerState::Stand);
  // Dead, the collider stays off although the state is Stand again.
  EXPECT_FALSE(p->capsuleCollider->enabled());
  Events(p).OnPlayerRespawn.Invoke();
  EXPECT_TRUE(p->capsuleCollider->enabled());
  Events(p).PlayerState.Set(PlayerState::Emotion);
  // Unlike a seat, an emotion keeps the collider on, and the rigidbody's own gravity is switched
  // on for its duration.
  EXPECT_TRUE(p->capsuleCollider->enabled());
  EXPECT_TRUE(p->rigidbody->useGravity());
  Events(p).PlayerState.Set(PlayerState::Stand);
  EXPECT_FALSE(p->rigidbody->useGravity());  // the character motor applies gravity
}

TEST_F(PlayerTest, AChatBubbleShowsTwentyCharactersAndHidesSixSecondsAfterTheLastMessage) {
  Client& solo = Offline("solo");
  PlayerManager* p = Own(solo);
  ASSERT_TRUE(p && p->headCanvasText && p->headCanvasTextMain);
  struct Case {
    std::string said, shown;
  };
  const Case cases[] = {
      {"hello", "hello"},
      {"exactly twenty chars", "exactly twenty chars"},
      {"twenty-one characters", "twenty-one character..."},
      {"Привет всем, как дела у вас?", "Привет всем, как дел..."},  // characters, not bytes
  };
  // Twenty characters pass unchanged, and the twenty-first is replaced by three dots. Cyrillic
  // letters take two bytes each in UTF-8, so a limit counted in bytes would cut the last case much
  // earlier.
  for (const Case& c : cases) {
    p->ShowChatMessage(c.said);
    EXPECT_EQ(p->headCanvasText->text, c.shown);
    EXPECT_EQ(p->headCanvasTextMain->text, c.shown);
    EXPECT_TRUE(p->headCanvasText->gameObject().activeSelf());
  }
  // Converts seconds to frames of 0.02 s, so 4 s is 200 frames. Rounding matters for 2.2 s, where
  // truncating a quotient just under 110 would lose a frame.
  auto seconds = [&](float s) { Frames(static_cast<int>(std::lround(s / 0.02f))); };
  p->ShowChatMessage("first");
  seconds(4);
  p->ShowChatMessage("second");  // restarts the 6 s
  seconds(4);
  // Eight seconds after the first message and four after the second, the bubble must still be up.
  // A timer left over from the first would have hidden it at 6 s.
  EXPECT_TRUE(p->headCanvasText->gameObject().activeSelf());
  EXPECT_EQ(p->headCanvasText->text, "second");
  // This reaches 10.2 s, just past the second message's end at 4 + 6 = 10 s.
  seconds(2.2f);
  EXPECT_FALSE(p->headCanvasText->gameObject().activeSelf());
  EXPECT_FALSE(p->headCanvasTextMain->gameObject().activeSelf());
}

TEST_F(PlayerTest, HiddenHandsTakeTheHandsOutOfTheWorldCamerasMask) {
  Client& solo = Offline("solo");
  PlayerManager* p = Own(solo);
  ASSERT_TRUE(p);
  platform::scene::Camera* camera = CameraOf(p->worldCamera);
  ASSERT_TRUE(camera);
  // The layer of the first person hands is what separates the two masks: the default one draws it
  // and the other leaves it out.
  EXPECT_TRUE(p->deffaultMask.Contains(Layers::FirstView));
  EXPECT_FALSE(p->hideHandsMask.Contains(Layers::FirstView));
  // Neither draws what the own camera must not see (the own jetpack model).
  EXPECT_FALSE(p->deffaultMask.Contains(Layers::CameraHiden));
  EXPECT_FALSE(p->hideHandsMask.Contains(Layers::CameraHiden));
  EXPECT_EQ(camera->cullingMask, p->deffaultMask);  // as it starts
  p->HideHands(true);
  // The whole mask is compared, so a change to an unrelated layer would fail too.
  EXPECT_EQ(camera->cullingMask, p->hideHandsMask);
  p->HideHands(false);
  EXPECT_EQ(camera->cullingMask, p->deffaultMask);
}

}  // namespace
}  // namespace playertest

namespace playertest {
namespace {

// Checks that a seat only borrows the jetpack: it comes off on sitting and returns on standing
// with the same fuel.
TEST_F(PlayerTest, SittingStopsTheControllerAndTakesTheJetpackOffStandingPutsItBackWithItsFuel) {
  Client& solo = Offline("solo");
  PlayerManager* p = Own(solo);
  ASSERT_TRUE(p && p->playerController);
  BaseFirstPersonController& controller = *p->playerController;
  controller.Jetpack(true, 120);
  ASSERT_TRUE(controller.JetpackMode());
  EXPECT_TRUE(controller.enabled());

  Events(p).PlayerState.Set(PlayerState::Sit);
  EXPECT_FALSE(controller.enabled());
  EXPECT_FALSE(controller.JetpackMode());
  // This flag remembers that the seat took a jetpack off. Standing up relies on it to decide
  // whether to equip one again, and then clears it.
  EXPECT_TRUE(p->jetpackUsed);
  EXPECT_EQ(p->rigidbody->velocity(), Vector3::zero());
  // Time passes in the seat so that the later check for exactly 120 also shows that no fuel burns
  // while seated.
  Frames(10);

  Events(p).PlayerState.Set(PlayerState::Stand);
  EXPECT_TRUE(controller.enabled());
  EXPECT_TRUE(controller.JetpackMode());
  EXPECT_FLOAT_EQ(controller.jetpackFuelAmount, 120);
  EXPECT_FALSE(p->jetpackUsed);

  // Without a jetpack, sitting down and standing up equips none.
  controller.Jetpack(false, 0);
  Events(p).PlayerState.Set(PlayerState::Sit);
  // Nothing was worn, so nothing is remembered, and the earlier flag must not bring the jetpack
  // back.
  EXPECT_FALSE(p->jetpackUsed);
  Events(p).PlayerState.Set(PlayerState::Stand);
  EXPECT_FALSE(controller.JetpackMode());

  // An emotion stops the controller too; standing again starts it.
  Events(p).PlayerState.Set(PlayerState::Emotion);
  EXPECT_FALSE(controller.enabled());
  Events(p).PlayerState.Set(PlayerState::Stand);
  EXPECT_TRUE(controller.enabled());
}

TEST_F(PlayerTest, ADeadPlayersControllerStaysOffUntilRespawnEvenWhenDeathEndsASeat) {
  Client& solo = Offline("solo");
  PlayerManager* p = Own(solo);
  ASSERT_TRUE(p && p->playerController);
  BaseFirstPersonController& controller = *p->playerController;
  // Each starting state ends in Stand through death, and standing up normally starts the
  // controller. The death must keep it off in all three cases.
  for (PlayerState before : {PlayerState::Stand, PlayerState::Sit, PlayerState::Emotion}) {
    SCOPED_TRACE(player::EnumName(before));
    // Refilled to 200 in each round, so the fuel check does not depend on what the previous round
    // used.
    controller.Jetpack(true, 200);
    Events(p).PlayerState.Set(before);
    Events(p).OnPlayerDeath.Invoke(Vector3::zero());
    EXPECT_EQ(Events(p).PlayerState.Get(), PlayerState::Stand);
    EXPECT_FALSE(controller.enabled());
    // The jetpack a seat took off is back, with its fuel, for after the respawn.
    EXPECT_TRUE(controller.JetpackMode());
    EXPECT_FLOAT_EQ(controller.jetpackFuelAmount, 200);
    // Besides being checked, the respawn returns the player to life for the next starting state.
    Events(p).OnPlayerRespawn.Invoke();
    EXPECT_TRUE(controller.enabled());
  }
}

}  // namespace
}  // namespace playertest
