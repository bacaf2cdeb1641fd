// Panels: a named set of panels of which one is shown, each with the objects
// it shows and hides and its own sub-panels. The lobby and the in-game
// interface both switch their screens with it; a panel's name is the name of
// its root scene object.
#pragma once

#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"

struct SubPanel {
  platform::engine::Ref<platform::engine::GameObject> panel;
};

struct Panel {
  platform::engine::Ref<platform::engine::GameObject> panel;
  // Shown with the panel and hidden without it.
  std::vector<platform::engine::Ref<platform::engine::GameObject>> objectsToActivate;
  // Hidden with the panel and shown without it.
  std::vector<platform::engine::Ref<platform::engine::GameObject>> objectsToDeactivate;
  std::vector<SubPanel> subpanels;
};

class Panels : public platform::engine::Component {
 public:
  std::vector<Panel> panels;

  // The panel last chosen, or null.
  const Panel* currentPanel() const;
  // The name of the current panel's object; empty when there is none.
  std::string_view currentPanelName() const;

  // Switches every panel off, then the named one on; a name no panel bears
  // leaves them all off (with an error line).
  void ActivePanel(std::string_view name);
  // Hides the shown sub-panels of the current panel and shows the named one.
  void ActiveSubPanel(std::string_view name);
  // Hides the object of every shown panel; the lists and the current panel stay.
  void DisableAllPanel();
  Panel* GetPanelByName(std::string_view name);
  SubPanel* GetSubPanelByName(std::string_view name);

 private:
  int current_ = -1;  // index into panels
};
