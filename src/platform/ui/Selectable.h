// Selectable: the base of widgets the player operates (buttons, toggles,
// sliders, input fields, drop-downs). A selectable takes input only while it is
// interactable, enabled, active in the hierarchy and every canvas group above
// it is interactable; its target graphic is tinted by its state.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/ui/EventData.h"

namespace platform::ui {

class Graphic;

enum class SelectionState { Normal, Pressed, Disabled };

struct ColorBlock {
  core::Color normalColor = core::Color::white();
  core::Color highlightedColor{0.9607843f, 0.9607843f, 0.9607843f, 1};
  core::Color pressedColor{0.7843137f, 0.7843137f, 0.7843137f, 1};
  core::Color disabledColor{0.7843137f, 0.7843137f, 0.7843137f, 0.5019608f};
  float colorMultiplier = 1;
};

class Selectable : public engine::Component, public IPointerDownHandler, public IPointerUpHandler {
 public:
  bool interactable = true;
  engine::Ref<Graphic> targetGraphic;  // tinted by the state; the graphic on this object when unset
  ColorBlock colors;

  bool IsInteractable() const;
  void SetInteractable(bool value) { interactable = value; }
  SelectionState currentState() const;
  core::Color CurrentTint() const;

  void Awake() override;
  void OnDisable() override;
  void OnPointerDown(PointerEventData& event) override;
  void OnPointerUp(PointerEventData& event) override;

 protected:
  bool pressed_ = false;
};

}  // namespace platform::ui
