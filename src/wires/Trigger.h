// Trigger: a box volume on the device's base that switches on when a rigid
// body enters (decided on the owner) and off when bodies leave or vanish.
// Setting "Size" (float, 1): the box is size on each side, standing on the base.
#pragma once

#include "platform/engine/Object.h"
#include "platform/physics/BoxCollider.h"
#include "wires/WireComponent.h"

class Trigger : public WireComponent {
 public:
  float size = 1;  // m
  platform::engine::Ref<platform::physics::BoxCollider> boxCollider;
  bool checkProcessing = false;
  bool rigidbodyInTrigger = false;
  float lastStayTime = 0;  // s of game time

  void ShowVisualDebug(bool value) override;
  std::string GetInfo() override;
  VariantDict GetInstantiationData() override;

  void Awake() override;
  void Update() override;
  void OnTriggerEnter(platform::physics::Collider& other) override;
  void OnTriggerStay(platform::physics::Collider& other) override;
  void OnTriggerExit(platform::physics::Collider& other) override;

  // Seconds after a body left before the trigger checks it is empty.
  static constexpr float kLeaveCheckDelay = 0.1f;
  // Seconds without a stay report after which the trigger is empty.
  static constexpr float kStayTimeout = 0.11f;
};
