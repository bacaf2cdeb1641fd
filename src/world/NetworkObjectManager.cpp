/*
 * Keeps props under their view ids and takes them out in a fixed order: listeners first, then the
 * concerned props, and the entry last, so that handlers can still look the prop up by its id. An
 * id stays with the first prop that took it. Wire components sit in a map of their own, so adding
 * or removing one leaves the prop entry alone.
 */
#include "world/NetworkObjectManager.h"

#include <algorithm>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "world/Prop.h"

using platform::engine::Ref;

SANDBOX_COMPONENT(NetworkObjectManager) {}

NetworkObjectManager::NetworkObjectManager() { OnPropRemove.Add([](int32_t) {}); }

// --- props -----------------------------------------------------------------------------

bool NetworkObjectManager::AddProp(Prop& prop) {
  int32_t id = prop.ViewId();
  if (id == 0) {
    engine().log().Warning("prop \"{}\" has no network view id; it is not registered", prop.gameObject().name());
    return false;
  }
  if (props_.Add(id, Ref<Prop>(&prop))) return true;
  // Add failed, so an entry exists and held is not null. Registering the same prop again counts as
  // success; an entry whose prop was destroyed still occupies its id until it is removed.
  const Ref<Prop>* held = props_.Find(id);
  if (held->get() == &prop) return true;
  engine().log().Error("view id {} of prop \"{}\" is already registered for \"{}\"", id, prop.gameObject().name(),
                       *held ? (*held)->gameObject().name() : std::string("a destroyed prop"));
  return false;
}

void NetworkObjectManager::RemoveProp(Prop& prop) {
  int32_t id = prop.ViewId();
  const Ref<Prop>* held = props_.Find(id);
  // A prop that AddProp refused shares its id with the registered one; without this test its
  // removal would announce and erase the other prop. An entry whose prop is gone may be cleared by
  // whoever carries the id.
  if (!held || (held->get() != &prop && *held)) return;
  OnPropRemove.Invoke(id);
  // Then the props that hear only of the props that concern them, each once.
  std::vector<Ref<Prop>> concerned;
  prop.PropsConcerned(concerned);
  for (size_t i = 0; i < concerned.size(); ++i) {
    // Read through the Ref at each step, since an earlier OnPropRemove may have destroyed a prop
    // further down the list; that one then reads as null.
    Prop* other = concerned[i].get();
    if (!other || !other->HearsPropRemovals() || other->HearsEveryPropRemoval()) continue;
    auto seen = [other](const Ref<Prop>& earlier) { return earlier.get() == other; };
    // For a list A, B, A the third entry finds A before it and is skipped, so A is told once.
    if (std::any_of(concerned.begin(), concerned.begin() + static_cast<std::ptrdiff_t>(i), seen)) continue;
    other->OnPropRemove(id);
  }
  // Erased by id rather than through held, which a handler could have invalidated by changing the
  // map.
  props_.Erase(id);
}

Prop* NetworkObjectManager::GetProp(int32_t id) const {
  const Ref<Prop>* held = props_.Find(id);
  return held ? held->get() : nullptr;
}

Prop* NetworkObjectManager::GetProp(float uniqueId) const {
  for (const auto& [id, prop] : props_)
    if (prop && prop->UniqueId() == uniqueId) return prop.get();
  return nullptr;
}

// --- wire components ---------------------------------------------------------------------

bool NetworkObjectManager::AddWire(Prop& component) {
  // A taken id shows only in the result; unlike AddProp, nothing is logged.
  return EntriesOf<world::WireKind>().Add(component.ViewId(), Ref<Prop>(&component));
}

void NetworkObjectManager::RemoveWire(Prop& component) { Remove<world::WireKind>(component.ViewId(), component); }

// --- players -------------------------------------------------------------------------------

void NetworkObjectManager::ReportDuplicatePlayer(int32_t id) {
  engine().log().Warning("a player root is already registered under actor {}", id);
}
