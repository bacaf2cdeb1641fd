// Toggle: an on/off switch; in a ToggleGroup at most one is on.
#pragma once

#include "platform/core/Event.h"
#include "platform/engine/Object.h"
#include "platform/ui/Selectable.h"

namespace platform::ui {

class Graphic;
class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler {
 public:
  bool isOn = false;
  engine::Ref<Graphic> graphic;    // the check mark, shown while on
  engine::Ref<ToggleGroup> group;  // optional
  core::Event<bool> onValueChanged;

  void SetIsOn(bool value);
  void SetIsOnWithoutNotify(bool value);
  void SetGroup(ToggleGroup* newGroup);
  // A click from code, with the rules of a click from the pointer.
  bool Press();

  void Awake() override;
  void OnEnable() override;
  void OnDestroy() override;
  void OnPointerClick(PointerEventData& event) override;

 private:
  void Set(bool value, bool notify);
  void UpdateGraphic();
  friend class ToggleGroup;
};

}  // namespace platform::ui
