// Layout groups: place and size the active children of their object (those
// with a RectTransform that do not ignore layout), in sibling order.
//   HorizontalLayoutGroup / VerticalLayoutGroup: one row / column;
//   GridLayoutGroup (GridLayoutGroup.h): cells of one size.
// A group reports the size its children need, so a ContentSizeFitter on the
// same object can grow it to fit them.
#pragma once

#include <vector>

#include "platform/engine/Component.h"
#include "platform/ui/LayoutRebuilder.h"
#include "platform/ui/Text.h"

namespace platform::ui {

struct RectOffset {
  int left = 0, right = 0, top = 0, bottom = 0;
  int horizontal() const { return left + right; }
  int vertical() const { return top + bottom; }
};

class LayoutGroup : public engine::Component, public ILayoutElement, public ILayoutController {
 public:
  RectOffset padding;
  TextAnchor childAlignment = TextAnchor::UpperLeft;

  RectTransform* rectTransform() const;
  const std::vector<RectTransform*>& rectChildren() const { return rectChildren_; }

  void CalculateLayoutInputHorizontal() override;
  float minWidth() const override { return totalMin_[0]; }
  float preferredWidth() const override { return totalPreferred_[0]; }
  float flexibleWidth() const override { return totalFlexible_[0]; }
  float minHeight() const override { return totalMin_[1]; }
  float preferredHeight() const override { return totalPreferred_[1]; }
  float flexibleHeight() const override { return totalFlexible_[1]; }

  void OnEnable() override;
  void OnDisable() override;

 protected:
  void SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis);
  float GetStartOffset(int axis, float requiredSpaceWithoutPadding) const;
  float GetAlignmentOnAxis(int axis) const;
  // Drives the child's anchors to the top left and places it `pos` from the
  // parent's top left edge along `axis`, with `size` (or its current size).
  static void SetChildAlongAxis(RectTransform& child, int axis, float pos);
  static void SetChildAlongAxis(RectTransform& child, int axis, float pos, float size);
  float totalMin_[2] = {0, 0};
  float totalPreferred_[2] = {0, 0};
  float totalFlexible_[2] = {0, 0};
  std::vector<RectTransform*> rectChildren_;
};

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
 public:
  float spacing = 0;
  bool childForceExpandWidth = true;
  bool childForceExpandHeight = true;
  bool childControlWidth = false;
  bool childControlHeight = false;
  bool reverseArrangement = false;

  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;

  // Used through HorizontalLayoutGroup and VerticalLayoutGroup.
  explicit HorizontalOrVerticalLayoutGroup(bool isVertical = false) : isVertical_(isVertical) {}

 private:
  void CalcAlongAxis(int axis);
  void SetChildrenAlongAxis(int axis);
  void GetChildSizes(RectTransform& child, int axis, bool controlSize, bool childForceExpand,
                     float& min, float& preferred, float& flexible) const;
  bool isVertical_;
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  HorizontalLayoutGroup() : HorizontalOrVerticalLayoutGroup(false) {}
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  VerticalLayoutGroup() : HorizontalOrVerticalLayoutGroup(true) {}
};

}  // namespace platform::ui
