/*
 * Turns on-screen button values into virtual axes and a held Space key. The axis pointers are set
 * on enable and cleared on disable, and Update writes to them in between. spaceHeld_ remembers
 * which key event was sent last, so one goes out only when the handbrake changes.
 */
#include "vehicles/CarInput.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/Reflect.h"

using platform::engine::KeyCode;

SANDBOX_COMPONENT(CarInput) {
  t.Field("gasButton", &CarInput::gasButton);
  t.Field("brakeButton", &CarInput::brakeButton);
  t.Field("leftButton", &CarInput::leftButton);
  t.Field("rightButton", &CarInput::rightButton);
  t.Field("handbrakeButton", &CarInput::handbrakeButton);
  t.Field("NOSButton", &CarInput::NOSButton);
}

namespace {
float ValueOf(const platform::engine::Ref<platform::ui::OnScreenButton>& button) {
  return button ? button->inputValue() : 0.f;
}
}  // namespace

void CarInput::OnEnable() {
  auto& input = engine().input();
  gas_ = &input.RegisterVirtualAxis("Vertical");
  brake_ = &input.RegisterVirtualAxis("Brake");
  steer_ = &input.RegisterVirtualAxis("Horizontal");
}

void CarInput::OnDisable() {
  auto& input = engine().input();
  // The three pointers are set and cleared together, so testing gas_ covers them all.
  if (gas_) {
    input.UnregisterVirtualAxis("Vertical");
    input.UnregisterVirtualAxis("Brake");
    input.UnregisterVirtualAxis("Horizontal");
  }
  gas_ = brake_ = steer_ = nullptr;
  // Update no longer runs once disabled, so a handbrake still pressed has to be released here or
  // Space would stay down.
  if (spaceHeld_) input.KeyUp(KeyCode::Space);
  spaceHeld_ = false;
}

void CarInput::Update() {
  auto& input = engine().input();
  if (gas_) {
    gas_->Update(ValueOf(gasButton));
    brake_->Update(ValueOf(brakeButton));
    steer_->Update(ValueOf(rightButton) - ValueOf(leftButton));
  }
  const bool handbrake = ValueOf(handbrakeButton) > 0;
  if (handbrake != spaceHeld_) {
    if (handbrake) input.KeyDown(KeyCode::Space);
    else input.KeyUp(KeyCode::Space);
    spaceHeld_ = handbrake;
  }
}
