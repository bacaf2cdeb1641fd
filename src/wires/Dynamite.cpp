#include "wires/Dynamite.h"

#include <unordered_set>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "world/ITakeDamage.h"
#include "wires/WireDevices.h"

using platform::core::Variant;
using platform::core::VariantDict;
using platform::core::Vector3;
using platform::engine::GameObject;

SANDBOX_COMPONENT_BASE(Dynamite, WireComponent) {
  t.Field("radius", &Dynamite::radius).Positive();
  t.Field("damage", &Dynamite::damage).NonNegative();
  t.Field("force", &Dynamite::force).NonNegative();
  t.Field("destoyTime", &Dynamite::destoyTime).NonNegative();
  t.Field("layerMask", &Dynamite::layerMask);
  t.Field("visualObject", &Dynamite::visualObject);
}

void Dynamite::Awake() {
  WireComponent::Awake();
  destroy = wires::Setting<bool>(instantiationData, "Destroy", Variant(false));
  OnStartAction.Add([this](const VariantList*) { Explode(); });
}

namespace {
GameObject& Root(GameObject& object) { return object.transform().root().gameObject(); }
}  // namespace

void Dynamite::Explode() {
  if (destroy) {
    if (exploded) return;
    exploded = true;
  }
  ++explosions;
  Vector3 centre = transform().position();
  GameObject& self = Root(gameObject());
  std::unordered_set<const GameObject*> seen;
  platform::engine::LayerMask mask{static_cast<uint32_t>(layerMask)};
  for (platform::physics::Collider* collider : platform::physics::Physics::OverlapSphere(engine(), centre, radius, mask)) {
    GameObject& object = collider->gameObject();
    GameObject& root = Root(object);
    if (!seen.insert(&root).second) continue;
    ITakeDamage* target = object.GetComponent<ITakeDamage>();
    if (!target) target = root.GetComponent<ITakeDamage>();
    if (target) {
      float d = Vector3::Distance(centre, object.transform().position());
      target->TakeDamage(d <= kFullDamageDistance ? damage : damage / d);
    }
    if (&root == &self) continue;
    auto* body = object.GetComponent<platform::physics::Rigidbody>();
    if (!body) body = root.GetComponent<platform::physics::Rigidbody>();
    if (body) body->AddExplosionForce(force, centre, radius);
  }
  if (!destroy) return;
  if (visualObject) visualObject->SetActive(false);
  StartRoutine(GameExtensions::Timer(destoyTime, [this] { engine().Destroy(&gameObject()); }));
}

std::string Dynamite::GetInfo() { return InfoWith({std::string("Destroy: ") + wires::BoolText(destroy)}); }

VariantDict Dynamite::GetInstantiationData() {
  VariantDict data = WireComponent::GetInstantiationData();
  data.Set("Destroy", Variant(destroy));
  return data;
}
