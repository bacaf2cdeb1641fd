/*
 * Turns JSON values into the fields of components, data assets and records, and words failures
 * with the file and the place in it. ReadField runs the reader stored in a FieldInfo; for a record
 * that reader comes back through ReadRecordFields to ReadField, one level deeper. A LoadContext is
 * shared along the way and holds the current path, the root objects and the postponed references.
 * References are only queued while reading, so SetRoots and the creation of the objects must come
 * before RunDeferred. The FieldOptions methods wrap a stored reader with a value test at
 * registration.
 */
#include "platform/engine/Reflect.h"

#include "platform/engine/Engine.h"

namespace platform::engine {

using nlohmann::json;

// Segments that begin with '[' or '.' attach directly and others get a '/': ".weapons", "[2]",
// ".name" give ".weapons[2].name", while "Player", "Body" give "Player/Body".
std::string LoadContext::Where() const {
  std::string where;
  for (const auto& segment : path_) {
    if (!where.empty() && segment.front() != '[' && segment.front() != '.') where += '/';
    where += segment;
  }
  return where;
}

void LoadContext::Fail(const std::string& message) const {
  std::string where = Where();
  throw AssetError(file_ + (where.empty() ? "" : ": " + where) + ": " + message);
}

GameObject* LoadContext::FindObject(std::string_view path) const {
  if (roots_.empty()) return nullptr;
  if (path.empty() || path == ".") return roots_.front();
  // A single root without root-name paths is searched from below itself, so the path must not
  // repeat the root's name.
  if (roots_.size() == 1 && !pathsStartAtRootNames_) {
    Transform* t = roots_.front()->transform().Find(path);
    return t ? &t->gameObject() : nullptr;
  }
  size_t slash = path.find('/');
  std::string_view rootName = path.substr(0, slash);
  for (GameObject* root : roots_) {
    // Roots may share a name: when the rest of the path is not found under one, the search goes on
    // to the next. "Player/Body/Head" looks for "Body/Head" under each root named "Player".
    if (root->name() != rootName) continue;
    if (slash == std::string_view::npos) return root;
    Transform* t = root->transform().Find(path.substr(slash + 1));
    if (t) return &t->gameObject();
  }
  return nullptr;
}

void LoadContext::RunDeferred() {
  // The list is moved out first, so a resolver that calls Defer does not grow the vector being
  // iterated; what it adds waits for another RunDeferred. If a resolver throws, the remaining ones
  // are dropped.
  auto pending = std::move(deferred_);
  deferred_.clear();
  for (auto& resolve : pending) resolve();
}

bool LoadContext::AssetExists(AssetKind kind, std::string_view name) const {
  // Without an engine there is nothing to look names up in, so every name is accepted.
  return !engine_ || engine_->resources().Exists(kind, name);
}

namespace reflect {

std::string JsonKind(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "a text";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    default: return "something else";
  }
}

float ReadFloat(const json& j, LoadContext& ctx) {
  if (!j.is_number()) ctx.Fail("expected a number, got " + JsonKind(j));
  double v = j.get<double>();
  if (!std::isfinite(v)) ctx.Fail("number is not finite");
  return static_cast<float>(v);
}

core::Vector3 ReadVector3(const json& j, LoadContext& ctx) {
  if (!j.is_array() || (j.size() != 3 && j.size() != 2)) ctx.Fail("expected [x, y, z]");
  // Two numbers are enough: [1, 2] becomes (1, 2, 0).
  return {ReadFloat(j[0], ctx), ReadFloat(j[1], ctx), j.size() == 3 ? ReadFloat(j[2], ctx) : 0.f};
}

core::Quaternion ReadQuaternion(const json& j, LoadContext& ctx) {
  if (!j.is_array() || (j.size() != 3 && j.size() != 4))
    ctx.Fail("expected Euler angles [x, y, z] or a quaternion [x, y, z, w]");
  if (j.size() == 3) return core::Quaternion::Euler(ReadFloat(j[0], ctx), ReadFloat(j[1], ctx), ReadFloat(j[2], ctx));
  core::Quaternion q(ReadFloat(j[0], ctx), ReadFloat(j[1], ctx), ReadFloat(j[2], ctx), ReadFloat(j[3], ctx));
  // Dot(q, q) is the squared length, so this rejects lengths below about 1e-6, which cannot be
  // normalised meaningfully. Other lengths are accepted and scaled: [0, 0, 0, 2] becomes (0, 0, 0,
  // 1).
  if (core::Quaternion::Dot(q, q) < 1e-12f) ctx.Fail("quaternion has zero length");
  return q.normalized();
}

core::Color ReadColor(const json& j, LoadContext& ctx) {
  if (j.is_string()) {
    core::Color c;
    if (!core::Color::TryParseHtml(j.get<std::string>(), c))
      ctx.Fail("malformed colour \"" + j.get<std::string>() + "\"");
    return c;
  }
  if (!j.is_array() || (j.size() != 3 && j.size() != 4))
    ctx.Fail("expected a colour [r, g, b, a] or \"#RRGGBB\"");
  // Three numbers give an opaque colour, with alpha 1.
  return {ReadFloat(j[0], ctx), ReadFloat(j[1], ctx), ReadFloat(j[2], ctx),
          j.size() == 4 ? ReadFloat(j[3], ctx) : 1.f};
}

core::Variant ReadVariant(const json& j, LoadContext& ctx) {
  switch (j.type()) {
    case json::value_t::null: return {};
    case json::value_t::boolean: return j.get<bool>();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: {
      auto v = j.get<int64_t>();
      if (v < INT32_MIN || v > INT32_MAX) ctx.Fail("integer out of the 32-bit range");
      return static_cast<int32_t>(v);
    }
    case json::value_t::number_float: return ReadFloat(j, ctx);
    case json::value_t::string: return j.get<std::string>();
    case json::value_t::array: {
      core::VariantList list;
      for (size_t i = 0; i < j.size(); ++i) {
        PathScope scope(ctx, "[" + std::to_string(i) + "]");
        list.push_back(ReadVariant(j[i], ctx));
      }
      return list;
    }
    case json::value_t::object: {
      // The "$" forms count only as the sole key. {"$float": 1} is a float, but {"$float": 1, "a":
      // 2} falls through to an ordinary dictionary with both keys.
      if (j.size() == 1 && j.contains("$float")) return ReadFloat(j["$float"], ctx);
      if (j.size() == 1 && j.contains("$floats")) {
        core::FloatList list;
        for (const auto& v : j["$floats"]) list.push_back(ReadFloat(v, ctx));
        return list;
      }
      if (j.size() == 1 && j.contains("$vector3")) return ReadVector3(j["$vector3"], ctx);
      core::VariantDict dict;
      for (const auto& [key, value] : j.items()) {
        PathScope scope(ctx, key);
        dict.Set(key, ReadVariant(value, ctx));
      }
      return dict;
    }
    default: ctx.Fail("unsupported value");
  }
}

void ReadRecordFields(const ComponentType& type, void* record, const json& j, LoadContext& ctx) {
  if (!j.is_object()) ctx.Fail("expected an object, got " + JsonKind(j));
  // Walks the keys of the JSON, not the fields of the type: a field the file leaves out keeps the
  // value the record already has, and a misspelt key is an error.
  for (const auto& [key, value] : j.items()) {
    const FieldInfo* field = type.FindField(key);
    if (!field) ctx.Fail("unknown field \"" + key + "\" of " + type.name);
    PathScope scope(ctx, "." + key);
    ReadField(*field, record, value, ctx);
  }
}

void ReadField(const FieldInfo& field, void* target, const json& j, LoadContext& ctx) {
  try {
    field.read(target, j, ctx);
  } catch (const json::exception& e) {
    // "[json.exception.type_error.302] type must be string, but is number":
    // the library's own prefix says nothing to the author of the file.
    std::string_view message = e.what();
    if (auto end = message.find("] "); message.starts_with("[json.exception") && end != std::string_view::npos)
      message.remove_prefix(end + 2);
    ctx.Fail(std::string(message));
  }
}

void SplitComponentType(const json& j, json& path, std::string& typeName) {
  if (!j.is_string()) return;
  const std::string& text = j.get_ref<const std::string&>();
  // The last '#' separates, so an object name may contain one: "Gun#2#Rifle" gives path "Gun#2"
  // and type "Rifle". A value that is not a text leaves both outputs untouched, for
  // ResolveObjectRef to judge.
  size_t hash = text.rfind('#');
  if (hash == std::string::npos) return;
  typeName = text.substr(hash + 1);
  path = text.substr(0, hash);
}

Component* FindComponentOfType(const GameObject& go, const std::string& typeName, const std::string& where) {
  const ComponentType* type = TypeRegistry::Global().Find(typeName);
  if (!type || type->kind != TypeKind::Component)
    throw AssetError(where + ": no component type named \"" + typeName + "\"");
  for (const auto& component : go.components())
    if (std::type_index(typeid(*component)) == type->type) return component.get();
  return nullptr;
}

void ResolveObjectRef(const json& j, LoadContext& ctx, std::function<void(GameObject*)> assign) {
  if (j.is_null()) {
    assign(nullptr);
    return;
  }
  if (!j.is_string()) ctx.Fail("expected an object path, got " + JsonKind(j));
  std::string path = j.get<std::string>();
  // Taken now because the path segments will have been popped when the resolver runs.
  std::string where = ctx.file() + ": " + ctx.Where();
  // The resolver keeps a reference to ctx, and assign usually points into the object being filled,
  // so both must stay in place until RunDeferred.
  ctx.Defer([&ctx, path, where, assign] {
    GameObject* go = ctx.FindObject(path);
    if (!go) throw AssetError(where + ": no object at path \"" + path + "\"");
    assign(go);
  });
}

}  // namespace reflect

// Replaces the field's reader with one that tests first and then calls the previous reader, so a
// rejected value is never stored. Chained options nest, and the one added last is tested first. An
// empty string from check means the value passes.
FieldOptions& FieldOptions::Check(std::function<std::string(const json&)> check) {
  auto read = field_.read;
  field_.read = [read, check](void* target, const json& j, LoadContext& ctx) {
    auto test = [&](const json& v) {
      // Values that are not numbers skip the test; the wrapped reader decides whether their type
      // is acceptable.
      if (v.is_number()) {
        std::string problem = check(v);
        if (!problem.empty()) ctx.Fail(problem + " (got " + v.dump() + ")");
      }
    };
    if (j.is_array()) for (const auto& v : j) test(v);
    else test(j);
    read(target, j, ctx);
  };
  return *this;
}

FieldOptions& FieldOptions::Positive() {
  return Check([](const json& v) { return v.get<double>() > 0 ? "" : std::string("must be greater than 0"); });
}

FieldOptions& FieldOptions::NonNegative() {
  return Check([](const json& v) { return v.get<double>() >= 0 ? "" : std::string("must not be negative"); });
}

// Both ends are included. With Range(0, 1), a value of 2 fails with "must be within
// 0.000000..1.000000 (got 2)".
FieldOptions& FieldOptions::Range(float min, float max) {
  return Check([min, max](const json& v) {
    double d = v.get<double>();
    return d >= min && d <= max ? std::string() : "must be within " + std::to_string(min) + ".." + std::to_string(max);
  });
}

}  // namespace platform::engine
