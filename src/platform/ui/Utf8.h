// UTF-8 helpers for widget texts: interface texts are Russian as well as
// English, so lengths and limits count characters, never bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::ui::utf8 {

// The code point starting at `pos`, advancing `pos` past it. A malformed byte
// yields U+FFFD and advances by one, so a loop over any input ends.
uint32_t Next(std::string_view text, size_t& pos);
void Append(std::string& out, uint32_t codepoint);
size_t Length(std::string_view text);
// The first `count` characters of `text`.
std::string_view Prefix(std::string_view text, size_t count);
// Byte offset of the last character (text.size() when empty).
size_t LastCharStart(std::string_view text);

}  // namespace platform::ui::utf8
