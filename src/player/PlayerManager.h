// PlayerManager: the root of a networked player object (the "NetPlayer"
// template), on every client's copy.
//
// For now it tells the local player's copy from the others' (layers, the
// behaviours and objects switched off on other clients' copies, their body
// made kinematic) and knows its owner's actor number; registration, views,
// death, respawn, seats and emotions come with the player's own work.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/Rigidbody.h"

class PlayerManager : public platform::net::NetworkBehaviour {
 public:
  bool Death = false;
  std::vector<platform::engine::Ref<platform::engine::Component>> behaviourToDisable;
  std::vector<platform::engine::Ref<platform::engine::GameObject>> objectsToDisable;
  // The first-person camera, also the origin of aim rays.
  platform::engine::Ref<platform::engine::Transform> worldCamera;
  platform::engine::Ref<platform::engine::Transform> thirdCamera;
  platform::engine::Ref<platform::physics::CapsuleCollider> capsuleCollider;
  platform::engine::Ref<platform::physics::Rigidbody> rigidbody;
  // The owner's actor number, -1 offline.
  int32_t actorNumber = -1;

  void Awake() override;
  // Sets the root's position (respawn, leaving a seat).
  void UpdatePosition(platform::core::Vector3 position);
  // Shows or hides this copy's body meshes. The owner plays in first person,
  // where its own body is hidden (the camera sits inside it); other copies
  // and the third-person view show it.
  void ShowBody(bool shown);
};
