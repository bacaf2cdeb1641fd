/*
 * Splits a label into styled runs, breaks them into lines and reports the size those lines need.
 * Layout takes the runs, measures each character with the UI system's measurer, chooses the line
 * breaks and then rebuilds runs for each line. Because the public fields can be written directly,
 * nothing is marked dirty: runs() and CachedLayout compare the current fields with those of their
 * last result and recompute on a difference. Layout itself is uncached; the preferred sizes go
 * through the cache.
 */
#include "platform/ui/Text.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiEnums.h"
#include "platform/ui/UISystem.h"
#include "platform/ui/Utf8.h"

SANDBOX_ENUM(platform::ui::FontStyle, "Normal", "Bold", "Italic", "BoldAndItalic");
SANDBOX_ENUM(platform::ui::HorizontalWrapMode, "Wrap", "Overflow");
SANDBOX_ENUM(platform::ui::VerticalWrapMode, "Truncate", "Overflow");

namespace platform::ui {

SANDBOX_COMPONENT_BASE(Text, Graphic) {
  t.Field("text", &Text::text);
  t.Field("font", &Text::font);
  t.Field("fontSize", &Text::fontSize).Positive();
  t.Field("fontStyle", &Text::fontStyle);
  t.Field("alignment", &Text::alignment);
  t.Field("lineSpacing", &Text::lineSpacing).Positive();
  t.Field("supportRichText", &Text::supportRichText);
  t.Field("horizontalOverflow", &Text::horizontalOverflow);
  t.Field("verticalOverflow", &Text::verticalOverflow);
}

float TextMeasurer::Advance(uint32_t codepoint, int fontSize, bool bold, bool italic) const {
  return fontSize * 0.5f;
}

float TextMeasurer::LineHeight(int fontSize) const { return fontSize * 1.15f; }

const std::vector<TextRun>& Text::runs() const {
  // parsed_ tells a label that was never parsed from one whose text is empty. The returned
  // reference shows new contents after the next reparse.
  if (!parsed_ || parsedText_ != text || parsedRich_ != supportRichText) {
    parsedText_ = text;
    parsedRich_ = supportRichText;
    parsed_ = true;
    if (supportRichText) runs_ = ParseRichText(text);
    else runs_ = text.empty() ? std::vector<TextRun>{} : std::vector<TextRun>(1, TextRun{text, {}, false, false, 0});
  }
  return runs_;
}

std::string Text::plainText() const {
  std::string out;
  for (const TextRun& r : runs()) out += r.text;
  return out;
}

const TextMeasurer& Text::measurer() const { return engine().Service<UISystem>().textMeasurer(); }

namespace {
// One decoded character. The byte range lets Layout copy the original UTF-8 into the lines without
// encoding it again.
struct Glyph {
  uint32_t codepoint;
  size_t run;
  size_t begin, end;  // bytes in the run's text
  float advance;
  int size;
};
}  // namespace

TextLayout Text::Layout(float width) const {
  const TextMeasurer& m = measurer();
  const std::vector<TextRun>& all = runs();
  const bool styleBold = fontStyle == FontStyle::Bold || fontStyle == FontStyle::BoldAndItalic;
  const bool styleItalic = fontStyle == FontStyle::Italic || fontStyle == FontStyle::BoldAndItalic;

  std::vector<Glyph> glyphs;
  for (size_t r = 0; r < all.size(); ++r) {
    const TextRun& run = all[r];
    // A run without a size of its own takes the label's.
    int size = run.size > 0 ? run.size : fontSize;
    for (size_t pos = 0; pos < run.text.size();) {
      size_t begin = pos;
      uint32_t cp = utf8::Next(run.text, pos);
      glyphs.push_back({cp, r, begin, pos, m.Advance(cp, size, styleBold || run.bold, styleItalic || run.italic), size});
    }
  }

  // Line breaks: at "\n", and with wrapping before the character that would
  // overflow, preferably after the last space (a word longer than the width
  // breaks inside).
  const bool wrap = horizontalOverflow == HorizontalWrapMode::Wrap && width > 0;
  std::vector<std::pair<size_t, size_t>> ranges;
  size_t lineStart = 0, lastSpace = SIZE_MAX;
  float lineWidth = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    if (g.codepoint == '\n') {
      ranges.push_back({lineStart, i});
      lineStart = i + 1;
      lineWidth = 0;
      lastSpace = SIZE_MAX;
      continue;
    }
    // Spaces never force a break, and i > lineStart keeps at least one character on a line,
    // however narrow. The small margin absorbs float rounding. With characters 10 wide and a width
    // of 50, "ab cdef" overflows at "e" (50 + 10), so the line ends before the space and the next
    // one starts at "c".
    if (wrap && g.codepoint != ' ' && i > lineStart && lineWidth + g.advance > width + 0.001f) {
      size_t next = lastSpace != SIZE_MAX ? lastSpace + 1 : i;
      ranges.push_back({lineStart, lastSpace != SIZE_MAX ? lastSpace : i});
      lineStart = next;
      lastSpace = SIZE_MAX;
      lineWidth = 0;
      // The characters between the break and i were already passed, so their width is summed again
      // for the new line: "cd" makes 20 before "e" is added.
      for (size_t k = lineStart; k < i; ++k) {
        lineWidth += glyphs[k].advance;
        if (glyphs[k].codepoint == ' ') lastSpace = k;
      }
    }
    if (g.codepoint == ' ') lastSpace = i;
    lineWidth += g.advance;
  }
  // Closes the last line. Text ending in a newline gets an empty line after it, while empty text
  // has no lines at all.
  if (!glyphs.empty()) ranges.push_back({lineStart, glyphs.size()});

  TextLayout layout;
  for (auto [begin, end] : ranges) {
    TextLine line;
    // Starting from the label's size gives an empty line its height; a larger run raises the line,
    // a smaller one does not lower it.
    int lineSize = fontSize;
    size_t visibleEnd = end;
    while (visibleEnd > begin && glyphs[visibleEnd - 1].codepoint == ' ') --visibleEnd;
    for (size_t i = begin; i < end; ++i) {
      const Glyph& g = glyphs[i];
      lineSize = std::max(lineSize, g.size);
      if (i < visibleEnd) line.width += g.advance;
      const TextRun& source = all[g.run];
      // A new piece starts with each line and each change of run, so a run broken over two lines
      // keeps its style in both.
      if (line.runs.empty() || i == begin || glyphs[i - 1].run != g.run) {
        TextRun piece = source;
        piece.text.clear();
        line.runs.push_back(std::move(piece));
      }
      line.runs.back().text.append(source.text, g.begin, g.end - g.begin);
    }
    line.height = m.LineHeight(lineSize) * lineSpacing;
    layout.width = std::max(layout.width, line.width);
    layout.height += line.height;
    layout.lines.push_back(std::move(line));
  }
  return layout;
}

TextLayout Text::Layout() const {
  const RectTransform* rt = rectTransform();
  return Layout(rt ? rt->rect().width : 0);
}

const TextLayout& Text::CachedLayout(float width) const {
  // Two slots, so that the unwrapped width and the wrapped height, asked for in turn, do not push
  // each other out. The initial width of -1 matches no request, so the first call measures.
  Measured& m = measured_[width > 0 ? 1 : 0];
  const uint64_t current = engine().Service<UISystem>().textMeasurerGeneration();
  if (m.width != width || m.measurer != current || m.fontSize != fontSize || m.fontStyle != fontStyle ||
      m.lineSpacing != lineSpacing || m.rich != supportRichText || m.wrap != horizontalOverflow || m.text != text) {
    m.text = text;
    m.measurer = current;
    m.fontSize = fontSize;
    m.fontStyle = fontStyle;
    m.lineSpacing = lineSpacing;
    m.rich = supportRichText;
    m.wrap = horizontalOverflow;
    m.width = width;
    m.layout = Layout(width);
  }
  return m.layout;
}

// Width 0 turns wrapping off, leaving the longest line between newlines.
float Text::preferredWidth() const { return CachedLayout(0).width; }

float Text::preferredHeight() const {
  const RectTransform* rt = rectTransform();
  // The height depends on the rectangle's present width, so that width must be settled before this
  // is asked for.
  return CachedLayout(rt ? std::max(0.f, rt->rect().width) : 0).height;
}

}  // namespace platform::ui
