// Small components that animate interface elements: a blinking image, turning
// icons, and an element that takes pointer hits only while it is shown.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/ui/Image.h"

// Ramps the image's colour from `start` to `end`, `duration` times a second,
// jumping back to `start` after each ramp.
class ImageColorBlink : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::ui::Image> image;
  platform::core::Color start = platform::core::Color::white();
  platform::core::Color end = platform::core::Color::clear();
  float duration = 4;
  float time = 0;

  void OnEnable() override;
  void Update() override;
};

// Turns the element clockwise (as seen) about its depth axis, `speed` degrees a second.
class RotateIcon : public platform::engine::Component {
 public:
  float speed = 50;
  void Update() override;
};

// Turns the element about its vertical axis, 3 degrees a second.
class Rotate1 : public platform::engine::Component {
 public:
  void Update() override;
};

// The graphic on this object takes pointer hits only while it is active in the hierarchy.
class IgnoreUiRaycastWhenInactive : public platform::engine::Component {
 public:
  void OnEnable() override { SetTarget(true); }
  void OnDisable() override { SetTarget(false); }

 private:
  void SetTarget(bool on);
};
