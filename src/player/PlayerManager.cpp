#include "player/PlayerManager.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"
#include "platform/scene/SkinnedMeshRenderer.h"

namespace Layers = platform::engine::Layers;

SANDBOX_COMPONENT(PlayerManager) {
  t.Field("behaviourToDisable", &PlayerManager::behaviourToDisable);
  t.Field("objectsToDisable", &PlayerManager::objectsToDisable);
  t.Field("worldCamera", &PlayerManager::worldCamera);
  t.Field("thirdCamera", &PlayerManager::thirdCamera);
  t.Field("capsuleCollider", &PlayerManager::capsuleCollider);
  t.Field("rigidbody", &PlayerManager::rigidbody);
}

void PlayerManager::Awake() {
  auto& net = network();
  if (IsMine()) {
    gameObject().SetLayer(Layers::LocalPlayer);
    ShowBody(false);  // a copy starts in first person
  } else {
    gameObject().SetLayer(Layers::NetworkPlayer);
    for (auto& behaviour : behaviourToDisable)
      if (behaviour) behaviour->SetEnabled(false);
    for (auto& object : objectsToDisable)
      if (object) object->SetActive(false);
    if (rigidbody) rigidbody->SetKinematic(true);
  }
  const auto* view = networkView();
  actorNumber = net.OfflineMode() || !view ? platform::net::kOfflineActor : view->OwnerActor();
}

void PlayerManager::ShowBody(bool shown) {
  for (auto* mesh : gameObject().GetComponentsInChildren<platform::scene::SkinnedMeshRenderer>(true))
    mesh->SetEnabled(shown);
}

void PlayerManager::UpdatePosition(platform::core::Vector3 position) { transform().SetPosition(position); }
