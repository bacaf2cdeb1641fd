/*
 * Turns a rising input into a blast at the device's position. Awake hooks Explode to the start
 * event; Explode shows the particles, fills a world::Blast from the fields and hands it to
 * world::Explode. In destroy mode a flag lets this run once, and a timer then removes the whole
 * game object.
 */
#include "wires/Dynamite.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "world/Explosion.h"
#include "world/ParticleManager.h"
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

void Dynamite::Explode() {
  // Without destroy the flag is never set, so every later start explodes again. With it, a second
  // start during the wait before removal does nothing.
  if (destroy) {
    if (exploded) return;
    exploded = true;
  }
  ++explosions;
  Vector3 centre = transform().position();
  if (auto* effects = ParticleManager::Instance(engine())) effects->InstantiateExplodeParticle(centre);
  world::Blast blast;
  blast.centre = centre;
  blast.radius = radius;
  blast.damage = damage;
  blast.force = force;
  // The default -1 becomes 0xFFFFFFFF, all 32 layer bits set.
  blast.layerMask = static_cast<uint32_t>(layerMask);
  blast.self = &transform().root().gameObject();
  blast.skipSelf = false;
  // Every client pushes its copies; the owner alone deals the damage (a copy
  // of a player or a vehicle passes damage on to its owner).
  blast.dealDamage = !networkView() || IsMine();
  world::Explode(engine(), blast);
  if (!destroy) return;
  if (visualObject) visualObject->SetActive(false);
  // The object outlives its hidden charge by destoyTime, because the routine that destroys it runs
  // on this component.
  StartRoutine(GameExtensions::Timer(destoyTime, [this] { engine().Destroy(&gameObject()); }));
}

std::string Dynamite::GetInfo() { return InfoWith({std::string("Destroy: ") + wires::BoolText(destroy)}); }

VariantDict Dynamite::GetInstantiationData() {
  VariantDict data = WireComponent::GetInstantiationData();
  data.Set("Destroy", Variant(destroy));
  return data;
}
