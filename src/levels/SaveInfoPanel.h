// SaveInfoPanel: a hint shown in the lobby once per installation, telling
// where the level files are kept ("SaveInfoRead" marks it shown).
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"

class SaveInfoPanel : public platform::engine::Component {
 public:
  static constexpr const char* kReadKey = "SaveInfoRead";

  platform::engine::Ref<platform::engine::GameObject> panel;
  platform::engine::Ref<platform::engine::GameObject> skinHolder;
  platform::engine::Ref<platform::ui::Text> text;
  platform::engine::Ref<platform::ui::Button> clearButton;   // ClearPrefs
  platform::engine::Ref<platform::ui::Button> folderButton;  // OpenNewFolder
  platform::engine::Ref<platform::ui::Button> closeButton;   // hides the hint, shows the lobby's skin

  void ClearPrefs();
  void OpenNewFolder();
  void Awake() override;
  void Start() override;
};
