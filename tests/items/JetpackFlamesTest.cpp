// The jetpack's flames on another client: equipping streams the jetpack, and
// the other client's copy of the player shows the model with burning flames.
#include "player/BaseFirstPersonController.h"
#include "player/JetpackFX.h"
#include "player/PlayerManager.h"
#include "platform/scene/ParticleSystem.h"
#include "session/SessionFixture.h"

namespace sessiontest {
namespace {

// Searches one client's engine for the player with the given actor number, so passing the
// watcher's client and the pilot's actor number gives the pilot's remote copy. Null means no such
// player exists there yet, which lets a caller poll.
PlayerManager* CopyOf(SessionTest::Client& c, int32_t actor) {
  for (PlayerManager* player : c.engine->FindObjectsOfType<PlayerManager>(true))
    if (player->actorNumber == actor) return player;
  return nullptr;
}

class JetpackFlamesTest : public SessionTest {};

TEST_F(JetpackFlamesTest, OtherClientsSeeTheEquippedJetpackBurn) {
  Client& pilot = AddClient("pilot");
  Client& watcher = AddClient("watcher");
  PublicRoom({&pilot, &watcher});
  PlayerManager* own = nullptr;
  PlayerManager* seen = nullptr;
  // Both lookups are repeated on every pass until each client has its copy. The controller is
  // awaited too, because the test equips through it.
  ASSERT_TRUE(RunUntil([&] {
    own = CopyOf(pilot, pilot.actor());
    seen = CopyOf(watcher, pilot.actor());
    return own && seen && own->playerController;
  }));
  auto* fx = seen->gameObject().GetComponentInChildren<JetpackFX>(true);
  ASSERT_NE(fx, nullptr);
  ASSERT_EQ(fx->fuelsFX.size(), 2u);
  ASSERT_TRUE(fx->mesh);
  EXPECT_FALSE(fx->mesh->activeSelf());

  // Only the pilot's own player is driven. The later checks read the watcher's copy, so they pass
  // only if the state crossed the session.
  own->playerController->Jetpack(true, 300);
  ASSERT_TRUE(RunUntil([&] { return fx->synced && fx->mesh->activeSelf(); }));
  for (auto& flame : fx->fuelsFX) {
    ASSERT_TRUE(flame);
    EXPECT_TRUE(flame->isPlaying());
  }

  own->playerController->Jetpack(false, 0);
  ASSERT_TRUE(RunUntil([&] { return !fx->synced && !fx->mesh->activeSelf(); }));
  for (auto& flame : fx->fuelsFX) EXPECT_FALSE(flame->isPlaying());
}

}  // namespace
}  // namespace sessiontest
