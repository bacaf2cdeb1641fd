// The file store: the one place where the platform and the game keep files
// (preferences, the device identifier, level saves, the offline inventory).
// A browser build replaces this facility with one over the browser's storage,
// so its interface is kept to what those callers need.
//
//   reads ......... bounded: regular files only, at most a size limit
//   writes ........ atomic: a temporary file beside the target, flushed to
//                   disk and renamed over it, so a crash leaves the old file
//                   or the new one, never a part
//   folders ....... create, list by extension; files: exists, remove, move
//   data folder ... where an application keeps its files by default
//
// Every call that can fail returns a Result whose message names the file and
// what went wrong ("saves/a.save: not a regular file").
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace platform::files {

// The read limit callers use unless a setting gives another: far above any
// preferences or level file the game writes, far below what hurts a phone.
inline constexpr uint64_t kDefaultMaxFileSize = uint64_t(64) << 20;

// The whole content of a regular file of at most `maxSize` bytes. Anything
// else (a folder, a FIFO, a device such as /dev/zero) is refused before it is
// read, so a read never waits for a writer nor grows without end.
core::Result<std::string> ReadText(const std::filesystem::path& file, uint64_t maxSize = kDefaultMaxFileSize);
core::Result<std::vector<uint8_t>> ReadBytes(const std::filesystem::path& file,
                                             uint64_t maxSize = kDefaultMaxFileSize);

// Replaces `file` with `content` atomically. The folder must exist (see
// CreateFolder); on failure nothing is left behind and the old file stays.
core::Result<void> Write(const std::filesystem::path& file, std::span<const uint8_t> content);
core::Result<void> Write(const std::filesystem::path& file, std::string_view content);

// Whether `path` is a regular file (or a link to one).
bool IsFile(const std::filesystem::path& path);

// When `file` was created (its birth time where the file system keeps one,
// else its last change), as seconds since 1970 in universal time.
core::Result<int64_t> CreationTime(const std::filesystem::path& file);

// Creates `folder` and the folders above it that are missing.
core::Result<void> CreateFolder(const std::filesystem::path& folder);

// The names of the regular files in `folder` that end with `extension`
// (every regular file for an empty one), sorted. A missing folder holds none.
core::Result<std::vector<std::string>> List(const std::filesystem::path& folder, std::string_view extension = {});

// The names of the folders directly in `folder` (links to folders included),
// sorted. A missing folder holds none.
core::Result<std::vector<std::string>> ListFolders(const std::filesystem::path& folder);

// Deletes a file; one that does not exist is already deleted.
core::Result<void> Remove(const std::filesystem::path& file);

// Renames `from` to `to`, replacing a file at `to`.
core::Result<void> Move(const std::filesystem::path& from, const std::filesystem::path& to);

// The per-user folder where `application` keeps its files by default:
// $XDG_DATA_HOME/<application> (when absolute), else
// ~/.local/share/<application>, else ./.<application>-data.
std::filesystem::path DefaultDataFolder(std::string_view application);

}  // namespace platform::files
