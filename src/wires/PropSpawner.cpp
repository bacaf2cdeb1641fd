/*
 * Spawns a named prop in front of the device when its input rises. Awake reads the settings and
 * checks the name against the templates once; OnStart relies on that result, then looks at store
 * ownership and the session at each start before it asks for the spawn. The settings are written
 * back under the keys Awake reads.
 */
#include "wires/PropSpawner.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "world/Providers.h"
#include "world/StoreProp.h"
#include "world/TemplateNames.h"
#include "wires/RangeMarker.h"
#include "wires/WireDevices.h"

using platform::core::Variant;
using platform::core::VariantDict;

SANDBOX_COMPONENT_BASE(PropSpawner, WireComponent) { t.Field("centerPoint", &PropSpawner::centerPoint); }

void PropSpawner::Awake() {
  WireComponent::Awake();
  propName = wires::Setting<std::string>(instantiationData, "Prop name");
  kinematic = wires::Setting<bool>(instantiationData, "Kinematic", Variant(false));
  distance = wires::Setting<float>(instantiationData, "Distance", Variant(1.f));
  // Stays false for a name that resolves to nothing, a template that fails to load, one without a
  // Prop, and one that carries a WireComponent.
  objectIsCorrect = false;
  const std::string& templateName = world::TemplateNames::Of(engine()).Resolve(propName);
  if (!templateName.empty())
    if (platform::engine::GameObject* prototype = engine().resources().LoadTemplate(templateName))
      objectIsCorrect = prototype->GetComponent<Prop>() && !prototype->GetComponent<WireComponent>();
  OnStartAction.Add(this, &PropSpawner::OnStart);
}

void PropSpawner::OnStart(const VariantList*) {
  // Other clients stop here, so one start does not spawn a prop per client.
  if (!IsMine() || !objectIsCorrect) return;
  // A store-only prop comes out only for a player who owns it.
  if (platform::engine::GameObject* prototype =
          engine().resources().LoadTemplate(world::TemplateNames::Of(engine()).Resolve(propName)))
    if (auto* store = prototype->GetComponent<StoreProp>(); store && !store->IsInInvetory()) {
      // Ownership is asked at each start, not in Awake, so a change in the inventory counts from
      // the next start on.
      engine().log().Warning("prop spawner \"{}\": \"{}\" is sold in the store and not owned here", gameObject().name(),
                             propName);
      return;
    }
  world::Spawner* session = world::Provider<world::Spawner>(engine());
  if (!session) {
    engine().log().Warning("prop spawner \"{}\": no game session to spawn \"{}\" through", gameObject().name(),
                           propName);
    return;
  }
  const platform::engine::Transform& origin = centerPoint ? *centerPoint : transform();
  // The offset follows the origin's facing: at (0, 1, 0) facing along z with distance 2, the prop
  // appears at (0, 1, 2) with the origin's rotation.
  session->SpawnObject(propName, origin.position() + origin.forward() * distance, origin.rotation(), kinematic,
                       std::nullopt);
}

void PropSpawner::ShowVisualDebug(bool value) { wires::ShowRangeBar(visualDebug.get(), value, distance); }

std::string PropSpawner::GetInfo() {
  // Shows the result of the name check too, so a player can see why a mistyped name spawns
  // nothing.
  return InfoWith({"Prop name: " + propName, std::string("Kinematic: ") + wires::BoolText(kinematic),
                   "Distance: " + wires::FloatText(distance),
                   std::string("ObjectIsCorrect: ") + wires::BoolText(objectIsCorrect)});
}

// objectIsCorrect is left out, since Awake works it out again from the name.
VariantDict PropSpawner::GetInstantiationData() {
  VariantDict data = WireComponent::GetInstantiationData();
  data.Set("Prop name", Variant(propName));
  data.Set("Kinematic", Variant(kinematic));
  data.Set("Distance", Variant(distance));
  return data;
}
