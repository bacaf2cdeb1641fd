// How the scene facilities' own field types read from template and asset
// files. Include this in every .cpp that registers a field of one of these
// types (before its SANDBOX_* registration), so the reader below is the one
// used rather than the generic record reader.
#pragma once

#include "platform/engine/Reflect.h"
#include "platform/scene/Material.h"
#include "platform/scene/Mesh.h"
#include "platform/scene/SceneTypes.h"

namespace platform::engine::reflect {

// A list of layer names, "Everything", "Nothing", or the bits as an integer.
template <>
void Read<scene::CullingMask>(scene::CullingMask& out, const nlohmann::json& j, LoadContext& ctx);
// A mesh name, read (and checked) when the file loads.
template <>
void Read<scene::MeshRef>(scene::MeshRef& out, const nlohmann::json& j, LoadContext& ctx);
// A texture name, or {"texture": name, "offset": [u, v], "scale": [u, v]}.
template <>
void Read<scene::TextureSlot>(scene::TextureSlot& out, const nlohmann::json& j, LoadContext& ctx);
// {"name": value, ...}; matrices as 16 numbers, column by column.
template <>
void Read<scene::PropertyTable<core::Color>>(scene::PropertyTable<core::Color>& out, const nlohmann::json& j,
                                             LoadContext& ctx);
template <>
void Read<scene::PropertyTable<float>>(scene::PropertyTable<float>& out, const nlohmann::json& j, LoadContext& ctx);
template <>
void Read<scene::PropertyTable<core::Vector4>>(scene::PropertyTable<core::Vector4>& out, const nlohmann::json& j,
                                               LoadContext& ctx);
template <>
void Read<scene::PropertyTable<scene::TextureSlot>>(scene::PropertyTable<scene::TextureSlot>& out,
                                                    const nlohmann::json& j, LoadContext& ctx);
template <>
void Read<scene::PropertyTable<core::Matrix4x4>>(scene::PropertyTable<core::Matrix4x4>& out,
                                                 const nlohmann::json& j, LoadContext& ctx);

}  // namespace platform::engine::reflect
