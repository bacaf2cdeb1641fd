// On-screen controls: widgets that feed the input layer under input names, so
// the game reads a touch button as "Jump" and a stick as "Horizontal" and
// "Vertical", exactly like the keyboard.
//
// A control takes one pointer (a finger, or the mouse) that presses on it and
// follows it anywhere until it is released. A control enabled while a pointer
// is pressing on its object takes that pointer over (a look pad that wakes up
// under the finger holding the fire button). Controls give their values to the
// UI system once per frame, after the frame's pointer events; it merges
// controls that feed the same name (any held button, the axis value of largest
// magnitude). Axes read the new value in the same frame; buttons, like keys,
// show went-down on the next frame. A name stays registered with the input
// layer once fed (released, or at 0, while no control feeds it), because game
// code such as a car's pedals may hold the same virtual input.
#pragma once

#include <string>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/ui/EventData.h"

namespace platform::ui {

class InputFeed;
class RectTransform;

class OnScreenControl : public engine::Component, public IPointerDownHandler {
 public:
  // The pointer held by the control; UISystem::kNoPointer when none.
  int pointerId() const { return pointer_; }
  bool isHeld() const;

  void OnEnable() override;
  void OnDisable() override;
  void OnPointerDown(PointerEventData& event) override;

  // Called by the UI system once per frame, after the pointer events.
  void FeedFrame(InputFeed& feed);

 protected:
  // The held pointer's screen position this frame; false once it is released.
  virtual void OnPress(core::Vector2 screenPoint) {}
  virtual void OnRelease() {}
  virtual void Feed(InputFeed& feed, bool held, core::Vector2 screenPoint) = 0;
  // Screen pixels per canvas unit of this control's canvas.
  float scale() const;
  RectTransform* rectTransform() const;

 private:
  void Take(int pointer, core::Vector2 position);
  void Release();
  int pointer_ = -1000;
  bool registered_ = false;
};

// A button: the named input is held while a pointer holds the control; a tap
// shorter than a frame still holds it for one frame.
class OnScreenButton : public OnScreenControl {
 public:
  std::string buttonName = "Jump";

  bool isPressed() const { return isHeld(); }
  // 1 while pressed, else 0 (what pedals report).
  float inputValue() const { return isHeld() ? 1.f : 0.f; }

 protected:
  void OnPress(core::Vector2 screenPoint) override { pressedSinceFeed_ = true; }
  void Feed(InputFeed& feed, bool held, core::Vector2 screenPoint) override;

 private:
  bool pressedSinceFeed_ = false;
};

// A control feeding two axes.
class OnScreenAxesControl : public OnScreenControl {
 public:
  std::string horizontalAxisName;
  std::string verticalAxisName;

  core::Vector2 value() const { return value_; }

 protected:
  OnScreenAxesControl(std::string horizontal, std::string vertical)
      : horizontalAxisName(std::move(horizontal)), verticalAxisName(std::move(vertical)) {}
  void OnRelease() override { value_ = {}; }
  void Feed(InputFeed& feed, bool held, core::Vector2 screenPoint) override;
  // The axes' values while the pointer is held at `screenPoint`.
  virtual core::Vector2 Follow(core::Vector2 screenPoint) = 0;

 private:
  core::Vector2 value_;
};

enum class JoystickMode { Fixed, Floating };

// A stick: the offset of the pointer from the stick's centre (Fixed) or from
// where the press began (Floating), in units of movementRange, clamped to the
// unit circle. Pulled right by movementRange: horizontal 1.
class OnScreenJoystick : public OnScreenAxesControl {
 public:
  OnScreenJoystick() : OnScreenAxesControl("Horizontal", "Vertical") {}

  float movementRange = 100;  // canvas units for a full deflection
  float deadZone = 0;         // fraction of the range that reads as 0
  JoystickMode mode = JoystickMode::Fixed;
  engine::Ref<RectTransform> handle;  // the knob, moved with the stick

 protected:
  void OnPress(core::Vector2 screenPoint) override;
  void OnRelease() override;
  core::Vector2 Follow(core::Vector2 screenPoint) override;

 private:
  core::Vector2 origin_;
};

// A touch pad for looking around: each frame, the held pointer's movement in
// screen pixels times sensitivity (0 while it does not move).
class OnScreenTouchpad : public OnScreenAxesControl {
 public:
  OnScreenTouchpad() : OnScreenAxesControl("Touch X", "Touch Y") {}

  float sensitivity = 0.1f;  // axis units per screen pixel

 protected:
  void OnPress(core::Vector2 screenPoint) override { last_ = screenPoint; }
  core::Vector2 Follow(core::Vector2 screenPoint) override;

 private:
  core::Vector2 last_;
};

}  // namespace platform::ui
