/*
 * Turns physics contacts with a box into a wire signal. An enter by a rigid body switches it on,
 * on the owner only. Stay reports record what was seen and when, and both ways of switching off
 * read that record: the delayed check after an exit, and the timeout in Update.
 */
#include "wires/Trigger.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/physics/Collider.h"
#include "wires/WireDevices.h"

using platform::core::Variant;
using platform::core::VariantDict;
using platform::core::Vector3;

SANDBOX_COMPONENT_BASE(Trigger, WireComponent) {}

void Trigger::Awake() {
  WireComponent::Awake();
  size = wires::Setting<float>(instantiationData, "Size", Variant(1.f));
  boxCollider.Reset(GetComponent<platform::physics::BoxCollider>());
  if (boxCollider && size > 0) {
    boxCollider->SetSize(Vector3(size, size, size));
    Vector3 centre = boxCollider->center();
    // A centre at half the size puts the bottom face at local height 0: size 2 gives centre 1 and
    // a box from 0 to 2.
    boxCollider->SetCenter(Vector3(centre.x, size * 0.5f, centre.z));
  }
}

void Trigger::OnTriggerEnter(platform::physics::Collider& other) {
  if (!IsMine()) return;
  if (other.attachedRigidbody() && !Signal()) Signal(true);
}

void Trigger::OnTriggerStay(platform::physics::Collider& other) {
  rigidbodyInTrigger = other.attachedRigidbody() != nullptr;
  lastStayTime = engine().time().time;
}

void Trigger::OnTriggerExit(platform::physics::Collider& other) {
  // checkProcessing keeps one check waiting at a time; further exits during the delay share it.
  if (!IsMine() || !other.attachedRigidbody() || checkProcessing) return;
  checkProcessing = true;
  StartRoutine(GameExtensions::Timer(kLeaveCheckDelay, [this] {
    if (!rigidbodyInTrigger && Signal()) Signal(false);
    checkProcessing = false;
  }));
}

void Trigger::Update() {
  // With the last stay at 5 s, the first update from 5.11 s on switches off.
  if (Signal() && engine().time().time - lastStayTime >= kStayTimeout) {
    rigidbodyInTrigger = false;
    Signal(false);
  }
}

void Trigger::ShowVisualDebug(bool value) {
  if (!visualDebug) return;
  visualDebug->SetActive(value);
  if (!value) return;
  auto& marker = visualDebug->transform();
  marker.SetLocalScale(Vector3(size, size, size));
  Vector3 at = marker.localPosition();
  marker.SetLocalPosition(Vector3(at.x, size * 0.5f, at.z));
}

std::string Trigger::GetInfo() { return InfoWith({SignalLine(), "Size: " + wires::FloatText(size)}); }

VariantDict Trigger::GetInstantiationData() {
  VariantDict data = WireComponent::GetInstantiationData();
  data.Set("Size", Variant(size));
  return data;
}
