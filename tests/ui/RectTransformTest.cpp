/*
 * Checks how anchors, pivot, offsets and canvas scale turn into rectangles on the screen. The
 * tests load small JSON screens, change them through RectTransform's setters or the screen size,
 * and compare the result with hand-computed numbers. Rectangles are derived when asked for, so no
 * frame is run between a change and its check. The last test covers the one step that has to be
 * called for, copying the derived pose into the plain transforms.
 */
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasScaler.h"
#include "platform/ui/RectTransform.h"

using namespace platform::ui;
using platform::core::Vector2;

namespace {

class RectTransformTest : public UiTest {};

// x and y are the lower left corner, in whichever space the caller's rectangle uses.
void ExpectRect(const Rect& r, float x, float y, float w, float h) {
  EXPECT_NEAR(r.x, x, 1e-3f);
  EXPECT_NEAR(r.y, y, 1e-3f);
  EXPECT_NEAR(r.width, w, 1e-3f);
  EXPECT_NEAR(r.height, h, 1e-3f);
}

// Size is the anchor span times the parent's size plus sizeDelta, and anchoredPosition moves the
// pivot from its place in the anchor span. In "bottom right, moved in" the pivot goes from (500,
// 100) to (490, 120), and a width of 100 to its left gives x = 390. In "stretched with insets" the
// width is 400 - 20 = 380, centred, so 10 is lost at either side.
TEST_F(RectTransformTest, AnchorsPivotAndPositionPlaceTheRectangleInsideItsParent) {
  struct Case {
    const char* name;
    const char* rect;
    Rect screen;
  };
  // The panel covers (100,100)-(500,400) of the 800x600 screen.
  const Case cases[] = {
      {"centre", R"("sizeDelta": [100, 50])", {250, 225, 100, 50}},
      {"top left corner", R"("anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [100, 50])",
       {100, 350, 100, 50}},
      {"bottom right, moved in", R"("anchorMin": [1, 0], "anchorMax": [1, 0], "pivot": [1, 0], "sizeDelta": [100, 50], "anchoredPosition": [-10, 20])",
       {390, 120, 100, 50}},
      {"stretched with insets", R"("anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-20, -40])",
       {110, 120, 380, 260}},
      {"top strip", R"("anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "sizeDelta": [0, 30])",
       {100, 370, 400, 30}},
      {"right half", R"("anchorMin": [0.5, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0], "anchoredPosition": [5, 0])",
       {305, 100, 200, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* screen = Load(CanvasJson(R"({"name": "Panel", "components": [{"type": "RectTransform",
        "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "anchoredPosition": [100, 100], "sizeDelta": [400, 300]}],
      "children": [{"name": "Box", "components": [{"type": "RectTransform", )" + std::string(c.rect) + "}]}]}"));
    ASSERT_NE(screen, nullptr);
    ExpectRect(ScreenRect(screen->name() + "/Panel/Box"), c.screen.x, c.screen.y, c.screen.width, c.screen.height);
    // Removed at once because the next case loads a screen with the same names and looks its box
    // up by path.
    engine().DestroyImmediate(screen);
  }
}

TEST_F(RectTransformTest, RectangleMinimumAndMaximumAreInOwnSpaceAroundThePivot) {
  Load(CanvasJson(R"({"name": "Window", "components": [{"type": "RectTransform", "sizeDelta": [200, 100], "pivot": [0.25, 0.5]}]})"));
  auto* rt = Get<RectTransform>("Screen(Clone)/Window");
  // The pivot is the origin: x = -0.25 * 200 and y = -0.5 * 100.
  ExpectRect(rt->rect(), -50, -50, 200, 100);
  // Moving by local position keeps the anchors and changes the anchored position.
  rt->SetLocalPosition({10, 20});
  // The two are equal here because the anchors sit at the centre of the canvas, which is also its
  // pivot.
  EXPECT_EQ(rt->anchoredPosition, Vector2(10, 20));
  ExpectRect(rt->screenRect(), 400 + 10 - 50, 300 + 20 - 50, 200, 100);
  EXPECT_EQ(rt->ScreenToLocalPoint({410, 320}), Vector2(0, 0));
  // The rectangle spans (360, 270) to (560, 370), so this is its upper right corner: the edge
  // itself counts as inside, one unit above does not.
  EXPECT_TRUE(rt->ContainsScreenPoint({560, 370}));
  EXPECT_FALSE(rt->ContainsScreenPoint({560, 371}));
}

TEST_F(RectTransformTest, OffsetsAndSizeWithCurrentAnchorsKeepTheOtherEdges) {
  Load(CanvasJson(R"({"name": "Bar", "components": [{"type": "RectTransform"}]})"));
  auto* rt = Get<RectTransform>("Screen(Clone)/Bar");
  // The insets are left, bottom, right and top, as the expected rectangle shows.
  rt->Stretch(10, 20, 30, 40);
  ExpectRect(rt->screenRect(), 10, 20, 800 - 40, 600 - 60);
  // Moves the upper right corner onto its anchor at the screen's corner. The lower left stays at
  // (10, 20), so the size grows to 790x580.
  rt->SetOffsetMax({0, 0});
  ExpectRect(rt->screenRect(), 10, 20, 790, 580);
  // The first argument serves as both anchor and pivot: the box's own upper right corner lands at
  // (795, 595).
  rt->Place({1, 1}, {-5, -5}, {50, 60});
  ExpectRect(rt->screenRect(), 800 - 55, 600 - 65, 50, 60);
  // The size changes around the pivot, which is at the top here, so the top edge stays at 595 and
  // the bottom rises to 585.
  rt->SetSizeWithCurrentAnchors(Axis::Vertical, 10);
  ExpectRect(rt->screenRect(), 800 - 55, 600 - 15, 50, 10);
}

TEST_F(RectTransformTest, CanvasScalerFitsTheReferenceResolutionToTheScreen) {
  auto* screen = Load(R"({"name": "Hud", "components": [{"type": "RectTransform"}, {"type": "Canvas"},
      {"type": "CanvasScaler", "uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [400, 300], "matchWidthOrHeight": 0.5}],
    "children": [{"name": "Corner", "components": [{"type": "RectTransform", "anchorMin": [1, 1], "anchorMax": [1, 1],
      "pivot": [1, 1], "sizeDelta": [100, 50]}]}]})");
  ASSERT_NE(screen, nullptr);
  auto* canvas = Get<Canvas>("Hud(Clone)");
  struct Case {
    Vector2 screen;
    float scale;
  };
  // Half way between following the width and the height, in log space.
  const Case cases[] = {{{800, 600}, 2}, {{400, 300}, 1}, {{1600, 300}, 2}, {{800, 1200}, 2.828427f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen.x);
    ui().SetScreenSize(c.screen);
    // The scale is the square root of the width ratio times the height ratio. For 1600x300 these
    // are 4 and 1, giving 2; for 800x1200 they are 2 and 4, giving about 2.83.
    EXPECT_NEAR(canvas->scaleFactor(), c.scale, 1e-4f);
    Rect corner = ScreenRect("Hud(Clone)/Corner");
    EXPECT_NEAR(corner.xMax(), c.screen.x, 1e-2f);
    EXPECT_NEAR(corner.yMax(), c.screen.y, 1e-2f);
    EXPECT_NEAR(corner.width, 100 * c.scale, 1e-2f);
    // The canvas itself spans the screen in canvas units.
    EXPECT_NEAR(canvas->rectTransform()->rect().width * c.scale, c.screen.x, 1e-2f);
  }
  auto* scaler = Get<CanvasScaler>("Hud(Clone)");
  // In this mode the scale is the given factor, whatever screen size the loop left behind.
  scaler->uiScaleMode = ScaleMode::ConstantPixelSize;
  scaler->scaleFactor = 1.5f;
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 1.5f);
}

TEST_F(RectTransformTest, SyncTransformWritesTheDerivedPoseIntoTheTransform) {
  Load(CanvasJson(R"({"name": "Box", "components": [{"type": "RectTransform", "anchoredPosition": [30, -20]}],
      "children": [{"name": "Inner", "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0]}]}]})"));
  auto* canvas = Get<RectTransform>("Screen(Clone)");
  // One call on the canvas reaches Inner two levels down. Box's centre is at (430, 280), so its
  // lower left corner, where Inner is anchored, is at (380, 230).
  canvas->SyncTransform();
  auto* inner = driver().Find("Screen(Clone)/Box/Inner");
  EXPECT_NEAR(inner->transform().position().x, 400 + 30 - 50, 1e-3f);
  EXPECT_NEAR(inner->transform().position().y, 300 - 20 - 50, 1e-3f);
}

}  // namespace
