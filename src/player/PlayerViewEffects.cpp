#include "player/PlayerViewEffects.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Layers.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Audio.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SkinnedMeshRenderer.h"
#include "player/AdditionalCameras.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerManager.h"
#include "world/Providers.h"

namespace player {

using platform::core::Vector3;
using platform::engine::Transform;

namespace {

void SetCameraOn(Transform& camera, bool on) {
  if (auto* c = camera.gameObject().GetComponent<platform::scene::Camera>()) c->SetEnabled(on);
  if (auto* l = camera.gameObject().GetComponent<platform::scene::AudioListener>()) l->SetEnabled(on);
}

void FreeLook(PlayerManager& player, bool on, Transform* target, std::string_view uiState) {
  if (auto* cameras = world::Provider<AdditionalCameras>(player.engine()))
    cameras->ActivateAdditionalCamera("FreeLook", on, target, nullptr, uiState);
}

// The skin's root bone (its hips), or the player root without a skin.
Transform* Hips(PlayerManager& player) {
  auto* skin = player.gameObject().GetComponentInChildren<platform::scene::SkinnedMeshRenderer>(true);
  if (skin && skin->rootBone) return skin->rootBone.get();
  return &player.transform();
}

}  // namespace

void PlayerViewEffects::Attach(PlayerManager& player) {
  PlayerEventHandler* events = player.playerEvent.get();
  if (!events) return;
  platform::engine::Ref<PlayerManager> ref(&player);
  events->PlayerView.AddChangeListener([ref, events] {
    if (ref) Apply(*ref, events->PlayerView.Get());
  });
}

void PlayerViewEffects::Apply(PlayerManager& player, ::PlayerView view) {
  Transform* world = player.worldCamera.get();
  Transform* third = player.thirdCamera.get();
  Transform* look = player.lookPoint.get();
  switch (view) {
    case ::PlayerView::FirstPerson:
      if (world) {
        world->SetLocalPosition(kFirstPersonCamera);
        world->gameObject().SetActive(true);
        SetCameraOn(*world, true);
      }
      if (look) look->SetLocalPosition(kFirstPersonLookPoint);
      if (third) third->gameObject().SetActive(false);
      FreeLook(player, false, nullptr, "");
      player.ShowBody(false);
      break;
    case ::PlayerView::ThirdPerson:
      if (world) {
        world->SetLocalPosition(kThirdPersonCamera);
        world->gameObject().SetActive(true);  // aiming still uses it
        SetCameraOn(*world, false);
      }
      if (look) look->SetLocalPosition(kThirdPersonLookPoint);
      if (third) third->gameObject().SetActive(true);
      player.ShowBody(true);
      break;
    case ::PlayerView::Ragdoll:
      if (world) world->gameObject().SetActive(false);
      if (third) third->gameObject().SetActive(false);
      player.ShowBody(true);
      FreeLook(player, true, Hips(player), "Ragdoll");
      break;
    case ::PlayerView::Vehicle:
      if (world) world->gameObject().SetActive(false);
      if (third) third->gameObject().SetActive(false);
      player.ShowBody(true);
      break;
  }
}

std::vector<RagdollComponent> PlayerViewEffects::BuildRagdoll(PlayerManager& player) {
  std::vector<RagdollComponent> parts;
  // The bones lie inside each other (there are no joints to hold them apart):
  // ragdoll bones pass through ragdoll bones.
  platform::physics::Physics::IgnoreLayerCollision(player.engine(), platform::engine::Layers::PlayerSkin,
                                                   platform::engine::Layers::PlayerSkin);
  auto* skin = player.gameObject().GetComponentInChildren<platform::scene::SkinnedMeshRenderer>(true);
  if (!skin) return parts;
  for (auto* body : skin->gameObject().GetComponentsInChildren<platform::physics::Rigidbody>(true))
    if (body != player.rigidbody.get()) parts.emplace_back(*body);
  return parts;
}

void PlayerViewEffects::SetRagdoll(PlayerManager& player, std::vector<RagdollComponent>& parts, bool on,
                                   Vector3 velocity) {
  const bool owner = player.IsMine();
  for (auto& part : parts) {
    if (part.collider) part.collider->SetTrigger(!on);
    if (part.rigidbody) {
      part.rigidbody->SetKinematic(!on);
      if (on) part.rigidbody->SetVelocity(velocity);
    }
  }
  if (owner) {
    if (player.rigidbody) player.rigidbody->SetKinematic(on);
    // The owner sees its own body only as a ragdoll (and in the other views that show it).
    if (on) player.ShowBody(true);
    else if (player.playerEvent && player.playerEvent->PlayerView.Get() == ::PlayerView::FirstPerson)
      player.ShowBody(false);
  }
}

}  // namespace player
