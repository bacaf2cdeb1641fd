// TouchLayout: where parts of an interface go in touch mode. The on-screen
// controls take places the mouse layout uses (the joystick sits where the
// chat lines are with a mouse), so each listed rectangle has a second place
// and size for touch. The mouse layout is the template's; switching touch
// mode on and off moves the rectangles there and back.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/ui/RectTransform.h"

struct TouchPlacement {
  platform::engine::Ref<platform::ui::RectTransform> target;
  platform::core::Vector2 anchoredPosition;  // reference pixels, from the target's anchors
  platform::core::Vector2 sizeDelta;         // reference pixels
};

class TouchLayout : public platform::engine::Component {
 public:
  std::vector<TouchPlacement> placements;

  void Awake() override;
  // Touch mode can be switched after the interface exists (the program shows
  // its on-screen controls once a map plays), so each frame compares.
  void Update() override;

 private:
  struct Place {
    platform::core::Vector2 anchoredPosition, sizeDelta;
  };
  void Apply(bool touch);
  std::vector<Place> mouse_;  // the template's places, one per placement
  bool touch_ = false;
};
