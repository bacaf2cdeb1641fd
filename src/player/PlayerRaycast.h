// PlayerRaycast: keeps PlayerEventHandler::RaycastData on what the centre of
// the local player's view points at (within rayLength), tells the
// interactable object there when the view comes onto it, stays and leaves,
// and passes it the "Interact" button. Only the local player's copy runs it.
#pragma once

#include "platform/engine/Object.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneTypes.h"
#include "player/PlayerBehaviour.h"
#include "player/RaycastData.h"

class PlayerRaycast : public PlayerBehaviour {
 public:
  float rayLength = 1.5f;  // m
  platform::scene::CullingMask layerMask;
  platform::engine::Ref<platform::scene::Camera> worldCamera;

  void Start() override;
  void Update() override;
  void LateUpdate() override;

 private:
  // The interactable object of `data`, when it is still there.
  static ::InteractableObject* Target(const RaycastDataPtr& data);
};
