/*
 * Turns marked-up text into styled runs in three passes: the text is cut into plain and tag
 * tokens, the tags are paired with a stack, and the tokens are walked again with a stack of the
 * styles in force. Tags that found a partner change the style; the others are put out as the
 * characters they were written with, so parsing has no failure result. Tokens hold views into the
 * caller's text, which has to stay alive during the call, while the returned runs own their
 * strings.
 */
#include "platform/ui/RichText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace platform::ui {
namespace {

struct NamedColor {
  const char* name;
  core::Color32 value;
};

// The array size has to match the entries: a larger count would leave entries with a null name,
// which the lookup cannot compare.
constexpr std::array<NamedColor, 23> kNamedColors = {{
    {"aqua", {0, 255, 255, 255}},     {"black", {0, 0, 0, 255}},
    {"blue", {0, 0, 255, 255}},       {"brown", {165, 42, 42, 255}},
    {"cyan", {0, 255, 255, 255}},     {"darkblue", {0, 0, 160, 255}},
    {"fuchsia", {255, 0, 255, 255}},  {"green", {0, 128, 0, 255}},
    {"grey", {128, 128, 128, 255}},   {"gray", {128, 128, 128, 255}},
    {"lightblue", {173, 216, 230, 255}}, {"lime", {0, 255, 0, 255}},
    {"magenta", {255, 0, 255, 255}},  {"maroon", {128, 0, 0, 255}},
    {"navy", {0, 0, 128, 255}},       {"olive", {128, 128, 0, 255}},
    {"orange", {255, 165, 0, 255}},   {"purple", {128, 0, 128, 255}},
    {"red", {255, 0, 0, 255}},        {"silver", {192, 192, 192, 255}},
    {"teal", {0, 128, 128, 255}},     {"white", {255, 255, 255, 255}},
    {"yellow", {255, 255, 0, 255}},
}};

// The sizes are tested first because std::equal reads as many characters from b as a has. The
// casts keep UTF-8 bytes above 127 from reaching std::tolower as negative values, which it does
// not allow.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

enum class TagKind { Color, Bold, Italic, Size };

struct Token {
  bool isTag = false;
  bool closing = false;
  bool applies = false;  // a tag that found its partner
  TagKind kind = TagKind::Color;
  core::Color color;
  int size = 0;
  std::string_view source;  // the characters as written
};

// Reads a tag at text[pos] == '<'; nullopt when the characters there are no tag.
std::optional<Token> ReadTag(std::string_view text, size_t pos) {
  size_t close = text.find('>', pos + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = text.substr(pos + 1, close - pos - 1);
  // A second '<' before the '>' makes this one plain: in "1 < 2 <b>x</b>" the first is refused
  // here, and the scan goes on to find the tag.
  if (inner.find('<') != std::string_view::npos) return std::nullopt;
  Token t;
  t.isTag = true;
  t.source = text.substr(pos, close - pos + 1);
  if (!inner.empty() && inner.front() == '/') {
    t.closing = true;
    inner.remove_prefix(1);
  }
  std::string_view name = inner, value;
  if (size_t eq = inner.find('='); eq != std::string_view::npos) {
    name = inner.substr(0, eq);
    value = Unquote(inner.substr(eq + 1));
  }
  // Not the same as a non-empty value: "<color=>" has one and fails as a colour, while "<b=>" is
  // refused for having one at all.
  const bool hasValue = inner.find('=') != std::string_view::npos;
  if (t.closing && hasValue) return std::nullopt;
  if (EqualsIgnoreCase(name, "color")) {
    t.kind = TagKind::Color;
    if (!t.closing && !hasValue) return std::nullopt;
    if (!t.closing && !ParseMarkupColor(value, t.color)) return std::nullopt;
  } else if (EqualsIgnoreCase(name, "size")) {
    t.kind = TagKind::Size;
    if (!t.closing && !hasValue) return std::nullopt;
    if (!t.closing) {
      // from_chars stops at the first character that does not fit, so "12px" leaves end short of
      // the value's end and is refused, as are overflowing numbers, zero and negatives.
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), t.size);
      if (ec != std::errc() || end != value.data() + value.size() || t.size <= 0) return std::nullopt;
    }
  } else if (EqualsIgnoreCase(name, "b") || EqualsIgnoreCase(name, "i")) {
    if (hasValue) return std::nullopt;
    t.kind = EqualsIgnoreCase(name, "b") ? TagKind::Bold : TagKind::Italic;
  } else {
    return std::nullopt;
  }
  return t;
}

// The tokens cover the text without gaps: joining their sources gives it back.
std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t textStart = 0;
  auto flushText = [&](size_t end) {
    if (end <= textStart) return;
    Token plain;
    plain.source = text.substr(textStart, end - textStart);
    tokens.push_back(plain);
  };
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] != '<') continue;
    if (auto tag = ReadTag(text, pos)) {
      flushText(pos);
      tokens.push_back(*tag);
      // Lands on the tag's '>', since the loop's own step moves past it.
      pos += tag->source.size() - 1;
      textStart = pos + 1;
    }
  }
  flushText(text.size());
  return tokens;
}

// Pairs each closing tag with the innermost open tag of its kind; anything
// else stays plain text.
void PairTags(std::vector<Token>& tokens) {
  // Openings not yet matched, innermost on top. A closing tag is compared with the top alone, and
  // a mismatch removes nothing: in "<b><i>x</b>" the open i blocks the b, so all three tags stay
  // text.
  std::vector<size_t> open;
  for (size_t i = 0; i < tokens.size(); ++i) {
    Token& t = tokens[i];
    if (!t.isTag) continue;
    if (!t.closing) {
      open.push_back(i);
    } else if (!open.empty() && tokens[open.back()].kind == t.kind) {
      tokens[open.back()].applies = true;
      t.applies = true;
      open.pop_back();
    }
  }
}

}  // namespace

bool ParseMarkupColor(std::string_view value, core::Color& out) {
  value = Unquote(value);
  if (value.empty()) return false;
  if (value.front() == '#') {
    // Shorter hex forms are refused here, before the HTML parser sees them.
    if (value.size() != 7 && value.size() != 9) return false;
    return core::Color::TryParseHtml(std::string(value), out);
  }
  for (const NamedColor& c : kNamedColors)
    if (EqualsIgnoreCase(value, c.name)) {
      out = c.value;
      return true;
    }
  return false;
}

std::vector<TextRun> ParseRichText(std::string_view text) {
  std::vector<Token> tokens = Tokenize(text);
  PairTags(tokens);

  std::vector<TextRun> runs;
  // Points into tokens, which must not grow or move from here on.
  std::vector<const Token*> styles;  // applying tags, innermost last
  auto currentStyle = [&] {
    TextRun r;
    // Applied from the outermost in, so an inner colour or size replaces the outer one, while bold
    // and italic add up.
    for (const Token* s : styles) {
      switch (s->kind) {
        case TagKind::Color: r.color = s->color; break;
        case TagKind::Bold: r.bold = true; break;
        case TagKind::Italic: r.italic = true; break;
        case TagKind::Size: r.size = s->size; break;
      }
    }
    return r;
  };
  auto append = [&](std::string_view piece) {
    TextRun style = currentStyle();
    if (!runs.empty()) {
      TextRun& last = runs.back();
      // Merging keeps neighbouring runs different: "a<b></b>c" gives the single run "ac".
      if (last.color == style.color && last.bold == style.bold && last.italic == style.italic &&
          last.size == style.size) {
        last.text += piece;
        return;
      }
    }
    style.text = std::string(piece);
    runs.push_back(std::move(style));
  };

  for (const Token& t : tokens) {
    if (!t.isTag || !t.applies) {
      append(t.source);
    } else if (!t.closing) {
      styles.push_back(&t);
    } else {
      styles.pop_back();  // paired, so the innermost open tag is this one's partner
    }
  }
  return runs;
}

std::string StripRichText(std::string_view text) {
  std::string out;
  for (const TextRun& r : ParseRichText(text)) out += r.text;
  return out;
}

}  // namespace platform::ui
