/*
 * Drives one client's player through its weapon bar, camera, key input and body, then runs frames
 * so that the game reacts. Aim turns the camera from where it is now, so it belongs after Place.
 */
#include "weapons/WeaponsFixture.h"

#include "platform/net/NetworkView.h"
#include "platform/physics/BoxCollider.h"

namespace weaponstest {

::PlayerManager* WeaponsTest::CopyOf(Client& viewer, Client& owner) {
  for (auto* p : viewer.engine->FindObjectsOfType<::PlayerManager>())
    if (p->networkView() && p->networkView()->OwnerActor() == owner.actor()) return p;
  return nullptr;
}

// A failed ASSERT leaves only this function, so the calling test still goes on.
void WeaponsTest::Select(Client& c, const std::string& name) {
  ASSERT_NE(Bar(c), nullptr);
  Bar(c)->AddWeapon(name, true);
  Frames(1);
  ASSERT_NE(InHand(c), nullptr);
  ASSERT_EQ(InHand(c)->gameObject().name(), name);
}

void WeaponsTest::Aim(Client& c, Vector3 target) {
  auto& camera = *Player(c)->worldCamera;
  camera.SetRotation(Quaternion::LookRotation(target - camera.position()));
}

void WeaponsTest::PressReload(Client& c) {
  c.engine->input().KeyDown(platform::engine::KeyCode::R);
  // A frame has to run between key down and key up, or none would see the key held.
  Frames(1);
  c.engine->input().KeyUp(platform::engine::KeyCode::R);
}

void WeaponsTest::Place(Client& c, Vector3 position, int frames) {
  Player(c)->UpdatePosition(position);
  // Clears the speed from before the move, so it doesn't carry the player off the new spot.
  if (auto* body = Player(c)->rigidbody.get()) body->SetVelocity(Vector3::zero());
  Frames(frames);
}

// The box centre is local to its part, hence TransformPoint; with no box of that name, the
// player's own position is returned.
Vector3 WeaponsTest::PartCentre(::PlayerManager& player, const std::string& part) {
  for (auto* box : player.gameObject().GetComponentsInChildren<platform::physics::BoxCollider>(true))
    if (box->gameObject().name() == part) return box->transform().TransformPoint(box->center());
  return player.transform().position();
}

// Needs a live player with a weapon manager, and waits for both flags to clear.
bool WeaponsTest::FinishReload(Client& c) {
  return RunUntil([&] { return !Weapons(c)->reload && !Weapons(c)->needReload; }, 200);
}

}  // namespace weaponstest
