// Colours: HTML notation and the byte form.
#include <gtest/gtest.h>

#include "platform/core/Math.h"

using namespace platform::core;

// Checks Color's conversions to and from HTML text and Color32 bytes, and its clamped Lerp. Most
// comparisons go through Color32, because bytes compare exactly where float channels may differ by
// rounding.
TEST(Color, ParsesHtmlNotation) {
  struct Case {
    const char* text;
    Color32 expected;
  } cases[] = {
      {"#FF0000", {255, 0, 0, 255}},     {"ff8000", {255, 128, 0, 255}},
      {"#00FF0080", {0, 255, 0, 128}},   {"00ff0080", {0, 255, 0, 128}},
      {"#aBcDeF", {0xAB, 0xCD, 0xEF, 255}}, {"#00000000", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Color parsed;
    ASSERT_TRUE(Color::TryParseHtml(c.text, parsed)) << c.text;
    EXPECT_EQ(Color32(parsed), c.expected) << c.text;
  }
}

TEST(Color, RejectsMalformedHtmlAndLeavesTheOutputAlone) {
  const char* bad[] = {"",         "#",         "#FFF",      "FFF",        "#FF00001",
                       "#GG0000",  "FF 000",    "#FF0000FF00", "##FF0000", "0xFF0000",
                       " #FF0000", "#FF0000 ",  "#-F0000",   "red",        "#FF00 0FF"};
  for (const char* text : bad) {
    // Starts from a colour that none of the texts spells, so that a parser which writes some
    // channels before it finds the mistake is caught.
    Color out = Color::cyan();
    EXPECT_FALSE(Color::TryParseHtml(text, out)) << '"' << text << '"';
    EXPECT_EQ(out, Color::cyan()) << text;
  }
}

TEST(Color, ToBytesRoundsAndClamps) {
  // Channels are clamped to 0..1, multiplied by 255 and rounded: 0.5 gives 127.5 and so 128, 0.998
  // gives 254.49 and so 254, 0.002 gives 0.51 and so 1.
  EXPECT_EQ(Color32(Color(1.2f, -0.5f, 0.5f, 0.998f)), Color32(255, 0, 128, 254));
  EXPECT_EQ(Color32(Color(0.002f, 0.998f, 1, 0)), Color32(1, 254, 255, 0));
  // Every byte value has to survive the way to float and back; cutting off instead of rounding
  // could lose one whenever the float lands just below it.
  for (int v = 0; v < 256; ++v) {
    uint8_t b = static_cast<uint8_t>(v);
    Color32 original(b, b, b, b);
    EXPECT_EQ(Color32(Color(original)), original) << v;
  }
  EXPECT_EQ(Color(1, 0.5f, 0).ToHtmlRGB(), "FF8000");
  EXPECT_EQ(Color(0, 0, 1, 0.5f).ToHtmlRGBA(), "0000FF80");
  Color back;
  ASSERT_TRUE(Color::TryParseHtml("#" + Color::yellow().ToHtmlRGBA(), back));
  EXPECT_EQ(Color32(back), Color32(Color::yellow()));
}

TEST(Color, LerpClamps) {
  EXPECT_EQ(Color::Lerp(Color::black(), Color::white(), 2), Color::white());
  EXPECT_EQ(Color::Lerp(Color::black(), Color::white(), -1), Color::black());
  EXPECT_EQ(Color::Lerp(Color::clear(), Color::white(), 0.5f), Color(0.5f, 0.5f, 0.5f, 0.5f));
}
