/*
 * Finds a canvas's place among nested canvases by walking up its parents, and registers it with
 * the UI system while it is enabled. Scale is decided once per tree, by the scaler on the root
 * canvas's object.
 */
#include "platform/ui/Canvas.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/CanvasScaler.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"
#include "platform/ui/UiLookup.h"

namespace platform::ui {

SANDBOX_COMPONENT(Canvas) {
  t.Field("sortingOrder", &Canvas::sortingOrder);
  t.Field("overrideSorting", &Canvas::overrideSorting);
  t.Field("worldAnchored", &Canvas::worldAnchored);
}

bool Canvas::AnchorOnScreen(core::Vector2& screenPoint) const {
  // Without a UI system the canvas counts as off view.
  const UISystem* system = engine().FindService<UISystem>();
  return system && system->WorldToScreenPoint(transform().position(), screenPoint);
}

bool Canvas::isRootCanvas() const {
  for (engine::Transform* p = transform().parent(); p; p = p->parent())
    if (FindExact<Canvas>(p->gameObject())) return false;
  return true;
}

Canvas* Canvas::rootCanvas() {
  // The walk goes on past the nearest canvas, so the topmost one wins.
  Canvas* found = this;
  for (engine::Transform* p = transform().parent(); p; p = p->parent())
    if (auto* c = FindExact<Canvas>(p->gameObject())) found = c;
  return found;
}

float Canvas::scaleFactor() const {
  const Canvas* root = const_cast<Canvas*>(this)->rootCanvas();
  const CanvasScaler* scaler = FindExact<CanvasScaler>(root->gameObject());
  // A missing or disabled scaler means one pixel per unit; a scaler on a nested canvas is ignored.
  if (!scaler || !scaler->enabled()) return 1;
  return scaler->ComputeScale(engine().Service<UISystem>().screenSize());
}

RectTransform* Canvas::rectTransform() const { return FindExact<RectTransform>(gameObject()); }

void Canvas::OnEnable() { engine().Service<UISystem>().AddCanvas(*this); }

void Canvas::OnDisable() {
  // Tolerates a missing UI system, unlike OnEnable, which has to register.
  if (auto* system = engine().FindService<UISystem>()) system->RemoveCanvas(*this);
}

}  // namespace platform::ui
