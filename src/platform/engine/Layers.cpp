/*
 * Turns layer names into indices and masks, and indices back into names, all from one table built
 * at compile time and indexed by layer number. GetMask looks each name up through NameToLayer and
 * joins the bits of those found, so an empty list gives an empty mask.
 */
#include "platform/engine/Layers.h"

#include <array>

namespace platform::engine {

namespace {

// The names other clients and files use, spelling included; unnamed layers are "".
constexpr std::array<std::string_view, Layers::Count> kLayerNames = [] {
  std::array<std::string_view, Layers::Count> names{};
  names[Layers::Default] = "Default";
  names[Layers::TransparentFX] = "TransparentFX";
  names[Layers::IgnoreRaycast] = "Ignore Raycast";
  names[Layers::Water] = "Water";
  names[Layers::UI] = "UI";
  names[Layers::LocalPlayer] = "LocalPlayer";
  names[Layers::NetworkPlayer] = "NetworkPlayer";
  names[Layers::FirstView] = "FirstView";
  names[Layers::PlayerSkin] = "PlayerSkin";
  names[Layers::CameraHiden] = "CameraHiden";
  return names;
}();

}  // namespace

int Layers::NameToLayer(std::string_view name) {
  // Unnamed slots hold empty text too, so without this an empty name would match index 3, the
  // first gap.
  if (name.empty()) return -1;
  for (int layer = 0; layer < Count; ++layer)
    if (kLayerNames[layer] == name) return layer;
  return -1;
}

std::string_view Layers::LayerToName(int layer) {
  if (layer < 0 || layer >= Count) return {};
  return kLayerNames[layer];
}

LayerMask LayerMask::GetMask(std::initializer_list<std::string_view> names) {
  LayerMask mask;
  for (std::string_view name : names)
    if (int layer = Layers::NameToLayer(name); layer >= 0) mask = mask | Of(layer);
  return mask;
}

}  // namespace platform::engine
