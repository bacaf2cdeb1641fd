// NetworkObjectManager: the registry of one game scene. It maps view ids to
// props and to wire components, and actor numbers to player roots, and raises
// OnPropRemove before a prop leaves. The game places one in every game scene,
// so it exists before the first prop of the scene is created.
//
// Entries are held by kind: one insertion-ordered map per kind, made on first
// use, so a feature with objects of its own (seats, items) adds a kind where
// it defines them instead of a member here. A kind is a type; world::RegistryKind
// says what its entries are (the kind itself unless specialised, as the wire
// components, kind world::WireKind, are held as their Prop).
//
// Maps are walked in insertion order (the order objects registered).
//
// Contents: InsertionOrderedMap | kinds | NetworkObjectManager
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "platform/core/Event.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "foundation/Singletons.h"

class Prop;
class PlayerManager;
class WireComponent;

namespace world {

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

}  // namespace world

// --- kinds ----------------------------------------------------------------------
namespace world {

// What the registry holds for kind K: Ref<RegistryKind<K>::Entry> by id.
template <class K>
struct RegistryKind {
  using Entry = K;
};
// The wire components, each held as the Prop it is (kept apart from the props).
struct WireKind {};
template <>
struct RegistryKind<WireKind> {
  using Entry = Prop;
};

}  // namespace world

class NetworkObjectManager : public Singleton<NetworkObjectManager> {
 public:
  template <class K>
  using Entries =
      world::InsertionOrderedMap<int32_t, platform::engine::Ref<typename world::RegistryKind<K>::Entry>>;
  using PropMap = Entries<Prop>;
  template <class P = PlayerManager>
  using PlayerMap = Entries<P>;

  // Instance(engine): the registry of the engine's scene, the one last
  // created, or else the first found in the scene; null when there is none.

  NetworkObjectManager();

  // Raised with a prop's view id before the prop leaves the registry.
  platform::core::Event<int32_t> OnPropRemove;

  // --- any kind ----------------------------------------------------------------------
  // The entries of kind K (empty until the first is added).
  template <class K>
  Entries<K>& EntriesOf() {
    auto& slot = kinds_[std::type_index(typeid(K))];
    if (!slot) slot = std::make_unique<Holder<K>>();
    return static_cast<Holder<K>&>(*slot).entries;
  }
  template <class K>
  const Entries<K>& EntriesOf() const {
    return const_cast<NetworkObjectManager*>(this)->EntriesOf<K>();
  }
  template <class K>
  typename world::RegistryKind<K>::Entry* Get(int32_t id) const {
    const auto* held = EntriesOf<K>().Find(id);
    return held ? held->get() : nullptr;
  }
  // Removes the entry of `id` when it is `entry` or a destroyed one.
  template <class K>
  void Remove(int32_t id, const typename world::RegistryKind<K>::Entry& entry) {
    auto& entries = EntriesOf<K>();
    const auto* held = entries.Find(id);
    if (held && (held->get() == &entry || !*held)) entries.Erase(id);
  }

  // --- props ---------------------------------------------------------------------
  // Under the prop's view id; a view id is registered once (false, logged, otherwise).
  bool AddProp(Prop& prop);
  // Raises OnPropRemove (every listener, the removed prop's own included),
  // tells the props that hear only of the props concerning them
  // (Prop::PropsConcerned), then removes the entry.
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
    return static_cast<W*>(Get<world::WireKind>(id));
  }
  // Every wire component, as its Prop, by view id.
  const PropMap& GetWireConponents() const { return EntriesOf<world::WireKind>(); }

  // --- players -------------------------------------------------------------------
  // Keyed by actor number (-1 offline).
  template <class P = PlayerManager>
  void AddPlayer(int32_t id, P& player) {
    if (!EntriesOf<P>().Add(id, platform::engine::Ref<P>(&player))) ReportDuplicatePlayer(id);
  }
  template <class P = PlayerManager>
  void RemovePlayer(int32_t id) {
    EntriesOf<P>().Erase(id);
  }
  template <class P = PlayerManager>
  P* GetPlayer(int32_t id) const {
    return Get<P>(id);
  }
  template <class P = PlayerManager>
  const PlayerMap<P>& players() const {
    return EntriesOf<P>();
  }


 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
  };
  template <class K>
  struct Holder : HolderBase {
    Entries<K> entries;
  };

  bool AddWire(Prop& component);
  void RemoveWire(Prop& component);
  void ReportDuplicatePlayer(int32_t id);

  std::unordered_map<std::type_index, std::unique_ptr<HolderBase>> kinds_;
  // The props' entries, looked up on every remote call that names a prop.
  PropMap& props_ = EntriesOf<Prop>();
};
