// Button: raises onClick when pressed and released over it while interactable.
#pragma once

#include "platform/core/Event.h"
#include "platform/ui/Selectable.h"

namespace platform::ui {

class Button : public Selectable, public IPointerClickHandler {
 public:
  core::Event<> onClick;

  // A click from code, with the rules of a click from the pointer: false (and
  // no event) when the button is not interactable.
  bool Press();

  void OnPointerClick(PointerEventData& event) override;
};

}  // namespace platform::ui
