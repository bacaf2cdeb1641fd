// The registry of component, data-asset and record types: how to create each,
// its serialisable fields, and how to copy them. The registry is code metadata
// filled by static registration (engine/Reflect.h); it holds no game state.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/engine/Component.h"

namespace platform::engine {

class Engine;
class GameObject;
class Object;
class DataAsset;
class LoadContext;
class CopyContext;

enum class AssetKind { Template, Scene, DataAsset, Text, Picture };

// A load error: the message names the file and the path inside it.
class AssetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FieldInfo {
  std::string name;
  // Reads the field of `target` from JSON; throws AssetError (via ctx.Fail).
  std::function<void(void* target, const nlohmann::json& value, LoadContext& ctx)> read;
  // Copies the field from `source` to `target` (same type), remapping object
  // references inside the copied hierarchy.
  std::function<void(void* target, const void* source, CopyContext& ctx)> copy;
};

enum class TypeKind { Component, DataAsset, Record };

struct ComponentType {
  std::string name;
  TypeKind kind = TypeKind::Component;
  std::type_index type = typeid(void);
  uint32_t index = 0;  // dense, from 1, in order of registration
  uint32_t hooks = 0;
  std::function<std::unique_ptr<Component>()> createComponent;
  std::function<std::unique_ptr<DataAsset>()> createAsset;
  std::vector<FieldInfo> fields;  // own fields only
  std::type_index base = typeid(void);
  std::vector<std::function<void(void* target, const void* source)>> extraCopies;

  const ComponentType* Base() const;
  // Own and inherited fields, base first.
  std::vector<const FieldInfo*> AllFields() const;
  const FieldInfo* FindField(std::string_view name) const;
};

class TypeRegistry {
 public:
  static TypeRegistry& Global();

  const ComponentType* Find(std::string_view name) const;
  const ComponentType* Find(std::type_index type) const;

  // The type entry of T, adding a field-less one when T was never registered.
  template <class T>
  const ComponentType* Ensure() {
    if (auto* t = Find(typeid(T))) return t;
    auto type = std::make_unique<ComponentType>();
    type->name = typeid(T).name();
    type->type = typeid(T);
    type->hooks = HooksOf<T>();
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      type->createComponent = [] { return std::make_unique<T>(); };
    return Add(std::move(type), /*named=*/false);
  }

  const ComponentType* Add(std::unique_ptr<ComponentType> type, bool named = true);
  std::vector<const ComponentType*> All() const;

 private:
  mutable std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<ComponentType>> types_;
  std::unordered_map<std::string, ComponentType*> byName_;
  std::unordered_map<std::type_index, ComponentType*> byType_;
};

}  // namespace platform::engine
