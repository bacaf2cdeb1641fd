// CanvasScaler: the scale factor of a root canvas, so that interface layouts
// authored for a reference resolution fit every screen.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Component.h"

namespace platform::ui {

enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };

class CanvasScaler final : public engine::Component {
 public:
  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  float scaleFactor = 1;                           // ConstantPixelSize: pixels per unit
  core::Vector2 referenceResolution{800, 600};     // ScaleWithScreenSize: the authored size
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  float matchWidthOrHeight = 0;                    // 0 follows the width, 1 the height

  // Pixels per canvas unit on a screen of this size.
  float ComputeScale(core::Vector2 screenSize) const;
};

}  // namespace platform::ui
