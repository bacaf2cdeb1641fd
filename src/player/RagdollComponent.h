// RagdollComponent: one bone of the ragdoll, its rigid body and the collider
// on the same object. While the player lives the bones are kinematic
// triggers (hit boxes that the animation moves); on death they fall free.
#pragma once

#include "platform/engine/Object.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"

struct RagdollComponent {
  platform::engine::Ref<platform::physics::Rigidbody> rigidbody;
  platform::engine::Ref<platform::physics::Collider> collider;

  explicit RagdollComponent(platform::physics::Rigidbody& body)
      : rigidbody(&body), collider(body.GetComponent<platform::physics::Collider>()) {}
};
