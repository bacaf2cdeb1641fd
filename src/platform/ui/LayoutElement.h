// LayoutElement: sizes for layout groups that override what the object's own
// graphics report (-1 leaves a size to them); or takes the object out of the
// layout altogether.
#pragma once

#include "platform/engine/Component.h"
#include "platform/ui/LayoutRebuilder.h"

namespace platform::ui {

class LayoutElement final : public engine::Component, public ILayoutElement, public ILayoutIgnorer {
 public:
  bool ignoreLayout_ = false;
  float minWidth_ = -1, minHeight_ = -1;
  float preferredWidth_ = -1, preferredHeight_ = -1;
  float flexibleWidth_ = -1, flexibleHeight_ = -1;
  int layoutPriority_ = 1;

  bool ignoreLayout() const override { return ignoreLayout_; }
  float minWidth() const override { return minWidth_; }
  float preferredWidth() const override { return preferredWidth_; }
  float flexibleWidth() const override { return flexibleWidth_; }
  float minHeight() const override { return minHeight_; }
  float preferredHeight() const override { return preferredHeight_; }
  float flexibleHeight() const override { return flexibleHeight_; }
  int layoutPriority() const override { return layoutPriority_; }
};

}  // namespace platform::ui
