#include "world/NetworkObjectManager.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "foundation/Singletons.h"
#include "player/PlayerManager.h"
#include "world/Prop.h"

using platform::engine::Ref;

SANDBOX_COMPONENT(NetworkObjectManager) {}

NetworkObjectManager::NetworkObjectManager() { OnPropRemove.Add([](int32_t) {}); }

NetworkObjectManager* NetworkObjectManager::Instance(platform::engine::Engine& engine) {
  return FindSingleton<NetworkObjectManager>(engine);
}

void NetworkObjectManager::Awake() { engine().Service<SingletonCache<NetworkObjectManager>>().instance.Reset(this); }

// --- props -----------------------------------------------------------------------------

bool NetworkObjectManager::AddProp(Prop& prop) {
  int32_t id = prop.ViewId();
  if (id == 0) {
    engine().log().Warning("prop \"{}\" has no network view id; it is not registered", prop.gameObject().name());
    return false;
  }
  if (props_.Add(id, Ref<Prop>(&prop))) return true;
  const Ref<Prop>* held = props_.Find(id);
  if (held->get() == &prop) return true;
  engine().log().Error("view id {} of prop \"{}\" is already registered for \"{}\"", id, prop.gameObject().name(),
                       *held ? (*held)->gameObject().name() : std::string("a destroyed prop"));
  return false;
}

void NetworkObjectManager::RemoveProp(Prop& prop) {
  int32_t id = prop.ViewId();
  const Ref<Prop>* held = props_.Find(id);
  if (!held || (held->get() != &prop && *held)) return;
  OnPropRemove.Invoke(id);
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
  return wireComponets_.Add(component.ViewId(), Ref<Prop>(&component));
}

void NetworkObjectManager::RemoveWire(Prop& component) {
  const Ref<Prop>* held = wireComponets_.Find(component.ViewId());
  if (held && (held->get() == &component || !*held)) wireComponets_.Erase(component.ViewId());
}

Prop* NetworkObjectManager::FindWire(int32_t id) const {
  const Ref<Prop>* held = wireComponets_.Find(id);
  return held ? held->get() : nullptr;
}

// --- players -------------------------------------------------------------------------------

void NetworkObjectManager::AddPlayer(int32_t id, PlayerManager& player) {
  if (!players_.Add(id, Ref<PlayerManager>(&player)))
    engine().log().Warning("a player root is already registered under actor {}", id);
}

void NetworkObjectManager::RemovePlayer(int32_t id) { players_.Erase(id); }

PlayerManager* NetworkObjectManager::GetPlayer(int32_t id) const {
  const Ref<PlayerManager>* held = players_.Find(id);
  return held ? held->get() : nullptr;
}
