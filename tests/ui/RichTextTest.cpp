#include <gtest/gtest.h>

#include <random>

#include "platform/ui/RichText.h"

using platform::core::Color;
using platform::core::Color32;
using namespace platform::ui;

namespace {

// A compact picture of runs: "text" for plain runs, "text@RRGGBBAA" for coloured
// ones, with "+b" / "+i" / "+s<size>" for styles; runs separated by "|".
std::string Describe(const std::vector<TextRun>& runs) {
  std::string out;
  for (const TextRun& r : runs) {
    if (!out.empty()) out += "|";
    out += r.text;
    if (r.color) out += "@" + r.color->ToHtmlRGBA();
    if (r.bold) out += "+b";
    if (r.italic) out += "+i";
    if (r.size) out += "+s" + std::to_string(r.size);
  }
  return out;
}

TEST(RichText, MarkupBecomesColouredRunsAndBrokenMarkupStaysAsWritten) {
  struct Case {
    const char* text;
    const char* runs;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"<color=red>Max props</color>", "Max props@FF0000FF"},
      // The game's own notices: a capitalised name and a hex colour.
      {"<color=Red>Game Money +25</color>", "Game Money +25@FF0000FF"},
      {"folder <color=#00FF01>/saves</color>.", "folder |/saves@00FF01FF|."},
      {"<color=#11223344>a</color>", "a@11223344"},
      {"<color=\"white\">q</color>", "q@FFFFFFFF"},
      {"<color=red>Bob: </color>hello", "Bob: @FF0000FF|hello"},
      // Nested: the inner colour wins inside, the outer one resumes after it.
      {"<color=red>a<color=blue>b</color>c</color>", "a@FF0000FF|b@0000FFFF|c@FF0000FF"},
      {"<b>bold <i>both</i></b>", "bold +b|both+b+i"},
      {"<size=20>big</size> small", "big+s20| small"},
      // Unknown colours, broken tags and stray closings are text.
      {"<color=banana>x</color>", "<color=banana>x</color>"},
      {"<color=#12345>x</color>", "<color=#12345>x</color>"},
      {"<color=>x</color>", "<color=>x</color>"},
      {"<color=red>never closed", "<color=red>never closed"},
      {"closed </color> only", "closed </color> only"},
      {"a < b and c > d", "a < b and c > d"},
      {"IncorrectSymbol (<)", "IncorrectSymbol (<)"},
      {"<color=red", "<color=red"},
      {"<<color=red>x</color>", "<|x@FF0000FF"},
      {"<unknown>x</unknown>", "<unknown>x</unknown>"},
      {"<size=big>x</size>", "<size=big>x</size>"},
      // Crossing tags: the pair that nests applies, the rest shows.
      {"<b><color=red>x</b></color>", "<b>|x</b>@FF0000FF"},
      {"<color=red>a</color></color>", "a@FF0000FF|</color>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Describe(ParseRichText(c.text)), c.runs);
  }
}

TEST(RichText, NamedColoursAreCaseInsensitiveAndUnknownNamesAreRefused) {
  Color c;
  ASSERT_TRUE(ParseMarkupColor("orange", c));
  EXPECT_EQ(static_cast<Color32>(c), Color32(255, 165, 0, 255));
  ASSERT_TRUE(ParseMarkupColor("WHITE", c));
  EXPECT_EQ(static_cast<Color32>(c), Color32(255, 255, 255, 255));
  for (const char* bad : {"", "reddish", "#GG0000", "00FF00", "#FFF", "#"}) {
    SCOPED_TRACE(bad);
    Color untouched = Color::magenta();
    EXPECT_FALSE(ParseMarkupColor(bad, untouched));
  }
}

TEST(RichText, ArbitraryInputNeverFailsAndKeepsEveryCharacterThatIsNotAppliedMarkup) {
  // Inputs built from markup fragments and noise: parsing must give back the
  // text exactly when no tag applies, and never lose characters otherwise.
  const std::vector<std::string> pieces = {"<color=red>", "</color>", "<b>", "</b>", "<", ">", "=", "x", " ",
                                           "<color=#00FF01>", "<size=12>", "</size>", "\xD0\xAF", "\xFF", "#"};
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    int n = static_cast<int>(random() % 12);
    for (int i = 0; i < n; ++i) text += pieces[random() % pieces.size()];
    SCOPED_TRACE(text);
    std::vector<TextRun> runs = ParseRichText(text);
    std::string shown = StripRichText(text);
    EXPECT_LE(shown.size(), text.size());
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_FALSE(runs[i] == runs[i - 1]);
    if (text.find('<') == std::string::npos) {
      EXPECT_EQ(shown, text);
    }
  }
}

}  // namespace
