/*
 * Moves a content rectangle behind a viewport by writing the content's anchoredPosition. No scroll
 * state is stored: Bounds measures both rectangles in the viewport's own space each time, and the
 * normalized position and the clamping are worked out from that. Drags and the wheel go through
 * Move, which clamps if the movement type asks for it, while the setters place the content
 * directly; both report through onValueChanged.
 */
#include "platform/ui/ScrollRect.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Reflect.h"
#include "platform/ui/UiLookup.h"

SANDBOX_ENUM(platform::ui::MovementType, "Unrestricted", "Clamped");

namespace platform::ui {

using core::Vector2;

SANDBOX_COMPONENT(ScrollRect) {
  t.Field("content", &ScrollRect::content);
  t.Field("viewport", &ScrollRect::viewport);
  t.Field("horizontal", &ScrollRect::horizontal);
  t.Field("vertical", &ScrollRect::vertical);
  t.Field("movementType", &ScrollRect::movementType);
  t.Field("scrollSensitivity", &ScrollRect::scrollSensitivity).NonNegative();
}

namespace {
float Get(Vector2 v, int axis) { return axis == 0 ? v.x : v.y; }
float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
}  // namespace

RectTransform* ScrollRect::viewRect() const {
  if (RectTransform* v = viewport.get()) return v;
  return FindExact<RectTransform>(gameObject());
}

void ScrollRect::Bounds(Rect& view, Rect& contentBounds) const {
  RectTransform* vr = viewRect();
  view = vr ? vr->rect() : Rect{};
  RectTransform* c = content.get();
  if (!vr || !c) {
    contentBounds = view;
    return;
  }
  auto corners = c->GetScreenCorners();
  Vector2 lo = vr->ScreenToLocalPoint(corners[0]), hi = lo;
  for (const Vector2& corner : corners) {
    Vector2 p = vr->ScreenToLocalPoint(corner);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  Vector2 size = hi - lo;
  Vector2 center = (lo + hi) * 0.5f;
  for (int axis = 0; axis < 2; ++axis) {
    // Content smaller than the view is widened to it, growing away from its pivot. With a view of
    // 100 and content from 0 to 60 with pivot 0, the excess is 40, the centre goes from 30 to 50,
    // and the bounds become 0 to 100.
    float excess = Get(view.size(), axis) - At(size, axis);
    if (excess > 0) {
      At(center, axis) -= excess * (Get(c->pivot, axis) - 0.5f);
      At(size, axis) = Get(view.size(), axis);
    }
  }
  contentBounds = Rect::MinMax(center - size * 0.5f, center + size * 0.5f);
}

Vector2 ScrollRect::normalizedPosition() const {
  Rect view, bounds;
  Bounds(view, bounds);
  Vector2 result;
  for (int axis = 0; axis < 2; ++axis) {
    float hidden = Get(bounds.size(), axis) - Get(view.size(), axis);
    float viewMin = Get(view.min(), axis), contentMin = Get(bounds.min(), axis);
    // 0 shows the left or bottom end, 1 the right or top. A view of 100 starting at 0 over content
    // of 300 starting at -50 gives 50 / 200 = 0.25. With nothing hidden the division is avoided
    // and the answer is 0 or 1.
    At(result, axis) = hidden > 0.001f ? (viewMin - contentMin) / hidden : (viewMin > contentMin + 0.001f ? 1.f : 0.f);
  }
  return result;
}

void ScrollRect::SetNormalizedOnAxis(float value, int axis) {
  RectTransform* c = content.get();
  if (!c) return;
  Rect view, bounds;
  Bounds(view, bounds);
  float hidden = Get(bounds.size(), axis) - Get(view.size(), axis);
  // The inverse of normalizedPosition. The value is not limited, so one outside 0 to 1 moves the
  // content's edge into the view.
  float contentMin = Get(view.min(), axis) - value * hidden;
  float offset = contentMin - Get(bounds.min(), axis);
  if (std::fabs(offset) > 0.0001f) At(c->anchoredPosition, axis) += offset;
}

void ScrollRect::SetNormalizedPosition(Vector2 value) {
  SetNormalizedOnAxis(value.x, 0);
  SetNormalizedOnAxis(value.y, 1);
  onValueChanged.Invoke(normalizedPosition());
}

void ScrollRect::SetHorizontalNormalizedPosition(float value) {
  SetNormalizedOnAxis(value, 0);
  onValueChanged.Invoke(normalizedPosition());
}

void ScrollRect::SetVerticalNormalizedPosition(float value) {
  SetNormalizedOnAxis(value, 1);
  onValueChanged.Invoke(normalizedPosition());
}

void ScrollRect::Clamp() {
  RectTransform* c = content.get();
  if (!c) return;
  Rect view, bounds;
  Bounds(view, bounds);
  for (int axis = 0; axis < 2; ++axis) {
    if ((axis == 0 && !horizontal) || (axis == 1 && !vertical)) continue;
    float minOffset = Get(view.min(), axis) - Get(bounds.min(), axis);
    float maxOffset = Get(view.max(), axis) - Get(bounds.max(), axis);
    // Bounds are never smaller than the view, so at most one edge can have a gap. Content from 20
    // to 320 in a view from 0 to 100 gives a minOffset of -20, which closes it.
    if (minOffset < -0.001f) At(c->anchoredPosition, axis) += minOffset;
    else if (maxOffset > 0.001f) At(c->anchoredPosition, axis) += maxOffset;
  }
}

void ScrollRect::Move(Vector2 delta) {
  RectTransform* c = content.get();
  if (!c) return;
  if (!horizontal) delta.x = 0;
  if (!vertical) delta.y = 0;
  c->anchoredPosition += delta;
  if (movementType == MovementType::Clamped) Clamp();
  onValueChanged.Invoke(normalizedPosition());
}

// Nothing to remember here, as OnDrag works from each event's own delta.
void ScrollRect::OnBeginDrag(PointerEventData&) {}

void ScrollRect::OnDrag(PointerEventData& event) {
  RectTransform* vr = viewRect();
  if (!vr) return;
  // The pointer's movement in the viewport's units.
  Move(vr->ScreenToLocalPoint(event.position) - vr->ScreenToLocalPoint(event.position - event.delta));
}

void ScrollRect::OnScroll(PointerEventData& event) {
  Vector2 delta = event.scrollDelta;
  // A wheel turned up shows what lies above: the content moves down.
  delta.y = -delta.y;
  // Lets a plain wheel scroll a horizontal-only view: a wheel step of (0, 1) is (0, -1) by now and
  // becomes (-1, 0), moving the content left.
  if (!vertical && horizontal && std::fabs(delta.x) < std::fabs(delta.y)) delta = {delta.y, 0};
  Move(delta * scrollSensitivity);
}

}  // namespace platform::ui
