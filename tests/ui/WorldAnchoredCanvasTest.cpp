// World-anchored canvases (name tags, chat bubbles): their own size, centred
// where the projector says their object is, off view without one.
#include <gtest/gtest.h>

#include "platform/ui/Canvas.h"
#include "platform/ui/Text.h"
#include "ui/UiFixture.h"

namespace {

using platform::core::Vector2;
using platform::core::Vector3;

class WorldAnchoredCanvasTest : public UiTest {};

TEST_F(WorldAnchoredCanvasTest, ItIsDrawnAndHitAtTheProjectedPointOfItsObjectAndNotWhenOffView) {
  platform::engine::GameObject& body = engine().CreateGameObject("Body");
  body.transform().SetPosition({3, 2, 1});
  // The canvas sits 1.5 above its parent's origin. With the body at height 2 the projector must be
  // asked about height 3.5.
  auto* tag = Load(R"({"name": "Tag", "position": [0, 1.5, 0],
    "components": [{"type": "RectTransform", "sizeDelta": [200, 60]}, {"type": "Canvas", "worldAnchored": true}],
    "children": [{"name": "Label", "components": [{"type": "RectTransform", "sizeDelta": [100, 20]},
                                                  {"type": "Text", "text": "Ann"}]}]})");
  ASSERT_NE(tag, nullptr);
  // The false keeps the local position, so the tag moves along with the body instead of staying
  // where it was loaded.
  tag->transform().SetParent(&body.transform(), false);
  Frames(1);
  EXPECT_TRUE(ui().CollectDrawList().empty()) << "without a projector nothing is on view";

  Vector3 seen;
  bool inFront = true;
  // The projector writes the screen point and returns whether it is in view. It holds references
  // to the locals, so changing inFront later takes effect without setting it again.
  ui().SetWorldToScreen([&](Vector3 world, Vector2& screen) {
    seen = world;
    screen = {250, 400};
    return inFront;
  });
  Frames(1);
  auto items = ui().CollectDrawList();
  // One item, the label's text: the canvas itself draws nothing.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FLOAT_EQ(seen.y, 3.5f);
  platform::ui::Rect label = ScreenRect("Body/Tag(Clone)/Label");
  EXPECT_FLOAT_EQ(label.center().x, 250);
  EXPECT_FLOAT_EQ(label.center().y, 400);
  // Its own 100 units come out as 100 pixels; the projector moves the canvas but does not scale
  // it.
  EXPECT_FLOAT_EQ(label.width, 100);
  EXPECT_FLOAT_EQ(tag->transform().localPosition().y, 1.5f) << "the canvas keeps its place in the world";

  // Under the screen's interface, even when it came later.
  auto* screen = Load(R"({"name": "Screen", "components": [{"type": "RectTransform"}, {"type": "Canvas"}],
    "children": [{"name": "Panel", "components": [{"type": "RectTransform"}, {"type": "Image"}]}]})");
  auto* later = Load(R"({"name": "Later", "components": [{"type": "RectTransform"}, {"type": "Canvas", "worldAnchored": true}],
    "children": [{"name": "Label", "components": [{"type": "RectTransform"}, {"type": "Text", "text": "Bob"}]}]})");
  ASSERT_TRUE(screen && later);
  Frames(1);
  auto layers = ui().Layers();
  ASSERT_EQ(layers.size(), 3u);
  // Layers run from bottom to top, so the last one is drawn over the others. The screen stays last
  // although "Later" was loaded after it.
  EXPECT_EQ(&layers.back()->gameObject(), screen);

  inFront = false;
  // No tick in between: Layers asks the projector again when called, so both tags drop out at
  // once.
  layers = ui().Layers();
  ASSERT_EQ(layers.size(), 1u) << "behind the camera they are not drawn";
  EXPECT_EQ(&layers.front()->gameObject(), screen);
}

}  // namespace
