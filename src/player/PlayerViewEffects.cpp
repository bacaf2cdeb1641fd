/*
 * Switches the player's two cameras, the look point and the free-look camera to suit a view. The
 * world camera's object and its Camera component are switched separately: PlayerRaycast needs only
 * the object active, so aiming goes on in third person while that camera draws nothing, and stops
 * in the ragdoll and vehicle views. A missing camera or look point is skipped.
 */
#include "player/PlayerViewEffects.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/scene/Audio.h"
#include "platform/scene/Camera.h"
#include "player/AdditionalCameras.h"
#include "player/PlayerManager.h"
#include "world/Providers.h"

namespace player {

using platform::engine::Transform;

namespace {

void SetCameraOn(Transform& camera, bool on) {
  // Camera and listener switch together while the object itself stays active, so a camera that
  // does not draw does not listen either.
  if (auto* c = camera.gameObject().GetComponent<platform::scene::Camera>()) c->SetEnabled(on);
  if (auto* l = camera.gameObject().GetComponent<platform::scene::AudioListener>()) l->SetEnabled(on);
}

void FreeLook(PlayerManager& player, bool on, Transform* target, std::string_view uiState) {
  if (auto* cameras = world::Provider<AdditionalCameras>(player.engine()))
    cameras->ActivateAdditionalCamera("FreeLook", on, target, nullptr, uiState);
}

}  // namespace

void PlayerViewEffects::Apply(PlayerManager& player, ::PlayerView view, Transform* hips) {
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
      // Ends the free look that the ragdoll view starts.
      FreeLook(player, false, nullptr, "");
      break;
    case ::PlayerView::ThirdPerson:
      if (world) {
        world->SetLocalPosition(kThirdPersonCamera);
        world->gameObject().SetActive(true);  // aiming still uses it
        SetCameraOn(*world, false);
      }
      // With the look point placed relative to the world camera, the sideways offsets cancel: 0.57
      // - 0.57 = 0, so it stays centred on the player as in first person.
      if (look) look->SetLocalPosition(kThirdPersonLookPoint);
      if (third) third->gameObject().SetActive(true);
      break;
    case ::PlayerView::Ragdoll:
      if (world) world->gameObject().SetActive(false);
      if (third) third->gameObject().SetActive(false);
      FreeLook(player, true, hips, "Ragdoll");
      break;
    case ::PlayerView::Vehicle:
      if (world) world->gameObject().SetActive(false);
      if (third) third->gameObject().SetActive(false);
      break;
  }
}

}  // namespace player
