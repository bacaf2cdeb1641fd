/*
 * Moves listed rectangles between their mouse and touch places. Awake records the mouse places,
 * and Update applies a layout only when the mode differs from the last one applied.
 */
#include "ui/TouchLayout.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

SANDBOX_RECORD(TouchPlacement) {
  t.Field("target", &TouchPlacement::target);
  t.Field("anchoredPosition", &TouchPlacement::anchoredPosition);
  t.Field("sizeDelta", &TouchPlacement::sizeDelta);
}

SANDBOX_COMPONENT(TouchLayout) { t.Field("placements", &TouchLayout::placements); }

void TouchLayout::Awake() {
  mouse_.clear();
  // An empty place is stored for a missing target, so that mouse_ and placements keep matching
  // indices.
  for (const TouchPlacement& placement : placements)
    mouse_.push_back(placement.target ? Place{placement.target->anchoredPosition, placement.target->sizeDelta}
                                      : Place{});
  // touch_ starts false, so this moves something only when touch mode is already on.
  Update();
}

void TouchLayout::Update() {
  const bool touch = engine().input().mouseAsTouch() || engine().application().isMobilePlatform();
  if (touch != touch_) Apply(touch);
}

void TouchLayout::Apply(bool touch) {
  touch_ = touch;
  for (size_t i = 0; i < placements.size() && i < mouse_.size(); ++i) {
    platform::ui::RectTransform* target = placements[i].target.get();
    if (!target) continue;
    target->anchoredPosition = touch ? placements[i].anchoredPosition : mouse_[i].anchoredPosition;
    target->sizeDelta = touch ? placements[i].sizeDelta : mouse_[i].sizeDelta;
  }
}
