// CarInput: the on-screen pedals and wheel of the touch interface's car
// panel. While enabled it feeds the axes "Vertical" (gas), "Brake" and
// "Horizontal" (right minus left) and holds the Space key while the
// handbrake is pressed; the car's controller reads them like the keyboard.
// The NOS button feeds nothing. Every button is optional (input 0).
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Input.h"
#include "platform/engine/Object.h"
#include "platform/ui/OnScreenControl.h"

class CarInput : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::ui::OnScreenButton> gasButton, brakeButton, leftButton, rightButton,
      handbrakeButton, NOSButton;

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  platform::engine::VirtualAxis* gas_ = nullptr;
  platform::engine::VirtualAxis* brake_ = nullptr;
  platform::engine::VirtualAxis* steer_ = nullptr;
  bool spaceHeld_ = false;
};
