/*
 * Shows one panel of a list at a time and tracks it by index. ActivePanel sets that index, and the
 * sub-panel methods work only within the panel it points to. Lookups compare the names of the root
 * objects, and the first match wins.
 */
#include "ui/Panels.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

using platform::engine::GameObject;
using platform::engine::Ref;

SANDBOX_RECORD(SubPanel) { t.Field("panel", &SubPanel::panel); }

SANDBOX_RECORD(Panel) {
  t.Field("panel", &Panel::panel);
  t.Field("objectsToActivate", &Panel::objectsToActivate);
  t.Field("objectsToDeactivate", &Panel::objectsToDeactivate);
  t.Field("subpanels", &Panel::subpanels);
}

SANDBOX_COMPONENT(Panels) { t.Field("panels", &Panels::panels); }

namespace {
void SetActive(const Ref<GameObject>& object, bool active) {
  if (object) object->SetActive(active);
}
void Switch(const Panel& panel, bool on) {
  SetActive(panel.panel, on);
  for (const auto& object : panel.objectsToActivate) SetActive(object, on);
  // These objects get the opposite state, so switching a panel off shows them.
  for (const auto& object : panel.objectsToDeactivate) SetActive(object, !on);
}
bool Named(const Ref<GameObject>& object, std::string_view name) { return object && object->name() == name; }
}  // namespace

const Panel* Panels::currentPanel() const {
  // The index is checked against the size because `panels` is public and may have shrunk since the
  // choice.
  return current_ >= 0 && current_ < static_cast<int>(panels.size()) ? &panels[current_] : nullptr;
}

std::string_view Panels::currentPanelName() const {
  const Panel* panel = currentPanel();
  return panel && panel->panel ? std::string_view(panel->panel->name()) : std::string_view();
}

void Panels::ActivePanel(std::string_view name) {
  // Everything off first, so that an object several panels list ends as the
  // chosen panel wants it.
  for (const Panel& panel : panels) Switch(panel, false);
  // Reset before the search, so an unknown name leaves no current panel rather than the previous
  // one.
  current_ = -1;
  for (size_t i = 0; i < panels.size(); ++i)
    if (Named(panels[i].panel, name)) {
      current_ = static_cast<int>(i);
      break;
    }
  if (current_ < 0) {
    engine().log().Error("Panel didnt find");
    return;
  }
  Switch(panels[current_], true);
}

void Panels::ActiveSubPanel(std::string_view name) {
  if (current_ < 0 || current_ >= static_cast<int>(panels.size())) return;
  // Hiding comes first, so an unknown name leaves no sub-panel shown.
  for (const SubPanel& sub : panels[current_].subpanels)
    if (sub.panel && sub.panel->activeSelf()) sub.panel->SetActive(false);
  if (SubPanel* sub = GetSubPanelByName(name)) SetActive(sub->panel, true);
}

void Panels::DisableAllPanel() {
  // Unlike ActivePanel, this touches neither the objects a panel lists nor current_, so
  // currentPanelName still names the hidden panel.
  for (const Panel& panel : panels)
    if (panel.panel && panel.panel->activeSelf()) panel.panel->SetActive(false);
}

Panel* Panels::GetPanelByName(std::string_view name) {
  for (Panel& panel : panels)
    if (Named(panel.panel, name)) return &panel;
  return nullptr;
}

SubPanel* Panels::GetSubPanelByName(std::string_view name) {
  if (current_ < 0 || current_ >= static_cast<int>(panels.size())) return nullptr;
  for (SubPanel& sub : panels[current_].subpanels)
    if (Named(sub.panel, name)) return &sub;
  return nullptr;
}
