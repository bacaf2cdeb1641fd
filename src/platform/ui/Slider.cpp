/*
 * Turns pointer positions into a value within a range and shows that value through a fill and a
 * handle. Pointer presses and drags are converted by ValueAtScreenPoint and go through SetValue to
 * Set, which constrains, stores, redraws and then notifies. ScreenPointAt is the opposite mapping,
 * from a normalized position to the screen. Both mappings use the same rectangle, axis and
 * reversal, so a change to one needs the same change in the other.
 */
#include "platform/ui/Slider.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"
#include "platform/ui/UiLookup.h"

SANDBOX_ENUM(platform::ui::SliderDirection, "LeftToRight", "RightToLeft", "BottomToTop", "TopToBottom");

namespace platform::ui {

using core::Mathf::Clamp01;

SANDBOX_COMPONENT_BASE(Slider, Selectable) {
  t.Field("minValue", &Slider::minValue);
  t.Field("maxValue", &Slider::maxValue);
  t.Field("value", &Slider::value);
  t.Field("wholeNumbers", &Slider::wholeNumbers);
  t.Field("direction", &Slider::direction);
  t.Field("fillRect", &Slider::fillRect);
  t.Field("handleRect", &Slider::handleRect);
}

namespace {
int AxisOf(SliderDirection d) {
  return d == SliderDirection::LeftToRight || d == SliderDirection::RightToLeft ? 0 : 1;
}
bool Reversed(SliderDirection d) {
  return d == SliderDirection::RightToLeft || d == SliderDirection::TopToBottom;
}
float& At(core::Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
}  // namespace

float Slider::Constrain(float v) const {
  // std::clamp needs its bounds in order, so a minimum above the maximum is sorted first: with 10
  // and 0, a value of 12 becomes 10.
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  return wholeNumbers ? core::Mathf::Round(v) : v;
}

void Slider::Set(float v, bool notify) {
  v = Constrain(v);
  if (v == value) {
    // The value may stay while the range moves: 5 in 0..10 sits at 0.5, and raising the maximum to
    // 20 puts it at 0.25 with no event.
    UpdateVisuals();
    return;
  }
  value = v;
  UpdateVisuals();
  if (notify) onValueChanged.Invoke(value);
}

void Slider::SetValue(float v) { Set(v, true); }
void Slider::SetValueWithoutNotify(float v) { Set(v, false); }

void Slider::SetMinValue(float v) {
  minValue = v;
  Set(value, true);
}

void Slider::SetMaxValue(float v) {
  maxValue = v;
  Set(value, true);
}

float Slider::normalizedValue() const {
  // A range without width has no position to report, so it counts as the start.
  if (core::Mathf::Approximately(minValue, maxValue)) return 0;
  return core::Mathf::InverseLerp(minValue, maxValue, value);
}

void Slider::SetNormalizedValue(float t) { SetValue(core::Mathf::Lerp(minValue, maxValue, t)); }

// Measures against the parent of the fill or handle, because those two move with the value and
// would shift the scale during a drag.
RectTransform* Slider::clickRect() const {
  if (RectTransform* f = fillRect.get())
    if (RectTransform* p = f->parent()) return p;
  if (RectTransform* h = handleRect.get())
    if (RectTransform* p = h->parent()) return p;
  return FindExact<RectTransform>(gameObject());
}

float Slider::ValueAtScreenPoint(core::Vector2 screenPoint) const {
  RectTransform* area = clickRect();
  if (!area) return value;
  const int axis = AxisOf(direction);
  Rect r = area->rect();
  core::Vector2 local = area->ScreenToLocalPoint(screenPoint);
  float length = axis == 0 ? r.width : r.height;
  if (length <= 0) return value;
  // With a left edge of -50 and a width of 200, local x 100 gives 150 / 200 = 0.75; RightToLeft
  // makes it 0.25, which is 2.5 in 0..10.
  float t = Clamp01(((axis == 0 ? local.x : local.y) - (axis == 0 ? r.x : r.y)) / length);
  if (Reversed(direction)) t = 1 - t;
  return core::Mathf::Lerp(minValue, maxValue, t);
}

core::Vector2 Slider::ScreenPointAt(float normalized) const {
  RectTransform* area = clickRect();
  if (!area) return {};
  const int axis = AxisOf(direction);
  float t = Clamp01(normalized);
  if (Reversed(direction)) t = 1 - t;
  Rect r = area->rect();
  core::Vector2 local = r.center();
  if (axis == 0) local.x = r.x + t * r.width;
  else local.y = r.y + t * r.height;
  return area->LocalToScreenPoint(local);
}

void Slider::UpdateVisuals() {
  const int axis = AxisOf(direction);
  const float t = normalizedValue();
  const bool reversed = Reversed(direction);
  if (RectTransform* fill = fillRect.get()) {
    Image* image = fill->GetComponent<Image>();
    // A Filled image is cut by its fill amount; others are stretched by anchors. Reversed at t =
    // 0.3, the fill spans 0.7 to 1 on the axis.
    if (image && image->type == ImageType::Filled) {
      image->fillAmount = t;
    } else {
      fill->anchorMin = {0, 0};
      fill->anchorMax = {1, 1};
      if (reversed) At(fill->anchorMin, axis) = 1 - t;
      else At(fill->anchorMax, axis) = t;
    }
  }
  if (RectTransform* handle = handleRect.get()) {
    float at = reversed ? 1 - t : t;
    At(handle->anchorMin, axis) = at;
    At(handle->anchorMax, axis) = at;
  }
}

void Slider::OnEnable() {
  engine().Service<UISystem>().AddLayoutController();
  // Brings a value set up outside the range into it without telling listeners.
  Set(value, false);
}

void Slider::OnDisable() {
  Selectable::OnDisable();
  // The registration made in OnEnable is given back only if the UI system still exists.
  if (auto* system = engine().FindService<UISystem>()) system->RemoveLayoutController();
}

void Slider::OnPointerDown(PointerEventData& event) {
  Selectable::OnPointerDown(event);
  if (IsInteractable()) SetValue(ValueAtScreenPoint(event.position));
}

void Slider::OnDrag(PointerEventData& event) {
  if (IsInteractable()) SetValue(ValueAtScreenPoint(event.position));
}

}  // namespace platform::ui
