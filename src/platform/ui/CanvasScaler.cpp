/*
 * Turns a screen size into pixels per canvas unit, either as a fixed factor or from the width and
 * height ratios to the reference resolution.
 */
#include "platform/ui/CanvasScaler.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Reflect.h"

SANDBOX_ENUM(platform::ui::ScaleMode, "ConstantPixelSize", "ScaleWithScreenSize");
SANDBOX_ENUM(platform::ui::ScreenMatchMode, "MatchWidthOrHeight", "Expand", "Shrink");

namespace platform::ui {

SANDBOX_COMPONENT(CanvasScaler) {
  t.Field("uiScaleMode", &CanvasScaler::uiScaleMode);
  t.Field("scaleFactor", &CanvasScaler::scaleFactor).Positive();
  t.Field("referenceResolution", &CanvasScaler::referenceResolution).Positive();
  t.Field("screenMatchMode", &CanvasScaler::screenMatchMode);
  t.Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight).Range(0, 1);
}

float CanvasScaler::ComputeScale(core::Vector2 screen) const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor > 0 ? scaleFactor : 1;
  // A zero size would make a ratio zero or infinite and break the logarithms below, so the scale
  // falls back to 1.
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1;
  float sx = screen.x / referenceResolution.x;
  float sy = screen.y / referenceResolution.y;
  switch (screenMatchMode) {
    // The smaller ratio keeps the whole reference area on screen, the larger lets it overflow one
    // axis. For 1600x600 against 800x600 these are 1 and 2, and an even match gives about 1.41.
    case ScreenMatchMode::Expand: return std::min(sx, sy);
    case ScreenMatchMode::Shrink: return std::max(sx, sy);
    case ScreenMatchMode::MatchWidthOrHeight: break;
  }
  // Blending in log space keeps a 2x wider and 2x taller screen symmetric.
  float match = std::clamp(matchWidthOrHeight, 0.f, 1.f);
  return std::exp2(std::log2(sx) * (1 - match) + std::log2(sy) * match);
}

}  // namespace platform::ui
