// Registering a type's serialisable fields, once, in its .cpp file:
//
//   SANDBOX_COMPONENT(Rigidbody) {
//     t.Field("mass", &Rigidbody::mass).Positive();
//     t.Field("useGravity", &Rigidbody::useGravity);
//     t.Field("target", &Rigidbody::target);          // Ref<GameObject>: a path in the template
//   }
//   SANDBOX_COMPONENT_BASE(Crate, Prop) { ... }        // inherits Prop's fields
//   SANDBOX_DATA_ASSET(WeaponDatabase) { t.Field("weapons", &WeaponDatabase::weapons); }
//   SANDBOX_RECORD(WeaponData) { t.Field("name", &WeaponData::name); }   // plain struct in lists
//   SANDBOX_ENUM(TypeWeapon, "Melee", "Rifle", "Shotgun", "Grenade", "PhysicsGun", "Empty");
//
// Field kinds: bool, integers, float, std::string, Vector2/3/4, Quaternion (3
// numbers are Euler degrees, 4 are x y z w), Color ([r,g,b(,a)] or "#RRGGBB"),
// Color32, registered enums (name or number), registered records, std::vector
// of any of these, Ref<GameObject> / Ref<Transform> / Ref<SomeComponent> (a
// "/"-separated path from the template or scene root, "." for the root, null for
// none; "path#Type" takes the object's component of that registered type, for
// a Ref<Component> that must not be the object's first one), AssetRef<T> (the name of another asset; checked to exist at load),
// core::Variant and core::VariantDict (JSON values; integers stay integers,
// numbers with a fraction or exponent are floats; {"$float": 1} forces a float).
//
// Use the macros inside the namespace of the class: the registered name is the
// class name as written.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Variant.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/TypeRegistry.h"

namespace platform::engine {

// State of one file being loaded: where we are (for errors), the root the
// object paths start from, and references waiting for every object to exist.
class LoadContext {
 public:
  LoadContext(Engine* engine, std::string file) : engine_(engine), file_(std::move(file)) {}

  Engine* engine() const { return engine_; }
  const std::string& file() const { return file_; }

  // Throws AssetError "file: a/b/c: message".
  [[noreturn]] void Fail(const std::string& message) const;
  std::string Where() const;

  void Push(std::string segment) { path_.push_back(std::move(segment)); }
  void Pop() { path_.pop_back(); }

  // Objects by path from the roots of this file ("." the first root). A
  // template's paths start below its one root ("Body/Head"); a scene's start
  // with the name of one of its roots ("Player/Body/Head"), however many it has.
  void SetRoots(std::vector<GameObject*> roots, bool pathsStartAtRootNames = false) {
    roots_ = std::move(roots);
    pathsStartAtRootNames_ = pathsStartAtRootNames;
  }
  GameObject* FindObject(std::string_view path) const;
  void Defer(std::function<void()> resolve) { deferred_.push_back(std::move(resolve)); }
  void RunDeferred();

  bool AssetExists(AssetKind kind, std::string_view name) const;

 private:
  Engine* engine_;
  std::string file_;
  std::vector<std::string> path_;
  std::vector<GameObject*> roots_;
  bool pathsStartAtRootNames_ = false;
  std::vector<std::function<void()>> deferred_;
};

class PathScope {
 public:
  PathScope(LoadContext& ctx, std::string segment) : ctx_(ctx) { ctx_.Push(std::move(segment)); }
  ~PathScope() { ctx_.Pop(); }

 private:
  LoadContext& ctx_;
};

// Maps objects of a copied hierarchy to their copies.
class CopyContext {
 public:
  void Add(const Object* original, Object* copy) { map_[original] = copy; }
  template <class T>
  T* Map(T* original) const {
    if (!original) return nullptr;
    auto it = map_.find(original);
    return it == map_.end() ? original : static_cast<T*>(it->second);
  }

 private:
  std::unordered_map<const Object*, Object*> map_;
};

// A reference to another asset by name.
template <class T>
struct AssetRef {
  using type = T;
  std::string name;
  bool empty() const { return name.empty(); }
  bool operator==(const AssetRef&) const = default;
};
template <class T>
inline constexpr bool IsAssetRef = false;
template <class T>
inline constexpr bool IsAssetRef<AssetRef<T>> = true;

// Which kind of asset an AssetRef<T> names.
template <class T>
constexpr AssetKind AssetKindOf() {
  if constexpr (std::is_same_v<T, GameObject>) return AssetKind::Template;
  else if constexpr (std::is_base_of_v<DataAsset, T>) return AssetKind::DataAsset;
  else if constexpr (std::is_same_v<T, std::string>) return AssetKind::Text;
  else return AssetKind::Picture;
}

// --- enums ----------------------------------------------------------------------
template <class E>
struct EnumNames {
  static constexpr bool registered = false;
};

template <class T>
inline constexpr bool IsRef = false;
template <class T>
inline constexpr bool IsRef<Ref<T>> = true;
template <class T>
inline constexpr bool IsVector = false;
template <class T, class A>
inline constexpr bool IsVector<std::vector<T, A>> = true;
template <class T>
inline constexpr bool IsRefVector = false;
template <class T, class A>
inline constexpr bool IsRefVector<std::vector<Ref<T>, A>> = true;

// --- reading values --------------------------------------------------------------
namespace reflect {

std::string JsonKind(const nlohmann::json& j);
float ReadFloat(const nlohmann::json& j, LoadContext& ctx);
core::Variant ReadVariant(const nlohmann::json& j, LoadContext& ctx);
core::Vector3 ReadVector3(const nlohmann::json& j, LoadContext& ctx);
core::Quaternion ReadQuaternion(const nlohmann::json& j, LoadContext& ctx);
core::Color ReadColor(const nlohmann::json& j, LoadContext& ctx);
void ReadRecordFields(const ComponentType& type, void* record, const nlohmann::json& j,
                      LoadContext& ctx);
// Reads one field of `target` (a component, data asset or record, as the field
// expects). Every read checks the value's type and fails through ctx; should
// the JSON library still throw, its message gets the file and field too.
void ReadField(const FieldInfo& field, void* target, const nlohmann::json& j, LoadContext& ctx);
// Splits "path#Type" into the path and the type name (left empty without "#").
void SplitComponentType(const nlohmann::json& j, nlohmann::json& path, std::string& typeName);
// The object's first component whose registered type is `typeName`; null when
// it has none. An unknown type name is an AssetError at `where`.
Component* FindComponentOfType(const GameObject& go, const std::string& typeName, const std::string& where);
void ResolveObjectRef(const nlohmann::json& j, LoadContext& ctx,
                      std::function<void(GameObject*)> assign);

template <class T>
const ComponentType* RecordType();
template <class R, class Assign>
void ReadRefInto(const nlohmann::json& j, LoadContext& ctx, Assign assign);

template <class T>
void Read(T& out, const nlohmann::json& j, LoadContext& ctx) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) ctx.Fail("expected a boolean, got " + JsonKind(j));
    out = j.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!j.is_number_integer()) ctx.Fail("expected an integer, got " + JsonKind(j));
    auto v = j.get<int64_t>();
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<int64_t>(std::numeric_limits<T>::max()))
      ctx.Fail("integer out of range: " + std::to_string(v));
    out = static_cast<T>(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    out = static_cast<T>(ReadFloat(j, ctx));
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) ctx.Fail("expected a text, got " + JsonKind(j));
    out = j.get<std::string>();
  } else if constexpr (std::is_same_v<T, core::Vector2>) {
    if (!j.is_array() || j.size() != 2) ctx.Fail("expected [x, y]");
    out = {ReadFloat(j[0], ctx), ReadFloat(j[1], ctx)};
  } else if constexpr (std::is_same_v<T, core::Vector3>) {
    out = ReadVector3(j, ctx);
  } else if constexpr (std::is_same_v<T, core::Vector4>) {
    if (!j.is_array() || j.size() != 4) ctx.Fail("expected [x, y, z, w]");
    out = {ReadFloat(j[0], ctx), ReadFloat(j[1], ctx), ReadFloat(j[2], ctx), ReadFloat(j[3], ctx)};
  } else if constexpr (std::is_same_v<T, core::Quaternion>) {
    out = ReadQuaternion(j, ctx);
  } else if constexpr (std::is_same_v<T, core::Color>) {
    out = ReadColor(j, ctx);
  } else if constexpr (std::is_same_v<T, core::Color32>) {
    out = static_cast<core::Color32>(ReadColor(j, ctx));
  } else if constexpr (std::is_same_v<T, core::Variant>) {
    out = ReadVariant(j, ctx);
  } else if constexpr (std::is_same_v<T, core::VariantDict>) {
    if (!j.is_object()) ctx.Fail("expected an object, got " + JsonKind(j));
    out = ReadVariant(j, ctx).template Get<core::VariantDict>();
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(EnumNames<T>::registered, "register the enum with SANDBOX_ENUM");
    auto names = EnumNames<T>::names();
    if (j.is_number_integer()) {
      auto v = j.get<int64_t>();
      if (v < 0 || v >= static_cast<int64_t>(names.size()))
        ctx.Fail("enum value out of range: " + std::to_string(v));
      out = static_cast<T>(v);
      return;
    }
    if (!j.is_string()) ctx.Fail("expected an enum name, got " + JsonKind(j));
    auto s = j.get<std::string>();
    for (size_t i = 0; i < names.size(); ++i)
      if (s == names[i]) {
        out = static_cast<T>(i);
        return;
      }
    ctx.Fail("unknown enum value \"" + s + "\"");
  } else if constexpr (IsVector<T>) {
    if (!j.is_array()) ctx.Fail("expected a list, got " + JsonKind(j));
    out.clear();
    out.resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      PathScope scope(ctx, "[" + std::to_string(i) + "]");
      if constexpr (IsRefVector<T>) {
        // Refs resolve later, into the final vector.
        auto* slot = &out;
        ReadRefInto<typename T::value_type>(j[i], ctx,
                                            [slot, i](typename T::value_type r) { (*slot)[i] = r; });
      } else {
        Read(out[i], j[i], ctx);
      }
    }
  } else if constexpr (IsAssetRef<T>) {
    if (j.is_null()) {
      out.name.clear();
      return;
    }
    if (!j.is_string()) ctx.Fail("expected an asset name, got " + JsonKind(j));
    out.name = j.get<std::string>();
    if (!ctx.AssetExists(AssetKindOf<typename T::type>(), out.name))
      ctx.Fail("no asset named \"" + out.name + "\"");
  } else {
    const ComponentType* type = RecordType<T>();
    if (!type) ctx.Fail("field type is not registered");
    ReadRecordFields(*type, &out, j, ctx);
  }
}

template <class R, class Assign>
void ReadRefInto(const nlohmann::json& j, LoadContext& ctx, Assign assign) {
  using Target = std::remove_cvref_t<decltype(*std::declval<R>().get())>;
  constexpr bool kComponent = !std::is_same_v<Target, GameObject> && !std::is_same_v<Target, Transform>;
  // "path#Type" names the object's component of that registered type (a list
  // of behaviours may hold several components of one object).
  std::string typeName;
  nlohmann::json path = j;
  if constexpr (kComponent) SplitComponentType(j, path, typeName);
  ResolveObjectRef(path, ctx, [assign, typeName, where = ctx.file() + ": " + ctx.Where()](GameObject* go) {
    if (!go) {
      assign(R());
      return;
    }
    if constexpr (std::is_same_v<Target, GameObject>) {
      assign(R(go));
    } else if constexpr (std::is_same_v<Target, Transform>) {
      assign(R(&go->transform()));
    } else {
      Target* c = typeName.empty() ? go->GetComponent<Target>()
                                   : dynamic_cast<Target*>(FindComponentOfType(*go, typeName, where));
      if (!c) throw AssetError(where + ": object \"" + go->name() + "\" has no such component");
      assign(R(c));
    }
  });
}

// Values that hold no object references of their own.
template <class T>
inline constexpr bool IsPlainValue =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> ||
    std::is_same_v<T, core::Vector2> || std::is_same_v<T, core::Vector3> || std::is_same_v<T, core::Vector4> ||
    std::is_same_v<T, core::Quaternion> || std::is_same_v<T, core::Color> || std::is_same_v<T, core::Color32> ||
    std::is_same_v<T, core::Variant> || std::is_same_v<T, core::VariantDict> || IsAssetRef<T>;
template <class T>
inline constexpr bool IsListOfRecords = false;
template <class T, class A>
inline constexpr bool IsListOfRecords<std::vector<T, A>> = !IsPlainValue<T>;

template <class T>
void Copy(T& out, const T& in, CopyContext& ctx) {
  if constexpr (IsRef<T>) {
    out = T(ctx.Map(in.get()));
  } else if constexpr (IsRefVector<T>) {
    out.clear();
    for (const auto& r : in) out.push_back(typename T::value_type(ctx.Map(r.get())));
  } else if constexpr (IsListOfRecords<T>) {
    // Lists of records (or of lists): each element may hold references.
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) Copy(out[i], in[i], ctx);
  } else {
    out = in;
    // A record's references follow the copy like a component's.
    if constexpr (std::is_class_v<T> && !IsPlainValue<T> && !IsVector<T>)
      if (const ComponentType* type = RecordType<T>())
        for (const FieldInfo* field : type->AllFields()) field->copy(&out, &in, ctx);
  }
}

}  // namespace reflect

// Fluent field options.
class FieldOptions {
 public:
  explicit FieldOptions(FieldInfo& field) : field_(field) {}
  // Numbers: value must be > 0 (every element for lists of numbers).
  FieldOptions& Positive();
  FieldOptions& NonNegative();
  FieldOptions& Range(float min, float max);

 private:
  FieldOptions& Check(std::function<std::string(const nlohmann::json&)> check);
  FieldInfo& field_;
};

namespace reflect {
// Field functions receive a Component* (for components), a DataAsset* (for data
// assets) or the record itself, as void*; this turns it back into T*.
template <class T>
T* Self(void* p) {
  if constexpr (std::is_base_of_v<Component, T>) return static_cast<T*>(static_cast<Component*>(p));
  else if constexpr (std::is_base_of_v<DataAsset, T>) return static_cast<T*>(static_cast<DataAsset*>(p));
  else return static_cast<T*>(p);
}
}  // namespace reflect

template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(ComponentType& type) : type_(type) {}

  template <class M, class C>
  FieldOptions Field(const char* name, M C::*member) {
    static_assert(std::is_base_of_v<C, T> || std::is_same_v<C, T>);
    FieldInfo info;
    info.name = name;
    info.read = [member](void* target, const nlohmann::json& j, LoadContext& ctx) {
      T* self = reflect::Self<T>(target);
      M& slot = static_cast<C*>(self)->*member;
      if constexpr (IsRef<M>) {
        reflect::ReadRefInto<M>(j, ctx, [self, member](M r) { static_cast<C*>(self)->*member = r; });
      } else if constexpr (IsRefVector<M>) {
        if (!j.is_array()) ctx.Fail("expected a list, got " + reflect::JsonKind(j));
        slot.assign(j.size(), {});
        for (size_t i = 0; i < j.size(); ++i) {
          PathScope scope(ctx, "[" + std::to_string(i) + "]");
          reflect::ReadRefInto<typename M::value_type>(
              j[i], ctx, [self, member, i](typename M::value_type r) {
                (static_cast<C*>(self)->*member)[i] = r;
              });
        }
      } else {
        reflect::Read(slot, j, ctx);
      }
    };
    info.copy = [member](void* target, const void* source, CopyContext& ctx) {
      reflect::Copy(static_cast<C*>(reflect::Self<T>(target))->*member,
                    static_cast<const C*>(reflect::Self<T>(const_cast<void*>(source)))->*member, ctx);
    };
    type_.fields.push_back(std::move(info));
    return FieldOptions(type_.fields.back());
  }

  // State that is copied by Instantiate but not read from files.
  template <class M, class C>
  void CopyOnly(M C::*member) {
    type_.extraCopies.push_back([member](void* target, const void* source) {
      static_cast<C*>(reflect::Self<T>(target))->*member =
          static_cast<const C*>(reflect::Self<T>(const_cast<void*>(source)))->*member;
    });
  }

 private:
  ComponentType& type_;
};

namespace reflect {
template <class T, class Base>
bool RegisterType(const char* name, TypeKind kind, void (*build)(TypeBuilder<T>&)) {
  auto type = std::make_unique<ComponentType>();
  type->name = name;
  type->kind = kind;
  type->type = typeid(T);
  if constexpr (!std::is_same_v<Base, void>) type->base = typeid(Base);
  if constexpr (std::is_base_of_v<Component, T>) {
    type->hooks = HooksOf<T>();
    if constexpr (!std::is_abstract_v<T>) type->createComponent = [] { return std::make_unique<T>(); };
  } else if constexpr (std::is_base_of_v<DataAsset, T>) {
    if constexpr (!std::is_abstract_v<T>) type->createAsset = [] { return std::make_unique<T>(); };
  } else {
  }
  TypeBuilder<T> builder(*type);
  build(builder);
  TypeRegistry::Global().Add(std::move(type));
  return true;
}

template <class T>
const ComponentType* RecordType() {
  return TypeRegistry::Global().Find(typeid(T));
}
}  // namespace reflect

}  // namespace platform::engine

// Defines SandboxRegister_<Class>(), which the module's RegisterTypes calls
// (its Registration.cpp): types are registered by that explicit call, never by
// a static initialiser, so a module linked as a static archive registers too.
#define SANDBOX_REFLECT_IMPL(Class, Base, Kind)                                              \
  static void SandboxReflect_##Class(::platform::engine::TypeBuilder<Class>& t);             \
  void SandboxRegister_##Class();                                                            \
  void SandboxRegister_##Class() {                                                           \
    ::platform::engine::reflect::RegisterType<Class, Base>(#Class, Kind, &SandboxReflect_##Class); \
  }                                                                                          \
  SANDBOX_REGISTER_AT_STARTUP(Class)                                                         \
  static void SandboxReflect_##Class([[maybe_unused]] ::platform::engine::TypeBuilder<Class>& t)

// A module's sources are built with SANDBOX_MODULE_SOURCE (cmake/Helpers.cmake)
// and register only through RegisterTypes. A program's own sources (a test's
// fixture types) register at start-up: an object of the program itself is
// always linked, so its initialiser always runs.
#ifdef SANDBOX_MODULE_SOURCE
#define SANDBOX_REGISTER_AT_STARTUP(Class)
#else
#define SANDBOX_REGISTER_AT_STARTUP(Class) \
  [[maybe_unused]] static const bool sandboxRegistered_##Class = (SandboxRegister_##Class(), true);
#endif

#define SANDBOX_COMPONENT(Class) \
  SANDBOX_REFLECT_IMPL(Class, void, ::platform::engine::TypeKind::Component)
#define SANDBOX_COMPONENT_BASE(Class, Base) \
  SANDBOX_REFLECT_IMPL(Class, Base, ::platform::engine::TypeKind::Component)
#define SANDBOX_DATA_ASSET(Class) \
  SANDBOX_REFLECT_IMPL(Class, void, ::platform::engine::TypeKind::DataAsset)
#define SANDBOX_RECORD(Class) \
  SANDBOX_REFLECT_IMPL(Class, void, ::platform::engine::TypeKind::Record)

// SANDBOX_ENUM(Type, "First", "Second", ...): names in value order from 0. Use at
// global scope (outside every namespace), with the enum's qualified name.
#define SANDBOX_ENUM(Enum, ...)                                                        \
  template <>                                                                          \
  struct platform::engine::EnumNames<Enum> {                                           \
    static constexpr bool registered = true;                                           \
    static std::span<const char* const> names() {                                      \
      static const char* const list[] = {__VA_ARGS__};                                 \
      return list;                                                                     \
    }                                                                                  \
  }
