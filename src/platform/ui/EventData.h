// Pointer events and the interfaces of the components that handle them.
//
// A pointer is the mouse (id -1) or one finger (its finger id). The UI system
// hits the topmost graphic under the pointer and sends each event to the first
// object, from the hit one upwards, that has an enabled handler of that kind;
// every enabled handler on that object receives it.
#pragma once

#include "platform/core/Math.h"

namespace platform::engine {
class GameObject;
}

namespace platform::ui {

class UISystem;

struct PointerEventData {
  int pointerId = -1;
  core::Vector2 position;       // screen pixels
  core::Vector2 delta;          // screen pixels since the last event of this pointer
  core::Vector2 pressPosition;  // where the press started
  core::Vector2 scrollDelta;    // wheel notches (y up)
  bool dragging = false;
  engine::GameObject* hit = nullptr;  // the object hit under the pointer, if any
  UISystem* system = nullptr;
};

class IPointerDownHandler {
 public:
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(PointerEventData& event) = 0;
};

class IPointerUpHandler {
 public:
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(PointerEventData& event) = 0;
};

// A press and release over the same object.
class IPointerClickHandler {
 public:
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(PointerEventData& event) = 0;
};

class IDragHandler {
 public:
  virtual ~IDragHandler() = default;
  virtual void OnBeginDrag(PointerEventData& event) {}
  virtual void OnDrag(PointerEventData& event) = 0;
  virtual void OnEndDrag(PointerEventData& event) {}
  // False: dragging starts with the first movement (sliders, sticks), not
  // after the pointer travelled the drag threshold.
  virtual bool UseDragThreshold() const { return true; }
};

class IScrollHandler {
 public:
  virtual ~IScrollHandler() = default;
  virtual void OnScroll(PointerEventData& event) = 0;
};

}  // namespace platform::ui
