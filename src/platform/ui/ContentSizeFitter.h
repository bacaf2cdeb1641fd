// ContentSizeFitter: sizes its own rectangle to what its content needs (the
// minimum or preferred size reported by the layout elements on the object,
// e.g. a layout group or a text).
#pragma once

#include "platform/engine/Component.h"
#include "platform/ui/LayoutRebuilder.h"

namespace platform::ui {

enum class FitMode { Unconstrained, MinSize, PreferredSize };

class ContentSizeFitter final : public engine::Component, public ILayoutSelfController {
 public:
  FitMode horizontalFit = FitMode::Unconstrained;
  FitMode verticalFit = FitMode::Unconstrained;

  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  void HandleSelfFittingAlongAxis(int axis);
};

}  // namespace platform::ui
