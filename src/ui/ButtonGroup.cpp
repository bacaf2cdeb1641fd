/*
 * Collects the buttons below the object once, in Awake, keyed by object name, and sends every
 * press through OnClick, which moves the highlight from previousButton to the new one and then
 * raises OnSelect.
 */
#include "ui/ButtonGroup.h"

#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"

SANDBOX_COMPONENT(ButtonGroup) {
  t.Field("defaultColor", &ButtonGroup::defaultColor);
  t.Field("highlightedColor", &ButtonGroup::highlightedColor);
  t.Field("additionDefaultColor", &ButtonGroup::additionDefaultColor);
  t.Field("additionHighlightedColor", &ButtonGroup::additionHighlightedColor);
}

void ButtonGroup::Awake() {
  std::string first;
  for (platform::ui::Button* button : gameObject().GetComponentsInChildren<platform::ui::Button>(true)) {
    const std::string& name = button->gameObject().name();
    ButtonGroupEntity entry;
    entry.button.Reset(button);
    // The button's own image is first in hierarchy order; the additional one is the last found.
    std::vector<platform::ui::Image*> images = button->gameObject().GetComponentsInChildren<platform::ui::Image>(true);
    if (!images.empty() && images.back() != button->gameObject().GetComponent<platform::ui::Image>())
      entry.addtionalImage.Reset(images.back());
    // The lambda copies the name, so it keeps the one read here even if the object is renamed.
    button->onClick.Add([this, name] { OnClick(name); });
    if (first.empty()) first = name;
    // Names should be distinct: a second button of the same name replaces the first one's entry.
    buttons[name] = entry;
    Paint(name, false);
  }
  // Runs the full click path, so OnSelect fires too, heard only by listeners added before this
  // Awake.
  if (!first.empty()) OnClick(first);
}

void ButtonGroup::Paint(const std::string& name, bool highlighted) {
  auto it = buttons.find(name);
  if (it == buttons.end()) return;
  if (it->second.button)
    if (auto* image = it->second.button->gameObject().GetComponent<platform::ui::Image>())
      image->color = highlighted ? highlightedColor : defaultColor;
  if (it->second.addtionalImage)
    it->second.addtionalImage->color = highlighted ? additionHighlightedColor : additionDefaultColor;
}

void ButtonGroup::OnClick(const std::string& name) {
  // Unpainting comes first, so pressing the highlighted button again leaves it highlighted.
  if (!previousButton.empty()) Paint(previousButton, false);
  Paint(name, true);
  previousButton = name;
  OnSelect.Invoke(name);
}
