/*
 * Casts a ray from the centre of the world camera's view each frame, publishes the hit through
 * PlayerEventHandler::RaycastData and turns changes of target into start, update and end calls.
 * The published value doubles as the memory of the last frame's target, so Update reads it before
 * replacing it. LateUpdate then gives the "Interact" button to the target that Update left there.
 */
#include "player/PlayerRaycast.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/SceneFields.h"
#include "platform/physics/PhysicsWorld.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerManager.h"

SANDBOX_COMPONENT(PlayerRaycast) {
  t.Field("rayLength", &PlayerRaycast::rayLength).NonNegative();
  t.Field("layerMask", &PlayerRaycast::layerMask);
}

RaycastData::RaycastData(const platform::physics::RaycastHit& hit) : HitInfo(hit) {
  platform::engine::Transform* at = hit.transform ? hit.transform.get() : nullptr;
  // The scene object comes from the collider that was hit but the interactable from
  // hit.transform's object, and the two may differ.
  if (hit.collider) SceneObject = &hit.collider->gameObject();
  if (at) InteractableObject = at->gameObject().GetComponent<::InteractableObject>();
  // Kept by handle, so that a call never reaches an object destroyed since.
  interactableOwner.Reset(dynamic_cast<platform::engine::Component*>(InteractableObject));
  ObjectIsInteractable = InteractableObject != nullptr;
}

::InteractableObject* PlayerRaycast::Target(const RaycastDataPtr& data) {
  if (!data || !data->ObjectIsInteractable) return nullptr;
  return data->interactableOwner ? data->InteractableObject : nullptr;
}

void PlayerRaycast::Start() {
  ::PlayerManager* player = PlayerManager();
  if (player && player->worldCamera) worldCamera.Reset(player->worldCamera->gameObject().GetComponent<platform::scene::Camera>());
}

void PlayerRaycast::Update() {
  ::PlayerEventHandler* events = PlayerEvent();
  if (!events || !worldCamera || !IsMine()) return;
  RaycastDataPtr previous = events->RaycastData.Get();
  platform::physics::RaycastHit hit;
  platform::scene::Ray view = worldCamera->ViewportPointToRay({0.5f, 0.5f, 0});
  platform::physics::Ray ray{view.origin, view.direction};
  // An inactive camera object counts as no hit, so entering the ragdoll or vehicle view ends the
  // current target through the branch below.
  bool found = worldCamera->gameObject().activeInHierarchy() &&
               platform::physics::Physics::World(engine()).Raycast(ray, hit, rayLength, layerMask,
                                                                   platform::physics::QueryTriggerInteraction::Ignore);
  if (found) {
    auto data = std::make_shared<RaycastData>(hit);
    events->RaycastData.Set(data);  // a new object every frame: listeners hear every frame
    // Every object the view comes onto hears start, then updates, then end.
    ::InteractableObject* now = Target(data);
    ::InteractableObject* was = Target(previous);
    // End goes out before start, and both after the Set above, so RaycastData already holds the
    // new hit during these calls.
    if (was && was != now) was->OnRaycastEnd();
    if (now && now != was) now->OnRaycastStart();
    else if (now) now->OnRaycastUpdate();
  } else {
    if (::InteractableObject* was = Target(previous)) was->OnRaycastEnd();
    // Published once when the view goes empty; later empty frames find previous null and stay
    // silent.
    if (previous) events->RaycastData.Set(nullptr);
  }
}

void PlayerRaycast::LateUpdate() {
  ::PlayerEventHandler* events = PlayerEvent();
  if (!events || !IsMine()) return;
  auto& input = engine().input();
  ::InteractableObject* target = Target(events->RaycastData.Get());
  if (!target) return;
  if (input.GetButtonDown("Interact")) target->OnInteractStart();
  if (input.GetButtonUp("Interact")) target->OnInteractEnd();
}
