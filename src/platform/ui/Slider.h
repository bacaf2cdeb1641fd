// Slider: a value between a minimum and a maximum, set by dragging along it.
// The fill and the handle follow the value (during every layout pass, so a
// value written directly also shows).
#pragma once

#include "platform/core/Event.h"
#include "platform/engine/Object.h"
#include "platform/ui/LayoutRebuilder.h"
#include "platform/ui/Selectable.h"

namespace platform::ui {

class RectTransform;

enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

class Slider : public Selectable, public IDragHandler, public ILayoutController {
 public:
  float minValue = 0;
  float maxValue = 1;
  float value = 0;
  bool wholeNumbers = false;
  SliderDirection direction = SliderDirection::LeftToRight;
  engine::Ref<RectTransform> fillRect;
  engine::Ref<RectTransform> handleRect;
  core::Event<float> onValueChanged;

  // Clamped to min..max (rounded with wholeNumbers); raises onValueChanged when it changes.
  void SetValue(float newValue);
  void SetValueWithoutNotify(float newValue);
  void SetMinValue(float v);
  void SetMaxValue(float v);
  float normalizedValue() const;
  void SetNormalizedValue(float t);
  // The value the pointer at this screen point stands for.
  float ValueAtScreenPoint(core::Vector2 screenPoint) const;
  // The screen point along the slider that stands for a normalized value.
  core::Vector2 ScreenPointAt(float normalized) const;
  void UpdateVisuals();

  void OnEnable() override;
  void OnDisable() override;
  void OnPointerDown(PointerEventData& event) override;
  void OnDrag(PointerEventData& event) override;
  bool UseDragThreshold() const override { return false; }
  void SetLayoutHorizontal() override { UpdateVisuals(); }
  void SetLayoutVertical() override {}

 private:
  float Constrain(float v) const;
  void Set(float v, bool notify);
  RectTransform* clickRect() const;
};

}  // namespace platform::ui
