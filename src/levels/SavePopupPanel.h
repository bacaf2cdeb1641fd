// SavePopupPanel: the box where the player types a new level name. A name
// that cannot be a level name is refused with a message under the box.
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"

class SavePopupPanel : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::ui::InputField> inputField;
  platform::engine::Ref<platform::ui::Button> confirmButton;  // SaveNewFile
  // Keep the dialog open and refresh the list after saving.
  bool updateListAfterSelect = false;
  // Where a refused name is explained; none hides the message (it is logged).
  platform::engine::Ref<platform::ui::Text> message;

  void SaveNewFile();
  void Awake() override;
};
