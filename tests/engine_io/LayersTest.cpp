/*
 * Checks the fixed table that ties layer names to indices, in both directions, and the bit masks
 * built from those names. Names must match exactly, and a name or index outside the table gives -1
 * or an empty string instead of an error.
 */
#include "platform/engine/Layers.h"

#include <gtest/gtest.h>

using namespace platform::engine;

namespace {

TEST(Layers, NamesAndIndicesOfTheLayerTable) {
  const std::pair<const char*, int> table[] = {
      {"Default", 0},     {"TransparentFX", 1}, {"Ignore Raycast", 2}, {"Water", 4},      {"UI", 5},
      {"LocalPlayer", 8}, {"NetworkPlayer", 9}, {"FirstView", 10},     {"PlayerSkin", 11}, {"CameraHiden", 12},
  };
  int named = 0;
  for (const auto& [name, index] : table) {
    EXPECT_EQ(Layers::NameToLayer(name), index) << name;
    EXPECT_EQ(Layers::LayerToName(index), name);
  }
  // The loop above proves only that the ten listed layers exist. Counting names over the whole
  // index range also catches a named layer that the table lacks.
  for (int layer = 0; layer < Layers::Count; ++layer)
    if (!Layers::LayerToName(layer).empty()) ++named;
  EXPECT_EQ(named, 10) << "every other layer is unnamed";

  for (const char* unknown : {"", "IgnoreRaycast", "default", "CameraHidden", "Nope"})
    EXPECT_EQ(Layers::NameToLayer(unknown), -1) << unknown;
  EXPECT_EQ(Layers::LayerToName(3), "");
  EXPECT_EQ(Layers::LayerToName(-1), "");
  EXPECT_EQ(Layers::LayerToName(32), "");
}

TEST(Layers, MaskOfNamesIgnoresUnknownOnes) {
  LayerMask mask = LayerMask::GetMask({"Default", "LocalPlayer", "No Such Layer", "Ignore Raycast"});
  // Bits 0, 8 and 2 give 1 + 256 + 4 = 261; the unknown name adds no bit.
  EXPECT_EQ(mask.value, (1u << 0) | (1u << 8) | (1u << 2));
  EXPECT_TRUE(mask.Contains(Layers::LocalPlayer));
  EXPECT_FALSE(mask.Contains(Layers::NetworkPlayer));
  EXPECT_EQ(LayerMask::GetMask({}), LayerMask());
  EXPECT_FALSE(kDefaultRaycastLayers.Contains(Layers::IgnoreRaycast));
  EXPECT_TRUE(kDefaultRaycastLayers.Contains(Layers::Water));
}

}  // namespace
