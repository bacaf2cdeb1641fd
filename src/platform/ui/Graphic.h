// Graphic: the base of everything drawn in a canvas (images, texts); the
// pointer hits graphics that are raycast targets.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"

namespace platform::ui {

class Canvas;
class RectTransform;
class Selectable;

class Graphic : public engine::Component {
 public:
  core::Color color = core::Color::white();
  bool raycastTarget = true;

  RectTransform* rectTransform() const;
  // The nearest canvas above (or on) this object.
  Canvas* canvas() const;
  // The colour as drawn: colour, the tint of the selectable it belongs to, and
  // the opacity of the canvas groups above.
  core::Color EffectiveColor() const;

  // The selectable whose state tints this graphic (set by the selectable).
  engine::Ref<Selectable> tintedBy;
};

}  // namespace platform::ui
