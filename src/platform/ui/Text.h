// Text: a label with a font size, an alignment, wrapping and colour markup.
//
// Headless, texts are measured by the engine's TextMeasurer: by default an
// approximation (every character half the font size wide); the renderer
// installs one with the metrics of the font it draws with, so layout and
// drawing agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Graphic.h"
#include "platform/ui/LayoutRebuilder.h"
#include "platform/ui/RichText.h"

namespace platform::ui {

// Where the text sits in its rectangle; the order is the one templates number.
enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight,
                        LowerLeft, LowerCenter, LowerRight };
enum class FontStyle { Normal, Bold, Italic, BoldAndItalic };
enum class HorizontalWrapMode { Wrap, Overflow };
enum class VerticalWrapMode { Truncate, Overflow };

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Canvas units a character advances at a font size.
  virtual float Advance(uint32_t codepoint, int fontSize, bool bold, bool italic) const;
  // Canvas units from one line to the next at a font size (line spacing 1).
  virtual float LineHeight(int fontSize) const;
};

struct TextLine {
  std::vector<TextRun> runs;
  float width = 0;       // canvas units, trailing spaces excluded
  float height = 0;      // line advance
};

struct TextLayout {
  std::vector<TextLine> lines;
  float width = 0;   // the widest line
  float height = 0;  // all lines
};

class Text : public Graphic, public ILayoutElement {
 public:
  std::string text;
  std::string font;  // empty: the renderer's default font
  int fontSize = 14;
  FontStyle fontStyle = FontStyle::Normal;
  TextAnchor alignment = TextAnchor::UpperLeft;
  float lineSpacing = 1;
  bool supportRichText = true;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;

  void SetText(std::string value) { text = std::move(value); }
  // The runs shown (the whole text as one run when markup is off).
  const std::vector<TextRun>& runs() const;
  // The characters shown, markup removed.
  std::string plainText() const;
  // Lines as wrapped into `width` canvas units (no wrapping with Overflow or a
  // width <= 0).
  TextLayout Layout(float width) const;
  // Lines as wrapped into the current rectangle.
  TextLayout Layout() const;

  float minWidth() const override { return 0; }
  float preferredWidth() const override;
  float flexibleWidth() const override { return -1; }
  float minHeight() const override { return 0; }
  float preferredHeight() const override;
  float flexibleHeight() const override { return -1; }

 private:
  const TextMeasurer& measurer() const;
  // The last measured size, since layout asks every frame.
  struct Measured {
    std::string text;
    uint64_t measurer = 0;  // the UI system's measurer generation
    int fontSize = 0;
    FontStyle fontStyle = FontStyle::Normal;
    float lineSpacing = 0;
    bool rich = false;
    HorizontalWrapMode wrap = HorizontalWrapMode::Wrap;
    float width = -1;
    TextLayout layout;
  };
  const TextLayout& CachedLayout(float width) const;
  mutable Measured measured_[2];  // unwrapped, wrapped in the rectangle
  mutable std::string parsedText_;
  mutable bool parsedRich_ = false;
  mutable bool parsed_ = false;
  mutable std::vector<TextRun> runs_;
};

}  // namespace platform::ui
