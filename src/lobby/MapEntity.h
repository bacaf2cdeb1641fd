// MapEntity: one entry of a map chooser (the template "MapEntity"): the map's
// name and picture on a background that is highlighted while it is chosen.
#pragma once

#include <functional>
#include <string>

#include "platform/core/Event.h"
#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

class MapEntity : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::ui::Text> text;
  platform::engine::Ref<platform::ui::Image> iconImage;
  platform::engine::Ref<platform::ui::Image> image;  // the background
  platform::core::Color highlightColor{1, 0.8f, 0.2f, 1};
  platform::core::Color defaultColor;  // the background's colour when created
  platform::core::Event<> OnSelect;

  MapEntity();

  // Names the entry's object `name`, shows the name and the picture (when
  // given) and adds `onSelect` to the click action.
  void Setup(const std::string& name, const std::string& icon, std::function<void()> onSelect);
  void OnClick();
  void SetHighlight(bool active);

  void Awake() override;
};
