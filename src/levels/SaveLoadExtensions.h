// Where level files live, and the save and load of a level or of the offline
// inventory to a file.
//
// What the game calls static here belongs to one engine: the engine (or
// whoever owns the game's per-engine state) creates one SaveLoadExtensions
// with its storage folder,
//
//   SaveLoadExtensions files(
//       SaveLoadExtensions::StorageDirectoryFor(engine.Application().persistentDataPath().string(),
//                                               platform == RuntimePlatform::Android));
//
// and keeps it for the engine's lifetime; levelFromLobby lives in it, so
// several engines in one process each have their own.
//
// Files are read and written through the platform's file store: a read takes
// only a regular file within the size limit, a save replaces its file
// atomically.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "levels/SerializableLevel.h"
#include "platform/files/FileStore.h"

namespace levels {

// Any failure to save or load: the message names the file, and for a bad file
// what is wrong at which offset (offset() is then set).
class SaveLoadError : public std::runtime_error {
 public:
  explicit SaveLoadError(const std::string& message, std::optional<size_t> offset = std::nullopt)
      : std::runtime_error(message), offset_(offset) {}
  std::optional<size_t> offset() const { return offset_; }

 private:
  std::optional<size_t> offset_;
};

class SaveLoadExtensions {
 public:
  static constexpr std::string_view SaveType = ".save";

  // The game's storage folder (AplicationStorageDirectory): on Android the
  // persistent data folder itself, elsewhere that folder followed by "/Zorbix/".
  static std::string StorageDirectoryFor(std::string_view persistentDataPath, bool android);

  // Files larger than `maxFileSize` bytes are refused by Load.
  explicit SaveLoadExtensions(std::string storageDirectory,
                              uint64_t maxFileSize = platform::files::kDefaultMaxFileSize)
      : storageDirectory_(std::move(storageDirectory)), maxFileSize_(maxFileSize) {}

  // The level chosen in the lobby for the next room, or none. Survives scene
  // changes until the lobby clears or replaces it.
  std::optional<SerializableLevel> levelFromLobby;

  const std::string& AplicationStorageDirectory() const { return storageDirectory_; }
  uint64_t maxFileSize() const { return maxFileSize_; }
  // The storage folder followed by "/Saves/".
  std::string PathSaveFolder() const;
  // PathSaveFolder, created first when it does not exist.
  std::string SaveLocation() const;

  // Writes the records to path + key + SaveType (an empty path means
  // SaveLocation), creating the folder when missing. The file is written
  // beside the target under a temporary name and renamed over it, so a save
  // that fails half way leaves the previous file as it was.
  void Save(const SerializableLevel& level, std::string_view key, std::string_view path = "") const;
  void Save(const InventoryList& items, std::string_view key, std::string_view path = "") const;

  // Reads path + key + SaveType (an empty path means SaveLocation); fails when
  // the file is missing, not a regular file, larger than the size limit,
  // unreadable, malformed or holds another type.
  // T is SerializableLevel or InventoryList.
  template <class T>
  T Load(std::string_view key, std::string_view path = "") const;

  // Whether path + key + SaveType exists as a file (an empty path means the
  // save folder); false for a key that cannot name a save.
  bool SaveExists(std::string_view key, std::string_view path = "") const;

  // Why `key` cannot name a save (empty, "." or "..", a path separator or
  // NUL), as a message for the player; none for a good name.
  static std::optional<std::string> SaveNameProblem(std::string_view key);

  // The file a key names: path + key + SaveType. Refuses keys that would
  // leave the folder (path separators, "." or ".."), empty keys and NUL.
  std::string FilePath(std::string_view key, std::string_view path) const;

 private:
  std::string storageDirectory_;
  uint64_t maxFileSize_;
};

template <>
SerializableLevel SaveLoadExtensions::Load<SerializableLevel>(std::string_view key, std::string_view path) const;
template <>
InventoryList SaveLoadExtensions::Load<InventoryList>(std::string_view key, std::string_view path) const;

}  // namespace levels
