/*
 * Answers ownership through whichever inventory provider is registered, asking by pack id or by
 * the object's own name.
 */
#include "world/StoreProp.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "world/Providers.h"

SANDBOX_COMPONENT(StoreProp) {
  t.Field("PackItem", &StoreProp::PackItem);
  t.Field("PackID", &StoreProp::PackID);
}

bool StoreProp::IsInInvetory() {
  world::Inventory* inventory = world::Provider<world::Inventory>(engine());
  if (!inventory) return false;
  if (PackItem) return inventory->InInventory(PackID);
  std::string name = gameObject().name();
  constexpr std::string_view kClone = "(Clone)";
  // An instance named "Crate(Clone)" is looked up as "Crate"; one mark is cut, at the end only.
  if (name.ends_with(kClone)) name.resize(name.size() - kClone.size());
  return inventory->InInventory(name);
}
