// The layout system: elements report minimum, preferred and flexible sizes;
// controllers (layout groups, content size fitters) size and place rectangles.
//
// A rebuild runs width first, then height (a wrapped text's height depends on
// the width it was given):
//   1. horizontal sizes are computed bottom-up (children before parents);
//   2. horizontal controllers run top-down (self controllers before groups);
//   3. and 4. the same for heights.
// The UI system rebuilds every canvas once per frame, after LateUpdate, so the
// drawn frame is always laid out; ForceRebuildLayoutImmediate is for code that
// needs the result at once (scroll a list to its bottom after adding a line).
#pragma once

#include "platform/ui/RectTransform.h"

namespace platform::ui {

// A component that reports layout sizes; -1 means "no opinion".
class ILayoutElement {
 public:
  virtual ~ILayoutElement() = default;
  virtual void CalculateLayoutInputHorizontal() {}
  virtual void CalculateLayoutInputVertical() {}
  virtual float minWidth() const { return -1; }
  virtual float preferredWidth() const { return -1; }
  virtual float flexibleWidth() const { return -1; }
  virtual float minHeight() const { return -1; }
  virtual float preferredHeight() const { return -1; }
  virtual float flexibleHeight() const { return -1; }
  // The element of highest priority on an object wins; LayoutElement has 1.
  virtual int layoutPriority() const { return 0; }
};

// A component that sizes or places rectangles.
class ILayoutController {
 public:
  virtual ~ILayoutController() = default;
  virtual void SetLayoutHorizontal() = 0;
  virtual void SetLayoutVertical() = 0;
};

// A controller of its own rectangle (runs before the controllers of children).
class ILayoutSelfController : public ILayoutController {};

// An object whose rectangle layout groups leave alone.
class ILayoutIgnorer {
 public:
  virtual ~ILayoutIgnorer() = default;
  virtual bool ignoreLayout() const = 0;
};

namespace LayoutUtility {
float GetMinSize(const RectTransform& rect, int axis);
float GetPreferredSize(const RectTransform& rect, int axis);  // at least the minimum
float GetFlexibleSize(const RectTransform& rect, int axis);
bool IgnoresLayout(const RectTransform& rect);
}  // namespace LayoutUtility

namespace LayoutRebuilder {
// Lays out `root` and everything below it now.
void ForceRebuildLayoutImmediate(RectTransform& root);
}  // namespace LayoutRebuilder

}  // namespace platform::ui
