// The named layer table and layer masks. Layer indices are fixed: other
// clients and files rely on them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace platform::engine {

namespace Layers {
inline constexpr int Default = 0;
inline constexpr int TransparentFX = 1;
inline constexpr int IgnoreRaycast = 2;
inline constexpr int Water = 4;
inline constexpr int UI = 5;
inline constexpr int LocalPlayer = 8;
inline constexpr int NetworkPlayer = 9;
inline constexpr int FirstView = 10;
inline constexpr int PlayerSkin = 11;
inline constexpr int CameraHiden = 12;
inline constexpr int Count = 32;

// -1 for an unknown name.
int NameToLayer(std::string_view name);
// "" for an unnamed layer.
std::string_view LayerToName(int layer);
}  // namespace Layers

// A set of layers as bits.
struct LayerMask {
  uint32_t value = 0;

  constexpr LayerMask() = default;
  constexpr explicit LayerMask(uint32_t v) : value(v) {}
  static constexpr LayerMask All() { return LayerMask(0xFFFFFFFFu); }
  static constexpr LayerMask Of(int layer) { return LayerMask(1u << layer); }
  // Unknown names are ignored.
  static LayerMask GetMask(std::initializer_list<std::string_view> names);
  constexpr bool Contains(int layer) const { return (value >> layer) & 1u; }
  constexpr LayerMask operator|(LayerMask o) const { return LayerMask(value | o.value); }
  constexpr LayerMask operator~() const { return LayerMask(~value); }
  constexpr bool operator==(const LayerMask&) const = default;
};

// "Default" layer mask used by queries that name no mask: everything but
// "Ignore Raycast".
inline constexpr LayerMask kDefaultRaycastLayers = ~LayerMask::Of(Layers::IgnoreRaycast);

}  // namespace platform::engine
