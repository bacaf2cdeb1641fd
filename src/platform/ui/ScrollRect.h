// ScrollRect: a viewport over a larger content rectangle, moved by dragging and
// by the wheel. Normalized positions run 0..1: (0, 0) shows the content's
// bottom left, vertical 1 its top.
#pragma once

#include "platform/core/Event.h"
#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/ui/EventData.h"
#include "platform/ui/RectTransform.h"

namespace platform::ui {

enum class MovementType { Unrestricted, Clamped };

class ScrollRect : public engine::Component, public IDragHandler, public IScrollHandler {
 public:
  engine::Ref<RectTransform> content;
  engine::Ref<RectTransform> viewport;  // this object's rectangle when unset
  bool horizontal = true;
  bool vertical = true;
  MovementType movementType = MovementType::Clamped;
  float scrollSensitivity = 20;  // canvas units per wheel notch
  core::Event<core::Vector2> onValueChanged;

  core::Vector2 normalizedPosition() const;
  void SetNormalizedPosition(core::Vector2 value);
  float horizontalNormalizedPosition() const { return normalizedPosition().x; }
  float verticalNormalizedPosition() const { return normalizedPosition().y; }
  void SetHorizontalNormalizedPosition(float value);
  void SetVerticalNormalizedPosition(float value);
  void ScrollToBottom() { SetVerticalNormalizedPosition(0); }
  void ScrollToTop() { SetVerticalNormalizedPosition(1); }
  // Moves the content by canvas units, clamped to the viewport with Clamped movement.
  void Move(core::Vector2 delta);

  void OnBeginDrag(PointerEventData& event) override;
  void OnDrag(PointerEventData& event) override;
  void OnScroll(PointerEventData& event) override;

 private:
  RectTransform* viewRect() const;
  // Content and view bounds in the viewport's space; content smaller than the
  // view counts as view-sized, placed by its pivot.
  void Bounds(Rect& view, Rect& contentBounds) const;
  void SetNormalizedOnAxis(float value, int axis);
  void Clamp();
};

}  // namespace platform::ui
