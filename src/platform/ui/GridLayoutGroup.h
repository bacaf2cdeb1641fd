// GridLayoutGroup: children in cells of one size, filled row by row (or column
// by column) from a start corner.
#pragma once

#include "platform/core/Math.h"
#include "platform/ui/LayoutGroup.h"

namespace platform::ui {

enum class GridCorner { UpperLeft, UpperRight, LowerLeft, LowerRight };
enum class GridAxis { Horizontal, Vertical };
enum class GridConstraint { Flexible, FixedColumnCount, FixedRowCount };

class GridLayoutGroup : public LayoutGroup {
 public:
  GridCorner startCorner = GridCorner::UpperLeft;
  GridAxis startAxis = GridAxis::Horizontal;
  core::Vector2 cellSize{100, 100};
  core::Vector2 spacing{0, 0};
  GridConstraint constraint = GridConstraint::Flexible;
  int constraintCount = 2;

  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;

 private:
  void SetCellsAlongAxis(int axis);
};

}  // namespace platform::ui
