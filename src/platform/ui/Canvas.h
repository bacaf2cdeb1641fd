// Canvas: the root of a widget tree drawn over the screen. A root canvas's
// rectangle is the screen (of the engine's UI system) divided by the scale
// factor of its CanvasScaler. A canvas under another canvas is a plain
// rectangle unless it overrides sorting: then its subtree is drawn (and hit)
// as its own layer, ordered by sortingOrder with the root canvases.
#pragma once

#include "platform/engine/Component.h"

namespace platform::ui {

class RectTransform;

class Canvas final : public engine::Component {
 public:
  int sortingOrder = 0;          // higher is drawn later, on top
  bool overrideSorting = false;  // for a nested canvas: draw as its own layer

  bool isRootCanvas() const;
  // Its own layer in the draw order: a root canvas, or a nested one overriding sorting.
  bool isLayer() const { return isRootCanvas() || overrideSorting; }
  Canvas* rootCanvas();
  // Screen pixels per canvas unit.
  float scaleFactor() const;
  RectTransform* rectTransform() const;

  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace platform::ui
