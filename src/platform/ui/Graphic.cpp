/*
 * Registers the serialised fields of Graphic and RectMask2D and works out what a graphic needs
 * from its surroundings: its rectangle, its canvas and its drawn colour. The methods here store no
 * result, so a new parent or tint shows at the next call.
 */
#include "platform/ui/Graphic.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/UiLookup.h"

namespace platform::ui {

SANDBOX_COMPONENT(Graphic) {
  t.Field("color", &Graphic::color);
  t.Field("raycastTarget", &Graphic::raycastTarget);
}

SANDBOX_COMPONENT(RectMask2D) {}

RectTransform* Graphic::rectTransform() const { return FindExact<RectTransform>(gameObject()); }

Canvas* Graphic::canvas() const {
  for (engine::Transform* t = &transform(); t; t = t->parent())
    if (Canvas* c = FindExact<Canvas>(t->gameObject())) return c;
  return nullptr;
}

core::Color Graphic::EffectiveColor() const {
  core::Color c = color;
  // Without a selectable the colour stays untinted. The group opacity scales alpha alone.
  if (Selectable* s = tintedBy.get()) c = c * s->CurrentTint();
  c.a *= GroupAlpha(gameObject());
  return c;
}

}  // namespace platform::ui
