// ButtonGroup: a tab strip over the buttons below it; the last pressed button
// is highlighted (its image and its additional image take the highlight
// colours) and OnSelect tells its name. The first button starts highlighted.
#pragma once

#include <map>
#include <string>

#include "platform/core/Event.h"
#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

struct ButtonGroupEntity {
  platform::engine::Ref<platform::ui::Button> button;
  platform::engine::Ref<platform::ui::Image> addtionalImage;  // the last image on and below the button, or none
};

class ButtonGroup : public platform::engine::Component {
 public:
  platform::core::Color defaultColor = platform::core::Color::white();
  platform::core::Color highlightedColor = platform::core::Color::white();
  platform::core::Color additionDefaultColor = platform::core::Color::white();
  platform::core::Color additionHighlightedColor = platform::core::Color::white();
  std::map<std::string, ButtonGroupEntity> buttons;
  platform::core::Event<const std::string&> OnSelect;
  std::string previousButton;

  void Awake() override;
  void OnClick(const std::string& name);

 private:
  void Paint(const std::string& name, bool highlighted);
};
