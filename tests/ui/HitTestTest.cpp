/*
 * Checks which UI element a screen point hits and in what order graphics are drawn. The fixture
 * loads one canvas of overlapping children in different states, and the tests then switch objects,
 * groups or canvas order and ask again. A hit is the frontmost graphic that can be reached, so it
 * follows the drawing order from its end backwards. Changes stay in force for the later steps of a
 * test, so those steps depend on their order.
 */
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Image.h"

using namespace platform::ui;
using platform::core::Vector2;

namespace {

class HitTestTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Later siblings lie in front of earlier ones. A rectangle given no size is 100x100 around its
    // parent's centre, so Ghost, Inside and Label cover the same square and the 20x20 Front lies
    // over its middle.
    Load(CanvasJson(R"(
      {"name": "Back", "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, {"type": "Image"}]},
      {"name": "Group", "components": [{"type": "RectTransform"}, {"type": "CanvasGroup", "blocksRaycasts": false}],
       "children": [{"name": "Ghost", "components": [{"type": "RectTransform"}, {"type": "Image"}]},
                    {"name": "Own", "components": [{"type": "RectTransform", "anchoredPosition": [200, 0]},
                      {"type": "CanvasGroup", "ignoreParentGroups": true}, {"type": "Image"}]}]},
      {"name": "Closed", "active": false, "components": [{"type": "RectTransform"}],
       "children": [{"name": "Inside", "components": [{"type": "RectTransform"}, {"type": "Image"}]}]},
      {"name": "Label", "components": [{"type": "RectTransform"}, {"type": "Image", "raycastTarget": false}]},
      {"name": "Front", "components": [{"type": "RectTransform", "sizeDelta": [20, 20]}, {"type": "Image"}]})"));
  }
  // A miss gives a null object, turned into an empty name here so that it can be compared like a
  // hit.
  std::string HitAt(Vector2 p) {
    auto* go = ui().Raycast(p);
    return go ? go->name() : "";
  }
  const Vector2 centre{400, 300};
};

TEST_F(HitTestTest, TopmostReachableGraphicIsHitThroughInactiveParentsAndCanvasGroups) {
  EXPECT_EQ(HitAt(centre), "Front");
  EXPECT_EQ(HitAt(centre + Vector2(30, 0)), "Back");  // outside Front; Ghost's group lets hits through
  EXPECT_EQ(HitAt({600, 300}), "Own");                // its group ignores the group above
  // With Front gone the point still lies in Label, which is no raycast target, and in Ghost, whose
  // group lets hits through, so Back is reached.
  driver().Find("Screen(Clone)/Front")->SetActive(false);
  EXPECT_EQ(HitAt(centre), "Back");
  driver().Find("Screen(Clone)/Closed")->SetActive(true);
  EXPECT_EQ(HitAt(centre), "Inside");
  driver().Find("Screen(Clone)/Closed")->SetActive(false);
  Get<CanvasGroup>("Screen(Clone)/Group")->blocksRaycasts = true;
  EXPECT_EQ(HitAt(centre), "Ghost");
  // A disabled group has no effect.
  Get<CanvasGroup>("Screen(Clone)/Group")->blocksRaycasts = false;
  // blocksRaycasts is false again at this point, so Ghost can be hit only because the disabled
  // group no longer counts.
  Get<CanvasGroup>("Screen(Clone)/Group")->SetEnabled(false);
  EXPECT_EQ(HitAt(centre), "Ghost");
  EXPECT_EQ(HitAt({-1, 300}), "");
}

TEST_F(HitTestTest, CanvasesDrawAndTakeHitsBySortingOrderThenSiblingOrder) {
  Load(CanvasJson(R"({"name": "Popup", "components": [{"type": "RectTransform", "sizeDelta": [50, 50]}, {"type": "Image"}]})",
                  "Overlay"));
  // The later canvas is on top at equal order...
  EXPECT_EQ(HitAt(centre), "Popup");
  // ...until the first is given a higher one.
  Get<Canvas>("Screen(Clone)")->sortingOrder = 5;
  EXPECT_EQ(HitAt(centre), "Front");
  std::vector<std::string> order;
  for (const DrawItem& item : ui().CollectDrawList()) order.push_back(item.graphic->gameObject().name());
  // Back to front: order 5 moves the first canvas behind Popup in the list. Ghost and Label are
  // drawn though hits pass them, while Inside is left out because its parent is inactive.
  EXPECT_EQ(order, (std::vector<std::string>{"Popup", "Back", "Ghost", "Own", "Label", "Front"}));
}

TEST_F(HitTestTest, DrawListCarriesGroupOpacityAndScreenCorners) {
  Get<CanvasGroup>("Screen(Clone)/Group")->alpha = 0.5f;
  Get<Image>("Screen(Clone)/Group/Ghost")->color = {1, 0, 0, 0.5f};
  for (const DrawItem& item : ui().CollectDrawList()) {
    const std::string& name = item.graphic->gameObject().name();
    if (name == "Ghost") {
      // The graphic's own alpha 0.5 times the group's 0.5.
      EXPECT_FLOAT_EQ(item.color.a, 0.25f);
      EXPECT_EQ(item.corners[0], Vector2(350, 250));
      EXPECT_EQ(item.corners[2], Vector2(450, 350));
    }
    if (name == "Own") {
      EXPECT_FLOAT_EQ(item.color.a, 1);  // ignores the group above
    }
  }
}

}  // namespace
