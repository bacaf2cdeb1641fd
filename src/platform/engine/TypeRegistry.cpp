/*
 * Keeps one heap-allocated entry per C++ type, found by type index or, for named registrations, by
 * name. Entries are not removed or relocated, so a pointer handed out lasts as long as the
 * registry, though a later Add of the same type rewrites what it points to. A base is stored as a
 * type index and looked up in the global registry on each use, so it may be registered after its
 * derived types.
 */
#include "platform/engine/TypeRegistry.h"

namespace platform::engine {

TypeRegistry& TypeRegistry::Global() {
  static TypeRegistry registry;
  return registry;
}

const ComponentType* TypeRegistry::Find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = byName_.find(std::string(name));
  return it == byName_.end() ? nullptr : it->second;
}

const ComponentType* TypeRegistry::Find(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
}

const ComponentType* TypeRegistry::Add(std::unique_ptr<ComponentType> type, bool named) {
  std::lock_guard lock(mutex_);
  ComponentType* raw = type.get();
  if (auto it = byType_.find(raw->type); it != byType_.end()) {
    // A named registration replaces an anonymous one made on first use.
    uint32_t index = it->second->index;
    *it->second = std::move(*raw);
    // The number given at first registration survives the overwrite: an entry with index 3 stays
    // 3, whatever the incoming one held.
    it->second->index = index;
    raw = it->second;
  } else {
    types_.push_back(std::move(type));
    raw->index = static_cast<uint32_t>(types_.size());
    byType_[raw->type] = raw;
  }
  if (named) byName_[raw->name] = raw;
  return raw;
}

std::vector<const ComponentType*> TypeRegistry::All() const {
  std::lock_guard lock(mutex_);
  std::vector<const ComponentType*> out;
  for (auto& t : types_) out.push_back(t.get());
  return out;
}

const ComponentType* ComponentType::Base() const {
  if (base == typeid(void)) return nullptr;
  return TypeRegistry::Global().Find(base);
}

std::vector<const FieldInfo*> ComponentType::AllFields() const {
  std::vector<const FieldInfo*> out;
  if (const ComponentType* b = Base()) out = b->AllFields();
  for (const auto& f : fields) out.push_back(&f);
  return out;
}

const FieldInfo* ComponentType::FindField(std::string_view fieldName) const {
  // Own fields are searched first, so one that repeats an inherited name hides the base's.
  for (const auto& f : fields)
    if (f.name == fieldName) return &f;
  if (const ComponentType* b = Base()) return b->FindField(fieldName);
  return nullptr;
}

}  // namespace platform::engine
