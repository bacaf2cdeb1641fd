// SaveDialog: the in-game save panels the save list opens on: the window, the
// container of its entries and the new-name box. Made from the template
// "UI/SaveDialog" on first use in a game scene, under a canvas of its own.
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/ui/Button.h"

class SaveDialog : public platform::engine::Component {
 public:
  static constexpr const char* kTemplate = "UI/SaveDialog";

  platform::engine::Ref<platform::engine::GameObject> mainPanel;
  platform::engine::Ref<platform::engine::Transform> root;
  platform::engine::Ref<platform::ui::Button> closeButton;

  // The scene's dialog, made when there is none; null when the template
  // cannot be loaded (logged).
  static SaveDialog* InGame(platform::engine::Engine& engine);

  // The close button.
  void Close();
  void Awake() override;
};
