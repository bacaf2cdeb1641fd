// Dropdown: a choice among text options. A press opens the list of options
// (a child object "Dropdown List" drawn above everything, one "Item <i>" per
// option); choosing an item selects it and closes the list, a press anywhere
// else closes it.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/engine/Object.h"
#include "platform/ui/Selectable.h"

namespace platform::engine {
class GameObject;
}

namespace platform::ui {

class Image;
class Text;

struct DropdownOption {
  std::string text;
  std::string image;  // picture name, may be empty
  bool operator==(const DropdownOption&) const = default;
};

class Dropdown : public Selectable, public IPointerClickHandler {
 public:
  std::vector<DropdownOption> options;
  int value = 0;
  engine::Ref<Text> captionText;    // shows the chosen option's text
  engine::Ref<Image> captionImage;  // shows the chosen option's picture
  float itemHeight = 0;             // canvas units per list item; 0: the drop-down's height
  core::Event<int> onValueChanged;

  // Clamped to the options; raises onValueChanged when it changes.
  void SetValue(int index);
  void SetValueWithoutNotify(int index);
  void ClearOptions();
  void AddOptions(const std::vector<std::string>& texts);
  void AddOptions(const std::vector<DropdownOption>& more);
  // The text of the chosen option; empty without options.
  std::string selectedText() const;
  void RefreshShownValue();

  void Show();
  void Hide();
  bool isExpanded() const { return static_cast<bool>(list_); }
  // The open list (null when closed).
  engine::GameObject* list() const { return list_.get(); }
  // Chooses an item of the open list (what a press on item `index` does).
  void OnSelectItem(int index);

  void Awake() override;
  void OnDisable() override;
  void OnPointerClick(PointerEventData& event) override;

 private:
  void Set(int index, bool notify);
  engine::Ref<engine::GameObject> list_;
};

}  // namespace platform::ui
