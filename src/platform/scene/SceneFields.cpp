/*
 * Reads JSON values from template and asset files into the scene module's field types. Each reader
 * checks the shape of the value and reports a mismatch through ctx.Fail; the statements after such
 * a call count on it not returning. PathScope adds the current key or index to the context while a
 * nested value is read. The property tables share ReadTable and differ only in the function that
 * reads one value.
 */
#include "platform/scene/SceneFields.h"

#include "platform/engine/Engine.h"

namespace platform::engine::reflect {

using nlohmann::json;

template <>
void Read<scene::CullingMask>(scene::CullingMask& out, const json& j, LoadContext& ctx) {
  if (j.is_number_integer()) {
    auto bits = j.get<int64_t>();
    // The range joins signed and unsigned 32-bit values, so -1 and 4294967295 are both accepted
    // and both set all 32 bits.
    if (bits < INT32_MIN || bits > UINT32_MAX) ctx.Fail("layer mask out of range: " + std::to_string(bits));
    out = scene::CullingMask(LayerMask(static_cast<uint32_t>(bits)));
    return;
  }
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if (s == "Everything") out = scene::CullingMask(LayerMask::All());
    else if (s == "Nothing") out = scene::CullingMask(LayerMask());
    else ctx.Fail("expected a list of layer names, \"Everything\" or \"Nothing\", got \"" + s + "\"");
    return;
  }
  if (!j.is_array()) ctx.Fail("expected a list of layer names, got " + JsonKind(j));
  // Starts with no layers, so an empty list means the same as "Nothing". A layer named twice
  // changes nothing, as the bits are combined with OR.
  LayerMask mask;
  for (size_t i = 0; i < j.size(); ++i) {
    PathScope scope(ctx, "[" + std::to_string(i) + "]");
    if (!j[i].is_string()) ctx.Fail("expected a layer name, got " + JsonKind(j[i]));
    int layer = Layers::NameToLayer(j[i].get<std::string>());
    // A negative index marks an unknown name and must not reach LayerMask::Of.
    if (layer < 0) ctx.Fail("unknown layer \"" + j[i].get<std::string>() + "\"");
    mask = mask | LayerMask::Of(layer);
  }
  out = scene::CullingMask(mask);
}

template <>
void Read<scene::MeshRef>(scene::MeshRef& out, const json& j, LoadContext& ctx) {
  if (j.is_null()) {
    out = {};
    return;
  }
  if (!j.is_string()) ctx.Fail("expected a mesh name, got " + JsonKind(j));
  out.name = j.get<std::string>();
  // Drops the old mesh before the lookup, so the new name is never paired with the previous mesh.
  out.mesh.reset();
  // Without an engine there is no library to ask: the name is kept unchecked and the mesh stays
  // null.
  if (!ctx.engine()) return;
  std::string error;
  out.mesh = ctx.engine()->Service<scene::MeshLibrary>().Get(out.name, error);
  if (!out.mesh) ctx.Fail(error);
}

template <>
void Read<scene::TextureSlot>(scene::TextureSlot& out, const json& j, LoadContext& ctx) {
  // Resetting first gives keys left out of the object their defaults instead of values from an
  // earlier read; null leaves the whole slot at its defaults.
  out = {};
  if (j.is_null()) return;
  if (j.is_string()) {
    out.texture = j.get<std::string>();
    return;
  }
  if (!j.is_object()) ctx.Fail("expected a texture name or {\"texture\", \"offset\", \"scale\"}, got " + JsonKind(j));
  for (const auto& [key, value] : j.items()) {
    PathScope scope(ctx, "." + key);
    if (key == "texture") Read(out.texture, value, ctx);
    else if (key == "offset") Read(out.offset, value, ctx);
    else if (key == "scale") Read(out.scale, value, ctx);
    else ctx.Fail("unknown field \"" + key + "\" of a texture");
  }
}

namespace {

// Replaces the table's contents instead of merging into them. readValue fills a fresh V for each
// key, so parts it leaves unset keep their defaults and nothing carries over from the previous
// entry.
template <class V, class ReadValue>
void ReadTable(scene::PropertyTable<V>& out, const json& j, LoadContext& ctx, ReadValue readValue) {
  if (!j.is_object()) ctx.Fail("expected {\"name\": value, ...}, got " + JsonKind(j));
  out.clear();
  for (const auto& [key, value] : j.items()) {
    PathScope scope(ctx, "." + key);
    V v{};
    readValue(v, value, ctx);
    out.emplace(key, v);
  }
}

}  // namespace

template <>
void Read<scene::PropertyTable<core::Color>>(scene::PropertyTable<core::Color>& out, const json& j,
                                             LoadContext& ctx) {
  ReadTable(out, j, ctx, [](core::Color& v, const json& value, LoadContext& c) { v = ReadColor(value, c); });
}

template <>
void Read<scene::PropertyTable<float>>(scene::PropertyTable<float>& out, const json& j, LoadContext& ctx) {
  ReadTable(out, j, ctx, [](float& v, const json& value, LoadContext& c) { v = ReadFloat(value, c); });
}

template <>
void Read<scene::PropertyTable<core::Vector4>>(scene::PropertyTable<core::Vector4>& out, const json& j,
                                               LoadContext& ctx) {
  ReadTable(out, j, ctx, [](core::Vector4& v, const json& value, LoadContext& c) {
    // With fewer than four numbers, the remaining components keep the default from ReadTable.
    if (!value.is_array() || value.size() < 2 || value.size() > 4) c.Fail("expected 2 to 4 numbers");
    for (size_t i = 0; i < value.size(); ++i) v[static_cast<int>(i)] = ReadFloat(value[i], c);
  });
}

template <>
void Read<scene::PropertyTable<scene::TextureSlot>>(scene::PropertyTable<scene::TextureSlot>& out, const json& j,
                                                    LoadContext& ctx) {
  ReadTable(out, j, ctx, [](scene::TextureSlot& v, const json& value, LoadContext& c) { Read(v, value, c); });
}

template <>
void Read<scene::PropertyTable<core::Matrix4x4>>(scene::PropertyTable<core::Matrix4x4>& out, const json& j,
                                                 LoadContext& ctx) {
  ReadTable(out, j, ctx, [](core::Matrix4x4& v, const json& value, LoadContext& c) {
    if (!value.is_array() || value.size() != 16) c.Fail("expected a matrix as 16 numbers, column by column");
    // The first index of m is the column and the second the row: number 12, counting from 0, goes
    // to m[3][0], the top of the last column.
    for (int i = 0; i < 16; ++i) v.m[i / 4][i % 4] = ReadFloat(value[i], c);
  });
}

}  // namespace platform::engine::reflect
