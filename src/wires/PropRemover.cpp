/*
 * Casts a ray on a rising input and asks the session to remove the prop it hits. Awake reads the
 * range, OnStart does the cast, and ShowVisualDebug draws a bar of the same length.
 */
#include "wires/PropRemover.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/physics/PhysicsWorld.h"
#include "world/Providers.h"
#include "wires/RangeMarker.h"
#include "wires/WireDevices.h"

using platform::core::Variant;
using platform::core::VariantDict;

SANDBOX_COMPONENT_BASE(PropRemover, WireComponent) { t.Field("rayPoint", &PropRemover::rayPoint); }

void PropRemover::Awake() {
  WireComponent::Awake();
  distance = wires::Setting<float>(instantiationData, "Distance", Variant(1.f));
  OnStartAction.Add(this, &PropRemover::OnStart);
}

void PropRemover::OnStart(const VariantList*) {
  // One client acts for the device, so a start seen by several clients makes one removal request.
  if (!IsMine()) return;
  const platform::engine::Transform& origin = rayPoint ? *rayPoint : transform();
  platform::physics::RaycastHit hit;
  // A miss ends here, as does a hit on an object whose own components include no Prop.
  if (!platform::physics::Physics::Raycast(engine(), origin.position(), origin.forward(), hit, distance)) return;
  platform::engine::Transform* hitObject = hit.transform.get();
  Prop* prop = hitObject ? hitObject->gameObject().GetComponent<Prop>() : nullptr;
  if (!prop) return;
  // The prop is named to the session by its view id; without a session nothing is removed.
  if (world::Spawner* session = world::Provider<world::Spawner>(engine())) session->RemoveObject(prop->ViewId());
}

void PropRemover::ShowVisualDebug(bool value) { wires::ShowRangeBar(visualDebug.get(), value, distance); }

std::string PropRemover::GetInfo() { return InfoWith({"Distance: " + wires::FloatText(distance)}); }

VariantDict PropRemover::GetInstantiationData() {
  VariantDict data = WireComponent::GetInstantiationData();
  data.Set("Distance", Variant(distance));
  return data;
}
