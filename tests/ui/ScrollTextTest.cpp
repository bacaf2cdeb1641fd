/*
 * Checks scrolling of a masked list by drag and by wheel, and the line layout of wrapped rich
 * text. The fixture builds a 200x100 view over 400 units of content, which leaves 300 units to
 * scroll; the expected positions are 1 minus the distance over 300, with 1 at the top. Drag feeds
 * raw mouse input frame by frame, so presses, moves and clicks take the same route as real ones.
 * The text test loads a second canvas and asks the Text component for its layout directly.
 */
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"

using namespace platform::ui;
using platform::core::Vector2;

namespace {

class ScrollTextTest : public UiTest {
 protected:
  // A 200x100 view at the centre over a 200x400 content holding a button at its top.
  void SetUp() override {
    UiTest::SetUp();
    Load(CanvasJson(R"({"name": "View", "components": [{"type": "RectTransform", "sizeDelta": [200, 100]},
          {"type": "RectMask2D"}, {"type": "Image"}, {"type": "ScrollRect", "content": "View/Content", "horizontal": false}],
        "children": [{"name": "Content", "components": [{"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [1, 1],
            "pivot": [0.5, 1], "sizeDelta": [0, 400]}],
          "children": [{"name": "Entry", "components": [{"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [1, 1],
              "pivot": [0.5, 1], "sizeDelta": [0, 50]}, {"type": "Image"}, {"type": "Button"}]}]}]})"));
    Get<Button>("Screen(Clone)/View/Content/Entry")->onClick.Add([this] { ++clicks_; });
    scroll_ = Get<ScrollRect>("Screen(Clone)/View");
  }
  // Press, half way, end and release get a frame each, so the scroll view sees a moving pointer
  // and not a single jump.
  void Drag(Vector2 from, Vector2 to) {
    auto& input = engine().input();
    input.MouseMove(from);
    input.MouseButton(0, true);
    Frames(1);
    input.MouseMove((from + to) * 0.5f);
    Frames(1);
    input.MouseMove(to);
    Frames(1);
    input.MouseButton(0, false);
    Frames(1);
  }
  int clicks_ = 0;
  ScrollRect* scroll_ = nullptr;
};

TEST_F(ScrollTextTest, DraggingAListScrollsItWithoutClickingTheEntryUnderTheFinger) {
  const Vector2 entry = driver().ScreenCenter("Screen(Clone)/View/Content/Entry");
  EXPECT_FLOAT_EQ(scroll_->verticalNormalizedPosition(), 1);
  Drag(entry, entry + Vector2(0, 60));
  EXPECT_EQ(clicks_, 0);
  // Moving up 60 of the 300 units gives 1 - 0.2 = 0.8.
  EXPECT_NEAR(scroll_->verticalNormalizedPosition(), 1 - 60.f / 300, 1e-4f);
  // A drag past the end stops at the end.
  Drag(entry, entry + Vector2(0, 1000));
  EXPECT_NEAR(scroll_->verticalNormalizedPosition(), 0, 1e-4f);
  // A small wobble is still a click.
  scroll_->ScrollToTop();
  // Three units each way is too short to count as a drag, so the release still clicks the entry.
  // The list had to return to the top first, or the entry would lie outside the view.
  Drag(entry, entry + Vector2(3, 3));
  EXPECT_EQ(clicks_, 1);
}

TEST_F(ScrollTextTest, TheWheelScrollsTheListUnderTheMouse) {
  auto& input = engine().input();
  input.MouseMove({400, 300});
  // The expected 40 units come to 20 for each notch.
  input.MouseWheel(-2);  // two notches down: the content moves up
  Frames(1);
  EXPECT_NEAR(scroll_->verticalNormalizedPosition(), 1 - 40.f / 300, 1e-4f);
  // This point is outside the view, so the same wheel turn must leave the position alone.
  input.MouseMove({10, 10});
  input.MouseWheel(-2);
  Frames(1);
  EXPECT_NEAR(scroll_->verticalNormalizedPosition(), 1 - 40.f / 300, 1e-4f);
}

TEST_F(ScrollTextTest, WrappedLinesKeepTheColoursOfTheirRuns) {
  // The canvas is named "Chat" so that its path differs from the fixture's "Screen(Clone)".
  Load(CanvasJson(R"({"name": "Line", "components": [{"type": "RectTransform", "sizeDelta": [50, 100]},
      {"type": "Text", "fontSize": 20, "text": "<color=red>aaaa bbbb</color> cc\ndd"}]})", "Chat"));
  auto* text = Get<Text>("Chat(Clone)/Line");
  // Five characters of 10 units to a line.
  TextLayout layout = text->Layout();
  ASSERT_EQ(layout.lines.size(), 4u);
  EXPECT_EQ(layout.lines[0].runs.size(), 1u);
  EXPECT_EQ(layout.lines[0].runs[0].text, "aaaa");
  EXPECT_TRUE(layout.lines[0].runs[0].color.has_value());
  EXPECT_EQ(layout.lines[1].runs[0].text, "bbbb");
  EXPECT_TRUE(layout.lines[1].runs[0].color.has_value());
  // The blank before "cc" falls at the line break and is dropped; otherwise this line would start
  // with it. The coloured run ended earlier, so no colour carries over.
  ASSERT_EQ(layout.lines[2].runs.size(), 1u);
  EXPECT_EQ(layout.lines[2].runs[0].text, "cc");
  EXPECT_FALSE(layout.lines[2].runs[0].color.has_value());
  EXPECT_EQ(layout.lines[3].runs[0].text, "dd");
  // Four lines of 23 units each at font size 20, 92 in all.
  EXPECT_NEAR(layout.height, 4 * 23, 1e-3f);
  EXPECT_EQ(text->plainText(), "aaaa bbbb cc\ndd");
  // Without wrapping only the line break breaks.
  text->horizontalOverflow = HorizontalWrapMode::Overflow;
  EXPECT_EQ(text->Layout().lines.size(), 2u);
  // The longest line is now "aaaa bbbb cc": 12 characters of 10 units, blanks included.
  EXPECT_NEAR(text->preferredWidth(), 120, 1e-3f);
}

}  // namespace
