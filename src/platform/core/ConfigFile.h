// Reading the settings files of our programs: "key = value" lines, with blank
// lines and lines starting with '#' ignored, and secret files holding one
// value. Errors are std::runtime_error naming the file and line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform::core {

// Without leading and trailing spaces, tabs and line ends.
std::string TrimSpace(std::string_view text);

// Calls apply(where, key, value) for each setting of the file, where `where`
// is "path:line" for the caller's own error messages.
void ReadKeyValueFile(const std::string& path,
                      const std::function<void(const std::string& where, const std::string& key,
                                               const std::string& value)>& apply);

// The shortest secret accepted: shorter ones can be searched for.
inline constexpr size_t kMinSecretBytes = 32;

// The one value a secret file holds, trimmed. An error that names `where`
// (the setting that named the file) when the file is unreadable, readable
// by other users (group or others), or holds fewer than kMinSecretBytes.
std::string ReadSecretFile(const std::string& where, const std::string& path);

}  // namespace platform::core
