/*
 * Works out a widget's state and tint from its flags whenever they are asked for, so a held press
 * is the only thing remembered between pointer events. Pointer down sets that flag if input is
 * allowed; pointer up and disabling clear it. Button adds a click that passes the same
 * interactability test before it raises its event.
 */
#include "platform/ui/Selectable.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Graphic.h"

namespace platform::ui {

SANDBOX_RECORD(ColorBlock) {
  t.Field("normalColor", &ColorBlock::normalColor);
  t.Field("highlightedColor", &ColorBlock::highlightedColor);
  t.Field("pressedColor", &ColorBlock::pressedColor);
  t.Field("disabledColor", &ColorBlock::disabledColor);
  t.Field("colorMultiplier", &ColorBlock::colorMultiplier).Positive();
}

SANDBOX_COMPONENT(Selectable) {
  t.Field("interactable", &Selectable::interactable);
  t.Field("targetGraphic", &Selectable::targetGraphic);
  t.Field("colors", &Selectable::colors);
}

SANDBOX_COMPONENT_BASE(Button, Selectable) {}

bool Selectable::IsInteractable() const {
  return interactable && enabled() && gameObject().activeInHierarchy() && GroupsAllowInteraction(gameObject());
}

SelectionState Selectable::currentState() const {
  // Disabled outranks a held press: a widget made non-interactable while pressed reports Disabled,
  // and Pressed again if it is restored before the release.
  if (!IsInteractable()) return SelectionState::Disabled;
  return pressed_ ? SelectionState::Pressed : SelectionState::Normal;
}

core::Color Selectable::CurrentTint() const {
  switch (currentState()) {
    case SelectionState::Disabled: return colors.disabledColor * colors.colorMultiplier;
    case SelectionState::Pressed: return colors.pressedColor * colors.colorMultiplier;
    case SelectionState::Normal: break;
  }
  return colors.normalColor * colors.colorMultiplier;
}

void Selectable::Awake() {
  if (!targetGraphic) targetGraphic = GetComponent<Graphic>();
  if (Graphic* g = targetGraphic.get()) g->tintedBy = this;
}

// Without this, a widget disabled while held would come back as Pressed if the release never
// reached it.
void Selectable::OnDisable() { pressed_ = false; }

void Selectable::OnPointerDown(PointerEventData&) {
  if (IsInteractable()) pressed_ = true;
}

void Selectable::OnPointerUp(PointerEventData&) { pressed_ = false; }

bool Button::Press() {
  if (!IsInteractable()) return false;
  onClick.Invoke();
  return true;
}

void Button::OnPointerClick(PointerEventData&) { Press(); }

}  // namespace platform::ui
