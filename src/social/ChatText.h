// Texts that come from other players (typed lines, nicknames) shown in this
// client's interface, where colour markup applies: such a text is made plain
// before it is put into a line, so that no peer can style, resize or fake the
// lines of the chat.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace social {

// `text` cut to its first `maxCharacters` characters (0: no limit), with every
// "<" replaced by the look-alike "‹" (no markup tag can start there) and every
// control character (a line break, say) by a space, so a line stays one line.
std::string PlainText(std::string_view text, size_t maxCharacters = 0);

}  // namespace social
