/*
 * Turns a captured pointer into named button and axis values. A press, or a pointer already down
 * when the control is enabled, goes through Take, which stores its id and lets the subclass note
 * the start in OnPress. After that FeedFrame polls the pointer's position and hands it to Feed,
 * where axes controls compute their value through Follow. When no position can be had, Release
 * resets the state before Feed runs, so the axes report 0 in that same frame.
 */
#include "platform/ui/OnScreenControl.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"
#include "platform/ui/UiLookup.h"

SANDBOX_ENUM(platform::ui::JoystickMode, "Fixed", "Floating");

namespace platform::ui {

using core::Vector2;

SANDBOX_COMPONENT(OnScreenControl) {}

SANDBOX_COMPONENT_BASE(OnScreenButton, OnScreenControl) { t.Field("buttonName", &OnScreenButton::buttonName); }

SANDBOX_COMPONENT_BASE(OnScreenAxesControl, OnScreenControl) {
  t.Field("horizontalAxisName", &OnScreenAxesControl::horizontalAxisName);
  t.Field("verticalAxisName", &OnScreenAxesControl::verticalAxisName);
}

SANDBOX_COMPONENT_BASE(OnScreenJoystick, OnScreenAxesControl) {
  // Follow divides by movementRange and by 1 - deadZone, so the range must stay above 0 and the
  // dead zone below 1.
  t.Field("movementRange", &OnScreenJoystick::movementRange).Positive();
  t.Field("deadZone", &OnScreenJoystick::deadZone).Range(0, 0.99f);
  t.Field("mode", &OnScreenJoystick::mode);
  t.Field("handle", &OnScreenJoystick::handle);
}

SANDBOX_COMPONENT_BASE(OnScreenTouchpad, OnScreenAxesControl) { t.Field("sensitivity", &OnScreenTouchpad::sensitivity); }

// --- OnScreenControl -------------------------------------------------------------------

bool OnScreenControl::isHeld() const {
  const UISystem* system = engine().FindService<UISystem>();
  return pointer_ != UISystem::kNoPointer && system && system->IsPointerDown(pointer_);
}

float OnScreenControl::scale() const {
  // The nearest canvas at or above the object decides, not the outermost.
  for (engine::Transform* t = &transform(); t; t = t->parent())
    if (const Canvas* c = FindExact<Canvas>(t->gameObject())) return c->scaleFactor();
  return 1;
}

RectTransform* OnScreenControl::rectTransform() const { return FindExact<RectTransform>(gameObject()); }

void OnScreenControl::OnEnable() {
  UISystem& system = engine().Service<UISystem>();
  system.AddControl(*this);
  // Woken up under a finger that is already pressing here: that finger is ours.
  int pressing = system.PointerPressing(gameObject());
  Vector2 at;
  if (pressing != UISystem::kNoPointer && system.PointerPosition(pressing, at)) Take(pressing, at);
}

void OnScreenControl::OnDisable() {
  if (auto* system = engine().FindService<UISystem>()) system->RemoveControl(*this);
  Release();
}

void OnScreenControl::OnPointerDown(PointerEventData& event) {
  // A second finger is ignored while the first is down. A stored pointer that went up but was not
  // yet released by FeedFrame gives way to the new press, without an OnRelease.
  if (pointer_ == UISystem::kNoPointer || !isHeld()) Take(event.pointerId, event.position);
}

void OnScreenControl::Take(int pointer, Vector2 position) {
  pointer_ = pointer;
  OnPress(position);
}

void OnScreenControl::Release() {
  if (pointer_ == UISystem::kNoPointer) return;
  pointer_ = UISystem::kNoPointer;
  OnRelease();
}

void OnScreenControl::FeedFrame(InputFeed& feed) {
  Vector2 at;
  const UISystem& system = engine().Service<UISystem>();
  bool held = pointer_ != UISystem::kNoPointer && system.PointerPosition(pointer_, at);
  if (!held) Release();
  Feed(feed, held, at);
}

// --- OnScreenButton -------------------------------------------------------------------------

void OnScreenButton::Feed(InputFeed& feed, bool held, Vector2) {
  // A tap that began and ended between two feeds arrives with held false; pressedSinceFeed_ still
  // reports it once.
  feed.Button(buttonName, held || pressedSinceFeed_);
  pressedSinceFeed_ = false;
}

// --- OnScreenAxesControl ---------------------------------------------------------------------

void OnScreenAxesControl::Feed(InputFeed& feed, bool held, Vector2 screenPoint) {
  if (held) value_ = Follow(screenPoint);
  feed.Axis(horizontalAxisName, value_.x);
  feed.Axis(verticalAxisName, value_.y);
}

// --- OnScreenJoystick -----------------------------------------------------------------------

void OnScreenJoystick::OnPress(Vector2 screenPoint) {
  origin_ = screenPoint;
  // Converted once per press: a stick that moves while held keeps measuring from the old centre.
  if (mode == JoystickMode::Fixed)
    if (const RectTransform* rt = rectTransform()) origin_ = rt->LocalToScreenPoint(rt->rect().center());
}

void OnScreenJoystick::OnRelease() {
  OnScreenAxesControl::OnRelease();
  if (RectTransform* knob = handle.get()) knob->anchoredPosition = {};
}

Vector2 OnScreenJoystick::Follow(Vector2 screenPoint) {
  // With movementRange 100, scale 2 and deadZone 0.2, a pointer 100 pixels right of the origin
  // gives 100 / 200 = 0.5. The knob moves 50 canvas units, ignoring the dead zone, and the axis
  // reads (0.5 - 0.2) / 0.8 = 0.375.
  Vector2 offset = Vector2::ClampMagnitude((screenPoint - origin_) / (movementRange * scale()), 1);
  if (RectTransform* knob = handle.get()) knob->anchoredPosition = offset * movementRange;
  const float magnitude = offset.magnitude();
  // The dead zone is cut out and the rest stretched, so full deflection stays 1.
  if (magnitude <= deadZone) return {};
  return offset * ((magnitude - deadZone) / (1 - deadZone) / magnitude);
}

// --- OnScreenTouchpad -----------------------------------------------------------------------

Vector2 OnScreenTouchpad::Follow(Vector2 screenPoint) {
  // OnPress seeds last_, so the first frame counts only movement since the press.
  Vector2 moved = screenPoint - last_;
  last_ = screenPoint;
  return moved * sensitivity;
}

}  // namespace platform::ui
