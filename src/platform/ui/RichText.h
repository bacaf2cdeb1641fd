// The colour markup of interface texts: "<color=red>Max props</color>",
// "<color=#00FF01>path</color>", also <b>, <i> and <size=N>, nested.
//
// Markup that does not pair up (an opening tag without its closing tag, a
// closing tag with nothing open, tags crossing each other) and colours that
// name nothing are shown as the plain characters they are: a player typing
// "<" or a text with a broken tag sees it as written, and nothing fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"

namespace platform::ui {

// One stretch of text drawn in one style.
struct TextRun {
  std::string text;
  std::optional<core::Color> color;  // none: the text widget's own colour
  bool bold = false;
  bool italic = false;
  int size = 0;                      // 0: the text widget's own font size
  bool operator==(const TextRun&) const = default;
};

// A markup colour: a name (case-insensitive: "red", "Red", "white", "orange",
// ...) or "#RRGGBB" / "#RRGGBBAA", optionally in quotes. False when it names none.
bool ParseMarkupColor(std::string_view value, core::Color& out);

// The runs shown for `text`; adjacent runs always differ in style.
std::vector<TextRun> ParseRichText(std::string_view text);
// The characters shown, without the markup that applies.
std::string StripRichText(std::string_view text);

}  // namespace platform::ui
