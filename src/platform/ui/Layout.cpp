// The layout system: LayoutUtility, LayoutRebuilder, LayoutElement, the
// horizontal, vertical and grid layout groups, and ContentSizeFitter.
#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/GridLayoutGroup.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/LayoutRebuilder.h"
#include "platform/ui/UISystem.h"
#include "platform/ui/UiEnums.h"
#include "platform/ui/UiLookup.h"

SANDBOX_ENUM(platform::ui::GridCorner, "UpperLeft", "UpperRight", "LowerLeft", "LowerRight");
SANDBOX_ENUM(platform::ui::GridAxis, "Horizontal", "Vertical");
SANDBOX_ENUM(platform::ui::GridConstraint, "Flexible", "FixedColumnCount", "FixedRowCount");
SANDBOX_ENUM(platform::ui::FitMode, "Unconstrained", "MinSize", "PreferredSize");

namespace platform::ui {

using core::Vector2;

namespace {
// Axis 0 is horizontal and 1 vertical throughout this code. This overload returns a reference, so
// a component can be assigned through it.
float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float At(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
}  // namespace

// --- registration -------------------------------------------------------------------

SANDBOX_COMPONENT(LayoutElement) {
  t.Field("ignoreLayout", &LayoutElement::ignoreLayout_);
  t.Field("minWidth", &LayoutElement::minWidth_);
  t.Field("minHeight", &LayoutElement::minHeight_);
  t.Field("preferredWidth", &LayoutElement::preferredWidth_);
  t.Field("preferredHeight", &LayoutElement::preferredHeight_);
  t.Field("flexibleWidth", &LayoutElement::flexibleWidth_);
  t.Field("flexibleHeight", &LayoutElement::flexibleHeight_);
  t.Field("layoutPriority", &LayoutElement::layoutPriority_);
}

SANDBOX_RECORD(RectOffset) {
  t.Field("left", &RectOffset::left);
  t.Field("right", &RectOffset::right);
  t.Field("top", &RectOffset::top);
  t.Field("bottom", &RectOffset::bottom);
}

SANDBOX_COMPONENT(LayoutGroup) {
  t.Field("padding", &LayoutGroup::padding);
  t.Field("childAlignment", &LayoutGroup::childAlignment);
}

SANDBOX_COMPONENT_BASE(HorizontalOrVerticalLayoutGroup, LayoutGroup) {
  t.Field("spacing", &HorizontalOrVerticalLayoutGroup::spacing);
  t.Field("childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth);
  t.Field("childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight);
  t.Field("childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth);
  t.Field("childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight);
  t.Field("reverseArrangement", &HorizontalOrVerticalLayoutGroup::reverseArrangement);
}

SANDBOX_COMPONENT_BASE(HorizontalLayoutGroup, HorizontalOrVerticalLayoutGroup) {}
SANDBOX_COMPONENT_BASE(VerticalLayoutGroup, HorizontalOrVerticalLayoutGroup) {}

SANDBOX_COMPONENT_BASE(GridLayoutGroup, LayoutGroup) {
  t.Field("startCorner", &GridLayoutGroup::startCorner);
  t.Field("startAxis", &GridLayoutGroup::startAxis);
  t.Field("cellSize", &GridLayoutGroup::cellSize).NonNegative();
  t.Field("spacing", &GridLayoutGroup::spacing);
  t.Field("constraint", &GridLayoutGroup::constraint);
  // The grid divides by this count to find its rows or columns, so zero must not get in.
  t.Field("constraintCount", &GridLayoutGroup::constraintCount).Positive();
}

SANDBOX_COMPONENT(ContentSizeFitter) {
  t.Field("horizontalFit", &ContentSizeFitter::horizontalFit);
  t.Field("verticalFit", &ContentSizeFitter::verticalFit);
}

// --- LayoutUtility --------------------------------------------------------------------

namespace {
// The value of the highest-priority enabled element with an opinion; among
// equal priorities the largest.
float LayoutProperty(const RectTransform& rect, float (ILayoutElement::*property)() const) {
  // Stays 0 when no enabled element has an opinion. A negative value means "no opinion" and is
  // skipped before its priority is looked at, so a high-priority element that leaves one property
  // unset does not hide a lower one. Example: priority 1 says -1 and priority 0 says 40 and 60;
  // the result is 60.
  float value = 0;
  int best = INT_MIN;
  for (const auto& [component, element] : rect.roles().elements) {
    if (!component->enabled()) continue;
    float v = (element->*property)();
    if (v < 0) continue;
    int priority = element->layoutPriority();
    if (priority > best) {
      best = priority;
      value = v;
    } else if (priority == best && v > value) {
      value = v;
    }
  }
  return value;
}
}  // namespace

float LayoutUtility::GetMinSize(const RectTransform& rect, int axis) {
  return LayoutProperty(rect, axis == 0 ? &ILayoutElement::minWidth : &ILayoutElement::minHeight);
}

float LayoutUtility::GetPreferredSize(const RectTransform& rect, int axis) {
  float preferred = LayoutProperty(rect, axis == 0 ? &ILayoutElement::preferredWidth : &ILayoutElement::preferredHeight);
  // Never below the minimum, so the groups can blend from minimum to preferred without a child
  // shrinking as space grows.
  return std::max(GetMinSize(rect, axis), preferred);
}

float LayoutUtility::GetFlexibleSize(const RectTransform& rect, int axis) {
  return LayoutProperty(rect, axis == 0 ? &ILayoutElement::flexibleWidth : &ILayoutElement::flexibleHeight);
}

// One enabled component asking to be ignored is enough. The object then stays out of its parent
// group's child list, but the rebuild still walks through it and lays out its own children.
bool LayoutUtility::IgnoresLayout(const RectTransform& rect) {
  for (const auto& [component, ignorer] : rect.roles().ignorers)
    if (component->enabled() && ignorer->ignoreLayout()) return true;
  return false;
}

// --- LayoutRebuilder ------------------------------------------------------------------

namespace {
// Visits direct children only. An inactive child, or one without a RectTransform, is passed over
// together with everything below it, because both tree walks descend through this function.
template <class Fn>
void ForEachChildRect(const RectTransform& rect, Fn fn) {
  for (engine::Transform* child : rect.transform().children()) {
    if (!child->gameObject().activeInHierarchy()) continue;
    if (auto* rt = FindExact<RectTransform>(child->gameObject())) fn(*rt);
  }
}

// Children first: a group's size comes from its children's.
void CalculateTree(RectTransform& rect, bool horizontal) {
  ForEachChildRect(rect, [&](RectTransform& child) { CalculateTree(child, horizontal); });
  for (const auto& [component, element] : rect.roles().elements) {
    if (!component->enabled()) continue;
    if (horizontal) element->CalculateLayoutInputHorizontal();
    else element->CalculateLayoutInputVertical();
  }
}

// Parents first, and on each object its own size before its children's places.
void ControlTree(RectTransform& rect, bool horizontal) {
  const ObjectRoles& roles = rect.roles();
  // The order of the two lists matters: a controller placing children reads this object's
  // rectangle, so a self controller on the same object must have resized it by then.
  for (const auto* list : {&roles.selfControllers, &roles.controllers}) {
    for (const auto& [component, controller] : *list) {
      if (!component->enabled()) continue;
      if (horizontal) controller->SetLayoutHorizontal();
      else controller->SetLayoutVertical();
    }
  }
  ForEachChildRect(rect, [&](RectTransform& child) { ControlTree(child, horizontal); });
}
}  // namespace

// The horizontal axis is finished completely before the vertical one is calculated, because
// heights can depend on final widths: a flexible grid counts its columns from its actual width to
// know how many rows it needs. Merging the two calculation passes would use the widths of the
// previous layout. An inactive root is left untouched.
void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform& root) {
  if (!root.gameObject().activeInHierarchy()) return;
  CalculateTree(root, true);
  ControlTree(root, true);
  CalculateTree(root, false);
  ControlTree(root, false);
}

// --- LayoutGroup ------------------------------------------------------------------------

RectTransform* LayoutGroup::rectTransform() const { return FindExact<RectTransform>(gameObject()); }

void LayoutGroup::OnEnable() { engine().Service<UISystem>().AddLayoutController(); }

void LayoutGroup::OnDisable() {
  // FindService may yield null, in which case there is no count left to lower. Each OnEnable adds
  // one controller and each OnDisable takes one away, so the pair must stay balanced.
  if (auto* system = engine().FindService<UISystem>()) system->RemoveLayoutController();
}

void LayoutGroup::CalculateLayoutInputHorizontal() {
  // The list is rebuilt only here, and the vertical calculation and both placing passes reuse it.
  // The horizontal calculation therefore has to run first in each rebuild. The pointers do not own
  // the children, so they must not be relied on after the hierarchy changes.
  rectChildren_.clear();
  if (RectTransform* own = rectTransform())
    ForEachChildRect(*own, [&](RectTransform& child) {
      if (!LayoutUtility::IgnoresLayout(child)) rectChildren_.push_back(&child);
    });
}

// The minimum and preferred totals include the padding. A negative flexible total stands for "no
// opinion".
void LayoutGroup::SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis) {
  totalMin_[axis] = totalMin;
  totalPreferred_[axis] = totalPreferred;
  totalFlexible_[axis] = totalFlexible;
}

float LayoutGroup::GetAlignmentOnAxis(int axis) const {
  int a = static_cast<int>(childAlignment);
  // Reads the alignment as a cell of a 3 by 3 grid numbered row by row, giving 0, 0.5 or 1 per
  // axis. Value 5 gives 5 % 3 = 2, so 1 across, and 5 / 3 = 1, so 0.5 down. The division must stay
  // an integer one, and the enumerators must keep this order.
  return axis == 0 ? (a % 3) * 0.5f : (a / 3) * 0.5f;
}

// Takes the content size without padding and adds the padding itself. Example: width 200, padding
// 10 on each side, content 100, alignment 0.5: the surplus is 80, so the content starts at 10 + 40
// = 50. When the content is too large the surplus is negative: centred content then spills over
// both sides, and content aligned to the start only over the far end.
float LayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding) const {
  float required = requiredSpaceWithoutPadding + (axis == 0 ? padding.horizontal() : padding.vertical());
  float available = At(rectTransform()->rect().size(), axis);
  float surplus = available - required;
  return (axis == 0 ? padding.left : padding.top) + surplus * GetAlignmentOnAxis(axis);
}

// Moves the child but keeps its present size, for children whose size the group does not control.
void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos) {
  SetChildAlongAxis(child, axis, pos, At(child.sizeDelta, axis));
}

void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos, float size) {
  // Positions are measured from the parent's top left corner, downwards.
  child.anchorMin = {0, 1};
  child.anchorMax = {0, 1};
  At(child.sizeDelta, axis) = size;
  // The anchored position refers to the pivot, not the edge, and its y axis points up while pos
  // runs down. With pos 10, size 40 and a pivot of 0.5, x becomes 30 and y becomes -30.
  At(child.anchoredPosition, axis) =
      axis == 0 ? pos + size * child.pivot.x : -pos - size * (1 - child.pivot.y);
}

// --- HorizontalOrVerticalLayoutGroup -------------------------------------------------------

void HorizontalOrVerticalLayoutGroup::GetChildSizes(RectTransform& child, int axis, bool controlSize,
                                                    bool childForceExpand, float& min, float& preferred,
                                                    float& flexible) const {
  // An uncontrolled child counts with its current size as both minimum and preferred, so it is
  // never squeezed.
  if (!controlSize) {
    min = At(child.sizeDelta, axis);
    preferred = min;
    flexible = 0;
  } else {
    min = LayoutUtility::GetMinSize(child, axis);
    preferred = LayoutUtility::GetPreferredSize(child, axis);
    flexible = LayoutUtility::GetFlexibleSize(child, axis);
  }
  // Also applies to uncontrolled children: their cell grows with the spare space although the
  // child itself keeps its size.
  if (childForceExpand) flexible = std::max(flexible, 1.f);
}

void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis) {
  const float combinedPadding = axis == 0 ? padding.horizontal() : padding.vertical();
  const bool controlSize = axis == 0 ? childControlWidth : childControlHeight;
  const bool forceExpand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  float totalMin = combinedPadding, totalPreferred = combinedPadding, totalFlexible = 0;
  // True when the axis runs across the stacking direction, such as the width of a vertical group.
  // Across, the largest child decides; along it, the sizes add up.
  const bool alongOtherAxis = isVertical_ != (axis == 1);
  for (RectTransform* child : rectChildren_) {
    float min, preferred, flexible;
    GetChildSizes(*child, axis, controlSize, forceExpand, min, preferred, flexible);
    if (alongOtherAxis) {
      totalMin = std::max(min + combinedPadding, totalMin);
      totalPreferred = std::max(preferred + combinedPadding, totalPreferred);
      totalFlexible = std::max(flexible, totalFlexible);
    } else {
      totalMin += min + spacing;
      totalPreferred += preferred + spacing;
      totalFlexible += flexible;
    }
  }
  // The loop added a spacing after every child, so the one after the last is taken off. Example:
  // padding 20, spacing 10, children of 50 and 30: 20 + 60 + 40 - 10 = 110. Without children
  // nothing was added, so nothing may be removed.
  if (!alongOtherAxis && !rectChildren_.empty()) {
    totalMin -= spacing;
    totalPreferred -= spacing;
  }
  totalPreferred = std::max(totalMin, totalPreferred);
  SetLayoutInputForAxis(totalMin, totalPreferred, totalFlexible, axis);
}

// Needs the totals of CalcAlongAxis for the same axis and this object's final size on it, which is
// why the rebuild calculates first and places parents before children.
void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis) {
  const float size = At(rectTransform()->rect().size(), axis);
  const bool controlSize = axis == 0 ? childControlWidth : childControlHeight;
  const bool forceExpand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  const float alignment = GetAlignmentOnAxis(axis);
  const bool alongOtherAxis = isVertical_ != (axis == 1);
  const size_t count = rectChildren_.size();

  if (alongOtherAxis) {
    const float innerSize = size - (axis == 0 ? padding.horizontal() : padding.vertical());
    for (RectTransform* child : rectChildren_) {
      float min, preferred, flexible;
      GetChildSizes(*child, axis, controlSize, forceExpand, min, preferred, flexible);
      // A child fills the inner space if it is flexible and otherwise stops at its preferred size,
      // but never goes below its minimum. With size 200, padding 20, minimum 50 and preferred 100,
      // it gets 180 when flexible and 100 when not. The inner std::max keeps the upper bound from
      // falling below the lower one, which std::clamp requires.
      float required = std::clamp(innerSize, min, std::max(min, flexible > 0 ? size : preferred));
      float start = GetStartOffset(axis, required);
      if (controlSize) {
        SetChildAlongAxis(*child, axis, start, required);
      } else {
        // The child keeps its size and is aligned inside the cell: a child of 60 in a cell of 180
        // at alignment 0.5 moves by 60.
        float offsetInCell = (required - At(child->sizeDelta, axis)) * alignment;
        SetChildAlongAxis(*child, axis, start + offsetInCell);
      }
    }
    return;
  }

  float pos = axis == 0 ? padding.left : padding.top;
  float itemFlexibleMultiplier = 0;
  const float surplus = size - totalPreferred_[axis];
  // Spare space is used in one of two ways. If no child is flexible, the whole row or column is
  // shifted by the alignment; otherwise the space is shared by flexible weight and the start stays
  // at the padding. With 100 spare and weights 1 and 3 the multiplier is 25, so the children grow
  // by 25 and 75.
  if (surplus > 0) {
    if (totalFlexible_[axis] == 0)
      pos = GetStartOffset(axis, totalPreferred_[axis] - (axis == 0 ? padding.horizontal() : padding.vertical()));
    else if (totalFlexible_[axis] > 0)
      itemFlexibleMultiplier = surplus / totalFlexible_[axis];
  }
  float minMaxLerp = 0;
  // How far the children can grow from minimum to preferred: totals of 100 and 200 in a size of
  // 150 give 0.5. Equal totals would divide by zero; the factor then stays 0, which is right
  // because each child's minimum equals its preferred size.
  if (totalMin_[axis] != totalPreferred_[axis])
    minMaxLerp = core::Mathf::Clamp01((size - totalMin_[axis]) / (totalPreferred_[axis] - totalMin_[axis]));

  for (size_t k = 0; k < count; ++k) {
    // Reversing changes only which child comes next; positions still run from the left or top.
    RectTransform* child = rectChildren_[reverseArrangement ? count - 1 - k : k];
    float min, preferred, flexible;
    GetChildSizes(*child, axis, controlSize, forceExpand, min, preferred, flexible);
    float childSize = core::Mathf::Lerp(min, preferred, minMaxLerp) + flexible * itemFlexibleMultiplier;
    if (controlSize) {
      SetChildAlongAxis(*child, axis, pos, childSize);
    } else {
      float offsetInCell = (childSize - At(child->sizeDelta, axis)) * alignment;
      SetChildAlongAxis(*child, axis, pos + offsetInCell);
    }
    // Advances by the cell, not by the child's own size, so an uncontrolled child smaller than its
    // cell leaves the rest of it empty.
    pos += childSize + spacing;
  }
}

void HorizontalOrVerticalLayoutGroup::CalculateLayoutInputHorizontal() {
  // Collects the children that CalcAlongAxis sums up, so it has to come first.
  LayoutGroup::CalculateLayoutInputHorizontal();
  CalcAlongAxis(0);
}
void HorizontalOrVerticalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1); }
void HorizontalOrVerticalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0); }
void HorizontalOrVerticalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1); }

// --- GridLayoutGroup ---------------------------------------------------------------------

void GridLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();
  const int n = static_cast<int>(rectChildren_.size());
  int minColumns = 0, preferredColumns = 0;
  if (constraint == GridConstraint::FixedColumnCount) {
    minColumns = preferredColumns = constraintCount;
  } else if (constraint == GridConstraint::FixedRowCount) {
    // Integer division rounded up: 7 children in 3 rows need (7 + 2) / 3 = 3 columns.
    minColumns = preferredColumns = (n + constraintCount - 1) / constraintCount;
  } else {
    minColumns = 1;
    // Without a constraint the grid prefers to be about square, with 7 children wanting 3 columns,
    // yet accepts a single column as its minimum.
    preferredColumns = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
  }
  // Each column brings a spacing and the surplus one is removed: 3 columns of 100 with spacing 10
  // take 330 - 10 = 320, plus padding.
  SetLayoutInputForAxis(padding.horizontal() + (cellSize.x + spacing.x) * minColumns - spacing.x,
                        padding.horizontal() + (cellSize.x + spacing.x) * preferredColumns - spacing.x, -1, 0);
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
  const int n = static_cast<int>(rectChildren_.size());
  int minRows = 0;
  if (constraint == GridConstraint::FixedColumnCount) {
    minRows = (n + constraintCount - 1) / constraintCount;
  } else if (constraint == GridConstraint::FixedRowCount) {
    minRows = constraintCount;
  } else {
    // Reads the width set in the horizontal pass. The added spacing makes up for the last column
    // having none after it, and the 0.001 keeps rounding from losing a column that fits exactly:
    // 320 wide without padding, cells of 100 and spacing 10 give 330 / 110 = 3.
    float width = rectTransform()->rect().width;
    int cellCountX = std::max(1, static_cast<int>(std::floor((width - padding.horizontal() + spacing.x + 0.001f) /
                                                             (cellSize.x + spacing.x))));
    minRows = (n + cellCountX - 1) / cellCountX;
  }
  float minSpace = padding.vertical() + (cellSize.y + spacing.y) * minRows - spacing.y;
  SetLayoutInputForAxis(minSpace, minSpace, -1, 1);
}

void GridLayoutGroup::SetLayoutHorizontal() { SetCellsAlongAxis(0); }
void GridLayoutGroup::SetLayoutVertical() { SetCellsAlongAxis(1); }

void GridLayoutGroup::SetCellsAlongAxis(int axis) {
  const int n = static_cast<int>(rectChildren_.size());
  if (axis == 0) {
    // Sizes first; places need both sizes and are set in the vertical pass.
    for (RectTransform* child : rectChildren_) {
      child->anchorMin = {0, 1};
      child->anchorMax = {0, 1};
      // Children are laid out after their parent within the same pass, so they already find their
      // final width here.
      child->sizeDelta = cellSize;
    }
    return;
  }
  const Rect own = rectTransform()->rect();
  int cellCountX = 1, cellCountY = 1;
  if (constraint == GridConstraint::FixedColumnCount) {
    cellCountX = constraintCount;
    if (n > cellCountX) cellCountY = (n + cellCountX - 1) / cellCountX;
  } else if (constraint == GridConstraint::FixedRowCount) {
    cellCountY = constraintCount;
    if (n > cellCountY) cellCountX = (n + cellCountY - 1) / cellCountY;
  } else {
    cellCountX = cellSize.x + spacing.x <= 0
                     ? INT_MAX
                     : std::max(1, static_cast<int>(std::floor((own.width - padding.horizontal() + spacing.x + 0.001f) /
                                                               (cellSize.x + spacing.x))));
    cellCountY = cellSize.y + spacing.y <= 0
                     ? INT_MAX
                     : std::max(1, static_cast<int>(std::floor((own.height - padding.vertical() + spacing.y + 0.001f) /
                                                               (cellSize.y + spacing.y))));
  }
  // Splits the corner into two flags, relying on the enumerator order: UpperRight is 1, giving
  // right and upper; LowerLeft is 2, giving left and lower.
  const int cornerX = static_cast<int>(startCorner) % 2;
  const int cornerY = static_cast<int>(startCorner) / 2;
  int cellsPerMainAxis, actualX, actualY;
  if (startAxis == GridAxis::Horizontal) {
    cellsPerMainAxis = cellCountX;
    // Only cells in use count towards the block that is aligned: 3 children in a grid with room
    // for 5 columns form a block 3 wide, which can then be centred as such.
    actualX = std::clamp(cellCountX, 1, std::max(1, n));
    actualY = std::clamp(cellCountY, 1, std::max(1, (n + cellsPerMainAxis - 1) / cellsPerMainAxis));
  } else {
    cellsPerMainAxis = cellCountY;
    actualY = std::clamp(cellCountY, 1, std::max(1, n));
    actualX = std::clamp(cellCountX, 1, std::max(1, (n + cellsPerMainAxis - 1) / cellsPerMainAxis));
  }
  Vector2 required{actualX * cellSize.x + (actualX - 1) * spacing.x, actualY * cellSize.y + (actualY - 1) * spacing.y};
  Vector2 start{GetStartOffset(0, required.x), GetStartOffset(1, required.y)};
  for (int i = 0; i < n; ++i) {
    // The main axis takes the remainder and the other one the quotient: with 3 cells per row,
    // child 3 lands at x 0, y 1. Starting from a right corner mirrors it within the used columns,
    // so x becomes 3 - 1 - 0 = 2.
    int x = startAxis == GridAxis::Horizontal ? i % cellsPerMainAxis : i / cellsPerMainAxis;
    int y = startAxis == GridAxis::Horizontal ? i / cellsPerMainAxis : i % cellsPerMainAxis;
    if (cornerX == 1) x = actualX - 1 - x;
    if (cornerY == 1) y = actualY - 1 - y;
    SetChildAlongAxis(*rectChildren_[i], 0, start.x + (cellSize.x + spacing.x) * x, cellSize.x);
    SetChildAlongAxis(*rectChildren_[i], 1, start.y + (cellSize.y + spacing.y) * y, cellSize.y);
  }
}

// --- ContentSizeFitter --------------------------------------------------------------------

void ContentSizeFitter::OnEnable() { engine().Service<UISystem>().AddLayoutController(); }

void ContentSizeFitter::OnDisable() {
  if (auto* system = engine().FindService<UISystem>()) system->RemoveLayoutController();
}

void ContentSizeFitter::SetLayoutHorizontal() { HandleSelfFittingAlongAxis(0); }
void ContentSizeFitter::SetLayoutVertical() { HandleSelfFittingAlongAxis(1); }

void ContentSizeFitter::HandleSelfFittingAlongAxis(int axis) {
  FitMode fit = axis == 0 ? horizontalFit : verticalFit;
  RectTransform* rect = FindExact<RectTransform>(gameObject());
  if (fit == FitMode::Unconstrained || !rect) return;
  // Asks the layout elements on this same object, a layout group for example, so the calculation
  // pass for this axis must have run. An unconstrained axis has already returned and keeps its
  // size.
  float size = fit == FitMode::MinSize ? LayoutUtility::GetMinSize(*rect, axis)
                                       : LayoutUtility::GetPreferredSize(*rect, axis);
  // The cast relies on Axis numbering horizontal as 0 and vertical as 1.
  rect->SetSizeWithCurrentAnchors(static_cast<Axis>(axis), size);
}

}  // namespace platform::ui
