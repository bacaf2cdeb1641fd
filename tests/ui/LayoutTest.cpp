/*
 * Checks the screen rectangles that layout groups, size fitters and scroll views give their
 * children. Most tests build a JSON list panel from a group and child snippets, run a frame so
 * that the layout is applied, and compare rectangles. The chat log test instead adds lines at run
 * time and forces the rebuild itself. Screen y grows upwards, so stacking down means falling y
 * values, and a rectangle's y is its bottom edge.
 */
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/LayoutRebuilder.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"

using namespace platform::ui;
using platform::core::Vector2;
using platform::engine::GameObject;

namespace {

class LayoutTest : public UiTest {
 protected:
  // A 300x400 list panel with its top left corner at (100, 500) on the screen.
  GameObject* List(const std::string& group, const std::string& children) {
    // The panel covers x 100 to 400 and y 100 to 500. The group text is pasted in as further
    // components, so it may hold several objects separated by commas but must not begin with one.
    // With the pivot at the top left, a change of height moves the bottom edge and leaves the top
    // at 500.
    return Load(CanvasJson(R"({"name": "List", "components": [{"type": "RectTransform", "anchorMin": [0, 0],
        "anchorMax": [0, 0], "pivot": [0, 1], "anchoredPosition": [100, 500], "sizeDelta": [300, 400]}, )" + group + R"(],
      "children": [)" + children + "]}"));
  }
  // The extra text follows directly after the RectTransform object, so it has to begin with a
  // comma when it is not empty.
  static std::string Child(const std::string& name, float w, float h, const std::string& extra = "") {
    return R"({"name": ")" + name + R"(", "components": [{"type": "RectTransform", "sizeDelta": [)" + std::to_string(w) +
           ", " + std::to_string(h) + "]}" + extra + "]}";
  }
  void ExpectAt(const std::string& path, float x, float y, float w, float h) {
    // Names the path in a failure message, as the checks below are shared by many calls.
    SCOPED_TRACE(path);
    Rect r = ScreenRect(path);
    EXPECT_NEAR(r.x, x, 1e-3f);
    EXPECT_NEAR(r.y, y, 1e-3f);
    EXPECT_NEAR(r.width, w, 1e-3f);
    EXPECT_NEAR(r.height, h, 1e-3f);
  }
};

TEST_F(LayoutTest, VerticalGroupStacksChildrenDownFromTheTopWithPaddingAndSpacing) {
  List(R"({"type": "VerticalLayoutGroup", "padding": {"left": 10, "top": 20}, "spacing": 5,
           "childForceExpandWidth": false, "childForceExpandHeight": false})",
       Child("A", 100, 30) + "," + Child("B", 50, 40) + "," +
           R"({"name": "Hidden", "active": false, "components": [{"type": "RectTransform"}]},)" +
           Child("C", 80, 10, R"(, {"type": "LayoutElement", "ignoreLayout": true})") + "," + Child("D", 60, 20));
  Frames(1);
  EXPECT_EQ(driver().ChildNames("Screen(Clone)/List"), (std::vector<std::string>{"A", "B", "C", "D"}));
  // Top edge at y = 500; children go down from 500 - 20.
  ExpectAt("Screen(Clone)/List/A", 110, 450, 100, 30);
  // A ends at 450, so B's bottom is 450 - 5 spacing - 40 = 405. D follows at 405 - 5 - 20 = 380:
  // neither the inactive Hidden nor C, which ignores layout, takes up room or spacing.
  ExpectAt("Screen(Clone)/List/B", 110, 405, 50, 40);
  ExpectAt("Screen(Clone)/List/D", 110, 380, 60, 20);
}

TEST_F(LayoutTest, HorizontalGroupControllingSizesSharesTheSurplusByFlexibleWidth) {
  List(R"({"type": "HorizontalLayoutGroup", "spacing": 10, "childControlWidth": true, "childControlHeight": true,
           "childForceExpandWidth": false, "childForceExpandHeight": true})",
       Child("Fixed", 0, 0, R"(, {"type": "LayoutElement", "preferredWidth": 50})") + "," +
           Child("Grow1", 0, 0, R"(, {"type": "LayoutElement", "preferredWidth": 20, "flexibleWidth": 1})") + "," +
           Child("Grow3", 0, 0, R"(, {"type": "LayoutElement", "preferredWidth": 20, "flexibleWidth": 3})"));
  Frames(1);
  // 300 - 2*10 spacing - 90 preferred = 190 surplus, shared 1:3.
  ExpectAt("Screen(Clone)/List/Fixed", 100, 100, 50, 400);
  // Grow1 starts after Fixed and one gap, 100 + 50 + 10, and gets 190 / 4 = 47.5 on top of its
  // preferred 20. Grow3 gets three such shares and ends at 400, the panel's right edge.
  ExpectAt("Screen(Clone)/List/Grow1", 160, 100, 20 + 47.5f, 400);
  ExpectAt("Screen(Clone)/List/Grow3", 160 + 67.5f + 10, 100, 20 + 142.5f, 400);
}

TEST_F(LayoutTest, GridFillsRowsFromTheStartCorner) {
  List(R"({"type": "GridLayoutGroup", "cellSize": [90, 50], "spacing": [10, 5], "padding": {"left": 5, "top": 5}})",
       Child("0", 1, 1) + "," + Child("1", 1, 1) + "," + Child("2", 1, 1) + "," + Child("3", 1, 1));
  Frames(1);
  // Three 90-wide cells fit in 300 - 5 padding.
  ExpectAt("Screen(Clone)/List/0", 105, 445, 90, 50);
  // The third cell starts two steps of 90 + 10 after 105 and ends at 395; a fourth would pass the
  // panel's edge at 400. So cell 3 opens a second row at 445 - 5 - 50 = 390. The cell size
  // replaces the children's own 1x1.
  ExpectAt("Screen(Clone)/List/2", 305, 445, 90, 50);
  ExpectAt("Screen(Clone)/List/3", 105, 390, 90, 50);
}

TEST_F(LayoutTest, ContentSizeFitterGrowsAListToItsWrappedLines) {
  // Default measuring: every character half the font size wide, lines 1.15 x size.
  List(R"({"type": "VerticalLayoutGroup", "childControlWidth": true, "childControlHeight": true,
           "childForceExpandHeight": false}, {"type": "ContentSizeFitter", "verticalFit": "PreferredSize"})",
       R"({"name": "Line", "components": [{"type": "RectTransform"}, {"type": "Text", "fontSize": 20,
            "text": "one two three four five six seven eight nine ten eleven twelve thirteen"}]})");
  Frames(1);
  auto* text = Get<Text>("Screen(Clone)/List/Line");
  // 10 units per character, 30 characters to a line, broken at spaces.
  TextLayout layout = text->Layout();
  // The first line has 27 characters and " seven" would make it 33, over the limit of 30. The
  // second also has 27, and " twelve" would make it 34. The space at a break is not counted, hence
  // the width of 270.
  ASSERT_EQ(layout.lines.size(), 3u);
  EXPECT_EQ(layout.lines[0].runs[0].text, "one two three four five six");
  EXPECT_EQ(layout.lines[1].runs[0].text, "seven eight nine ten eleven");
  EXPECT_EQ(layout.lines[2].runs[0].text, "twelve thirteen");
  EXPECT_NEAR(layout.lines[0].width, 270, 1e-3f);
  // Three lines of 20 x 1.15 = 23 units. The width stays 300 because only the vertical fit is set.
  ExpectAt("Screen(Clone)/List", 100, 500 - 3 * 23, 300, 3 * 23);
  text->text = "short";
  // The new text reaches the list's height through the next frame's layout.
  Frames(1);
  ExpectAt("Screen(Clone)/List", 100, 500 - 23, 300, 23);
}

TEST_F(LayoutTest, ChatLogRebuiltAtOnceScrollsToItsNewestLine) {
  Load(CanvasJson(R"({"name": "Log", "components": [{"type": "RectTransform", "sizeDelta": [300, 100]},
        {"type": "RectMask2D"}, {"type": "Image"}, {"type": "ScrollRect", "content": "Log/Content", "horizontal": false}],
      "children": [{"name": "Content", "components": [{"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [1, 1],
          "pivot": [0.5, 1], "sizeDelta": [0, 0]},
        {"type": "VerticalLayoutGroup", "childControlWidth": true, "childControlHeight": true, "childForceExpandHeight": false},
        {"type": "ContentSizeFitter", "verticalFit": "PreferredSize"}]}]})"));
  auto* scroll = Get<ScrollRect>("Screen(Clone)/Log");
  auto* content = Get<RectTransform>("Screen(Clone)/Log/Content");
  for (int i = 0; i < 10; ++i) {
    GameObject& line = CreateUIObject(engine(), "Line" + std::to_string(i), *content);
    line.AddComponent<Text>().text = "line " + std::to_string(i);
    // Without an immediate rebuild the content has not grown yet.
    LayoutRebuilder::ForceRebuildLayoutImmediate(*content);
    // Has to follow the rebuild: the bottom depends on the content's height, which would otherwise
    // still lack the new line.
    scroll->ScrollToBottom();
  }
  // Ten lines of 16.1 units: the newest at the bottom edge of the 100-unit view.
  EXPECT_NEAR(content->rect().height, 161, 1e-3f);
  // Position 0 is the bottom end of the scroll range.
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0, 1e-4f);
  Rect view = ScreenRect("Screen(Clone)/Log");
  EXPECT_NEAR(ScreenRect("Screen(Clone)/Log/Content/Line9").yMin(), view.yMin(), 1e-3f);
  // The first line is scrolled out of view, and the mask keeps it from being hit.
  Vector2 firstLine = ScreenRect("Screen(Clone)/Log/Content/Line0").center();
  // The content is 61 units taller than the view, so its top lies that far above the view's top
  // edge, and the centre of the first line is about 53 above it.
  EXPECT_GT(firstLine.y, view.yMax());
  EXPECT_EQ(ui().Raycast(firstLine), nullptr);
  EXPECT_EQ(ui().Raycast(ScreenRect("Screen(Clone)/Log/Content/Line9").center())->name(), "Line9");
  scroll->ScrollToTop();
  EXPECT_NEAR(ScreenRect("Screen(Clone)/Log/Content/Line0").yMax(), view.yMax(), 1e-3f);
}

}  // namespace
