// RaycastData: what the centre of the local player's view points at, made
// from one ray hit. It is held by shared pointer in
// PlayerEventHandler::RaycastData; identity is its equality, so each new hit
// tells the listeners even when it is the same object.
#pragma once

#include <memory>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/physics/PhysicsTypes.h"
#include "player/InteractableObject.h"

class RaycastData {
 public:
  explicit RaycastData(const platform::physics::RaycastHit& hit);

  // True exactly when InteractableObject is present.
  bool ObjectIsInteractable = false;
  // The scene object of the hit collider (null when the hit has none).
  platform::engine::GameObject* SceneObject = nullptr;
  // Found on the hit transform, or null. Valid during the frame of the hit.
  ::InteractableObject* InteractableObject = nullptr;
  platform::physics::RaycastHit HitInfo;
  // The component that is InteractableObject, held by handle (null once destroyed).
  platform::engine::Ref<platform::engine::Component> interactableOwner;
};

using RaycastDataPtr = std::shared_ptr<RaycastData>;
