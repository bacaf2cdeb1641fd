// NetworkObjectManager: the registry of one game scene. It maps view ids to
// props and to wire components, and actor numbers to player roots, and raises
// OnPropRemove before a prop leaves. The game places one in every game scene,
// so it exists before the first prop of the scene is created.
//
// Maps are walked in insertion order (the order objects registered).
//
// Contents: InsertionOrderedMap | NetworkObjectManager
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

#include "platform/core/Event.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"

class Prop;
class PlayerManager;
class WireComponent;

// A map that iterates in the order its keys were added; adding, finding and
// erasing cost constant time.
template <class K, class V>
class InsertionOrderedMap {
 public:
  using Entry = std::pair<K, V>;

  // False (nothing changed) when the key is already there.
  bool Add(const K& key, V value) {
    if (index_.count(key)) return false;
    entries_.emplace_back(key, std::move(value));
    index_.emplace(key, std::prev(entries_.end()));
    return true;
  }
  bool Erase(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    entries_.erase(it->second);
    index_.erase(it);
    return true;
  }
  const V* Find(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  typename std::list<Entry>::const_iterator begin() const { return entries_.begin(); }
  typename std::list<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::list<Entry> entries_;
  std::unordered_map<K, typename std::list<Entry>::iterator> index_;
};

class NetworkObjectManager : public platform::engine::Component {
 public:
  using PropMap = InsertionOrderedMap<int32_t, platform::engine::Ref<Prop>>;
  using PlayerMap = InsertionOrderedMap<int32_t, platform::engine::Ref<PlayerManager>>;

  // The registry of the engine's scene: the one last created, or else the
  // first found in the scene; null when there is none.
  static NetworkObjectManager* Instance(platform::engine::Engine& engine);

  NetworkObjectManager();

  // Raised with a prop's view id before the prop leaves the registry.
  platform::core::Event<int32_t> OnPropRemove;

  // --- props ---------------------------------------------------------------------
  // Under the prop's view id; a view id is registered once (false, logged, otherwise).
  bool AddProp(Prop& prop);
  // Raises OnPropRemove (every listener, the removed prop's own included), then
  // removes the entry.
  void RemoveProp(Prop& prop);
  Prop* GetProp(int32_t id) const;
  // The first prop, in registration order, whose UniqueId equals `uniqueId`
  // exactly; a linear walk, for level loading.
  Prop* GetProp(float uniqueId) const;
  const PropMap& props() const { return props_; }

  // --- wire components (props too; typed by the wires, which derive from Prop) --
  template <class W = WireComponent>
  bool AddWireComponent(W& component) {
    return AddWire(component);
  }
  template <class W = WireComponent>
  void RemoveWireComponent(W& component) {
    RemoveWire(component);
  }
  template <class W = WireComponent>
  W* GetWireComponent(int32_t id) const {
    return static_cast<W*>(FindWire(id));
  }
  // Every wire component, as its Prop, by view id.
  const PropMap& GetWireConponents() const { return wireComponets_; }

  // --- players -------------------------------------------------------------------
  // Keyed by actor number (-1 offline).
  void AddPlayer(int32_t id, PlayerManager& player);
  void RemovePlayer(int32_t id);
  PlayerManager* GetPlayer(int32_t id) const;
  const PlayerMap& players() const { return players_; }

  void Awake() override;

 private:
  bool AddWire(Prop& component);
  void RemoveWire(Prop& component);
  Prop* FindWire(int32_t id) const;

  PropMap props_;
  PlayerMap players_;
  PropMap wireComponets_;
};
