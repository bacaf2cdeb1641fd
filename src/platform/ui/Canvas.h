// Canvas: the root of a widget tree drawn over the screen. A root canvas's
// rectangle is the screen (of the engine's UI system) divided by the scale
// factor of its CanvasScaler. A canvas under another canvas is a plain
// rectangle unless it overrides sorting: then its subtree is drawn (and hit)
// as its own layer, ordered by sortingOrder with the root canvases.
//
// A world-anchored root canvas (a name tag or a chat bubble over a player's
// head) is not the screen: its rectangle is its own size, and it is drawn
// centred on the screen point where the main camera sees its object's world
// position, one canvas unit per pixel times its scale factor, under every
// canvas of the screen. While that
// point is behind the camera (or no renderer tells where it is) it is
// neither drawn nor hit.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Component.h"

namespace platform::ui {

class RectTransform;

class Canvas final : public engine::Component {
 public:
  int sortingOrder = 0;          // higher is drawn later, on top
  bool overrideSorting = false;  // for a nested canvas: draw as its own layer
  bool worldAnchored = false;    // for a root canvas: drawn at its object's place in the world

  bool isRootCanvas() const;
  // Its own layer in the draw order: a root canvas, or a nested one overriding sorting.
  bool isLayer() const { return isRootCanvas() || overrideSorting; }
  Canvas* rootCanvas();
  // Screen pixels per canvas unit.
  float scaleFactor() const;
  // A world-anchored root canvas.
  bool isWorldAnchored() const { return worldAnchored && isRootCanvas(); }
  // Where a world-anchored canvas is on the screen now; false when it is not
  // on view (behind the camera, or nothing projects the world).
  bool AnchorOnScreen(core::Vector2& screenPoint) const;
  RectTransform* rectTransform() const;

  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace platform::ui
