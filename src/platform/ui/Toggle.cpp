/*
 * Switches toggles on and off and keeps those of one group exclusive. Clicks and the public
 * setters end in Toggle::Set, which applies the group's rules, stores the state, has the group
 * switch the others off, updates the check mark and raises the event. The group does its part by
 * calling Set on the other toggles, so their events come before that of the toggle being switched
 * on.
 */
#include "platform/ui/Toggle.h"

#include <algorithm>

#include "platform/engine/Reflect.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/ToggleGroup.h"

namespace platform::ui {

SANDBOX_COMPONENT_BASE(Toggle, Selectable) {
  t.Field("isOn", &Toggle::isOn);
  t.Field("graphic", &Toggle::graphic);
  t.Field("group", &Toggle::group);
}

SANDBOX_COMPONENT(ToggleGroup) { t.Field("allowSwitchOff", &ToggleGroup::allowSwitchOff); }

// --- Toggle ------------------------------------------------------------------------

void Toggle::Awake() {
  Selectable::Awake();
  if (ToggleGroup* g = group.get()) g->Register(*this);
  UpdateGraphic();
}

void Toggle::OnEnable() { UpdateGraphic(); }

void Toggle::OnDestroy() {
  if (ToggleGroup* g = group.get()) g->Unregister(*this);
}

void Toggle::SetIsOn(bool value) { Set(value, true); }
void Toggle::SetIsOnWithoutNotify(bool value) { Set(value, false); }

void Toggle::Set(bool value, bool notify) {
  // An unchanged state raises no event.
  if (isOn == value) return;
  ToggleGroup* g = group.get();
  // The group's rules hold only while both the group and this toggle are active and enabled.
  const bool inGroup = g && g->isActiveAndEnabled() && isActiveAndEnabled();
  // The last toggle on in a group that must keep one on stays on.
  if (inGroup && !value && !g->allowSwitchOff && g->ActiveToggles().size() <= 1) return;
  // Stored before the group is told: with this toggle and the old one both counted as on, the old
  // one passes the "last toggle on" test above and can go off.
  isOn = value;
  if (inGroup && isOn) g->NotifyToggleOn(*this);
  UpdateGraphic();
  if (notify) onValueChanged.Invoke(isOn);
}

void Toggle::SetGroup(ToggleGroup* newGroup) {
  if (ToggleGroup* old = group.get()) old->Unregister(*this);
  group = newGroup;
  if (newGroup) {
    newGroup->Register(*this);
    // A toggle that joins while on takes over from the group's current one.
    if (isOn && newGroup->isActiveAndEnabled() && isActiveAndEnabled()) newGroup->NotifyToggleOn(*this);
  }
}

bool Toggle::Press() {
  if (!IsInteractable()) return false;
  SetIsOn(!isOn);
  return true;
}

void Toggle::OnPointerClick(PointerEventData&) { Press(); }

void Toggle::UpdateGraphic() {
  if (Graphic* g = graphic.get()) g->SetEnabled(isOn);
}

// --- ToggleGroup ---------------------------------------------------------------------

void ToggleGroup::Register(Toggle& toggle) {
  for (const auto& t : toggles_)
    if (t.get() == &toggle) return;
  toggles_.push_back(&toggle);
}

void ToggleGroup::Unregister(Toggle& toggle) {
  // Also drops references to toggles that no longer exist.
  std::erase_if(toggles_, [&](const engine::Ref<Toggle>& t) { return !t || t.get() == &toggle; });
}

void ToggleGroup::NotifyToggleOn(Toggle& toggle) {
  // Walks a copy, since listeners run by Set may register or unregister toggles.
  for (const auto& ref : std::vector<engine::Ref<Toggle>>(toggles_))
    if (Toggle* t = ref.get(); t && t != &toggle && t->isOn) t->Set(false, true);
}

bool ToggleGroup::AnyTogglesOn() const { return !ActiveToggles().empty(); }

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
  std::vector<Toggle*> on;
  for (const auto& ref : toggles_)
    if (Toggle* t = ref.get(); t && t->isOn) on.push_back(t);
  return on;
}

void ToggleGroup::SetAllTogglesOff() {
  bool keep = allowSwitchOff;
  // Lifted for the loop, because the last toggle on would otherwise refuse to go off.
  allowSwitchOff = true;
  for (const auto& ref : std::vector<engine::Ref<Toggle>>(toggles_))
    if (Toggle* t = ref.get()) t->SetIsOn(false);
  allowSwitchOff = keep;
}

void ToggleGroup::Start() {
  // One toggle on when the group needs one: the first that is on, else the first.
  std::vector<Toggle*> on = ActiveToggles();
  if (on.empty()) {
    if (!allowSwitchOff && !toggles_.empty())
      if (Toggle* first = toggles_.front().get()) first->SetIsOn(true);
    return;
  }
  on.front()->SetIsOn(true);
  // SetIsOn returns early for a toggle that is already on, so the others that began on are
  // switched off here, with their events.
  NotifyToggleOn(*on.front());
}

}  // namespace platform::ui
