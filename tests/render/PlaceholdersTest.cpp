// Generated pictures for content without an artist.
#include <gtest/gtest.h>

#include "RenderFixture.h"
#include "platform/render/Placeholders.h"

using namespace platform;
using core::Color;

namespace {

// Checks generated pictures by reading single pixels and by counting pixels near a colour. PixelOf
// turns four stored bytes into a colour from 0 to 1, with y counting stored rows, and CountNear
// skips pixels whose alpha is 0.9 or less, so transparent corners are not taken for ink. The tests
// need the engine but open no window. They cover icons, pictures described by a name with
// parameters, and the resource store that keeps them.
Color PixelOf(const engine::Picture& p, int x, int y) {
  const uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
  return {px[0] / 255.f, px[1] / 255.f, px[2] / 255.f, px[3] / 255.f};
}

// Pixels of the picture within `tolerance` of a colour.
int CountNear(const engine::Picture& p, Color c, float tolerance) {
  int n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (ColorDistance(PixelOf(p, x, y), c) < tolerance && PixelOf(p, x, y).a > 0.9f) ++n;
  return n;
}

}  // namespace

TEST_F(RenderTest, IconsAreATileOfTheirColourWithReadableLetters) {
  struct Case {
    Color tile;
    Color ink;
  } cases[] = {{Color(0.2f, 0.3f, 0.7f, 1), Color::white()}, {Color(0.95f, 0.9f, 0.5f, 1), Color::black()}};
  for (const Case& c : cases) {
    engine::Picture icon = render::MakeIconPicture(engine(), "W", c.tile, 128);
    ASSERT_EQ(icon.width, 128);
    // Pixel (20, 20) has to lie inside the rounded corner yet clear of the letter, so that it
    // shows the bare tile.
    EXPECT_LT(ColorDistance(PixelOf(icon, 20, 20), c.tile), 2.f / 255);
    EXPECT_LT(PixelOf(icon, 0, 0).a, 0.1f) << "rounded corners";
    // 128 * 128 / 20 is 819 pixels, about 5% of the tile.
    EXPECT_GT(CountNear(icon, c.ink, 0.1f), 128 * 128 / 20) << "the letter covers part of the tile";
  }
  // An item's icon: its initial, the same colour every time, another item another colour.
  engine::Picture crate = render::MakeIconFor(engine(), "Icons/Crate");
  engine::Picture again = render::MakeIconFor(engine(), "Icons/Crate");
  engine::Picture barrel = render::MakeIconFor(engine(), "Icons/Barrel");
  EXPECT_EQ(crate.rgba, again.rgba);
  EXPECT_GT(ColorDistance(PixelOf(crate, 20, 20), PixelOf(barrel, 20, 20)), 0.01f);
}

TEST_F(RenderTest, PlaceholderNamesMakePicturesOnceAndOthersAreRefused) {
  engine::Picture checker;
  ASSERT_TRUE(render::MakePlaceholderPicture(engine(), "checker:FF0000:0000FF:4", checker));
  // The name asks for four cells per row. One cell to the right flips the colour, and one more
  // along the other axis flips it back.
  const int cell = checker.width / 4;
  EXPECT_EQ(PixelOf(checker, 1, 1), Color::red());
  EXPECT_EQ(PixelOf(checker, cell + 1, 1), Color::blue());
  EXPECT_EQ(PixelOf(checker, cell + 1, cell + 1), Color::red());
  for (const char* bad : {"checker:zz", "checker:FF0000:0000FF:0", "icon:A", "icon:A:nothex", "noise:x", "Props/Crate",
                          "circle:2"}) {
    engine::Picture out;
    EXPECT_FALSE(render::MakePlaceholderPicture(engine(), bad, out)) << bad;
  }
  const engine::Picture* made = render::LoadOrMakePicture(engine(), "noise:3");
  ASSERT_NE(made, nullptr);
  // Comparing pointers shows that the stored picture itself is returned, not an equal copy.
  EXPECT_EQ(engine().resources().LoadPicture("noise:3"), made) << "added to the resource store";
  EXPECT_EQ(render::LoadOrMakePicture(engine(), "noise:3"), made);
  EXPECT_EQ(render::LoadOrMakePicture(engine(), "Icons/Nothing"), nullptr);
}
