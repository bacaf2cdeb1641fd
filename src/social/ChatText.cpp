/*
 * Works through the text one UTF-8 character at a time, so the limit counts characters, not bytes,
 * and a cut never splits one.
 */
#include "social/ChatText.h"

#include "platform/ui/Utf8.h"

namespace social {

std::string PlainText(std::string_view text, size_t maxCharacters) {
  namespace utf8 = platform::ui::utf8;
  std::string out;
  out.reserve(text.size());
  size_t count = 0;
  for (size_t pos = 0; pos < text.size() && (maxCharacters == 0 || count < maxCharacters); ++count) {
    uint32_t c = utf8::Next(text, pos);
    if (c == '<') c = 0x2039;
    else if (c < 0x20 || c == 0x7F) c = ' ';
    utf8::Append(out, c);
  }
  return out;
}

}  // namespace social
