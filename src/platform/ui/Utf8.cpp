/*
 * Walks and builds UTF-8 text one code point at a time. Next holds the decoding rules, and Length,
 * Prefix and LastCharStart all step through it, so they agree on where a character starts and
 * count a malformed byte as one character. Append is the way back, from a code point to bytes.
 */
#include "platform/ui/Utf8.h"

namespace platform::ui::utf8 {

// Needs pos below text.size(). The bytes D0 94 leave 0x10 from the lead, then 0x10 << 6 | 0x14
// gives U+0414.
uint32_t Next(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  const int extra = lead < 0x80 ? 0
                    : (lead >> 5) == 0x6 ? 1
                    : (lead >> 4) == 0xE ? 2
                    : (lead >> 3) == 0x1E ? 3
                                          : -1;
  if (extra == 0) {
    ++pos;
    return lead;
  }
  if (extra < 0 || pos + static_cast<size_t>(extra) >= text.size()) {
    ++pos;
    return 0xFFFD;
  }
  uint32_t cp = lead & (0x3Fu >> extra);
  // A broken sequence skips only its lead, so D0 41 yields U+FFFD and then the letter A.
  for (int i = 1; i <= extra; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  pos += extra + 1;
  return cp;
}

void Append(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t Length(std::string_view text) {
  size_t n = 0;
  for (size_t pos = 0; pos < text.size(); ++n) Next(text, pos);
  return n;
}

// A count past the end gives the whole text; the result views the caller's bytes.
std::string_view Prefix(std::string_view text, size_t count) {
  size_t pos = 0;
  for (size_t n = 0; n < count && pos < text.size(); ++n) Next(text, pos);
  return text.substr(0, pos);
}

size_t LastCharStart(std::string_view text) {
  if (text.empty()) return 0;
  size_t last = 0;
  for (size_t pos = 0; pos < text.size();) {
    last = pos;
    Next(text, pos);
  }
  return last;
}

}  // namespace platform::ui::utf8
