/*
 * Per-frame colour and rotation effects scaled by the frame's delta time, so their speed does not
 * depend on the frame rate, plus a switch for a graphic's pointer hits.
 */
#include "ui/InterfaceEffects.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Graphic.h"

SANDBOX_COMPONENT(ImageColorBlink) {
  t.Field("image", &ImageColorBlink::image);
  t.Field("start", &ImageColorBlink::start);
  t.Field("end", &ImageColorBlink::end);
  t.Field("duration", &ImageColorBlink::duration);
}
SANDBOX_COMPONENT(RotateIcon) { t.Field("speed", &RotateIcon::speed); }
SANDBOX_COMPONENT(Rotate1) {}
SANDBOX_COMPONENT(IgnoreUiRaycastWhenInactive) {}

void ImageColorBlink::OnEnable() {
  // Only the colour is reset; `time` keeps its phase, so the next Update continues the ramp where
  // it stopped.
  if (image) image->color = start;
}

void ImageColorBlink::Update() {
  float next = time + duration * engine().time().deltaTime;
  // Keeps the fraction, so overshoot carries over: 0.9 + 4 * 0.05 = 1.1 becomes 0.1.
  time = next - std::floor(next);
  if (image) image->color = platform::core::Color::Lerp(start, end, time);
}

void RotateIcon::Update() {
  transform().Rotate(platform::core::Vector3(0, 0, -speed * engine().time().deltaTime));
}

void Rotate1::Update() { transform().Rotate(platform::core::Vector3(0, 3 * engine().time().deltaTime, 0)); }

void IgnoreUiRaycastWhenInactive::SetTarget(bool on) {
  if (auto* graphic = gameObject().GetComponent<platform::ui::Graphic>()) graphic->raycastTarget = on && gameObject().activeInHierarchy();
}
