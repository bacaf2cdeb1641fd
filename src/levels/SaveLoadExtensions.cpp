/*
 * Turns a save name into a file path and moves level or inventory records between memory and that
 * file. Both Save overloads run through SaveWith and both Load specialisations through LoadWith;
 * they differ only in the callback that encodes or decodes. FilePath builds the path for all of
 * them and refuses a bad name before the file is touched.
 */
#include "levels/SaveLoadExtensions.h"

#include <fmt/format.h>

#include "levels/LevelFile.h"

namespace levels {

namespace files = platform::files;

std::string SaveLoadExtensions::StorageDirectoryFor(std::string_view persistentDataPath, bool android) {
  if (android) return std::string(persistentDataPath);
  return std::string(persistentDataPath) + "/Zorbix/";
}

// With a data path of "/data" outside Android this gives "/data/Zorbix//Saves/"; POSIX paths read
// the doubled slash as one.
std::string SaveLoadExtensions::PathSaveFolder() const { return storageDirectory_ + "/Saves/"; }

std::string SaveLoadExtensions::SaveLocation() const {
  std::string folder = PathSaveFolder();
  if (auto created = files::CreateFolder(folder); !created)
    throw SaveLoadError(fmt::format("cannot create the save folder: {}", created.error()));
  return folder;
}

namespace {

// A key is a save name the player typed: it names a file in the folder and
// must not reach outside it.
bool IsSaveName(std::string_view key) {
  // The explicit length 3 keeps the NUL in the searched set; a plain C string would end before it.
  return !key.empty() && key != "." && key != ".." &&
         key.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

std::optional<std::string> SaveLoadExtensions::SaveNameProblem(std::string_view key) {
  if (key.empty()) return "Type a name for the level";
  if (IsSaveName(key)) return std::nullopt;
  return fmt::format("\"{}\" cannot be a level name: no \"/\", \"\\\" or a name of only dots", key);
}

std::string SaveLoadExtensions::FilePath(std::string_view key, std::string_view path) const {
  if (!IsSaveName(key))
    throw SaveLoadError(fmt::format("\"{}\" is not a valid save name", key));
  // Joined without a separator, so path must end in a slash: "/s/" and "a" give "/s/a.save", but
  // "/s" would give "/sa.save".
  return std::string(path) + std::string(key) + std::string(SaveType);
}

namespace {

// With an empty path this creates the save folder, on a load as well as on a save.
std::string Folder(const SaveLoadExtensions& store, std::string_view path) {
  return path.empty() ? store.SaveLocation() : std::string(path);
}

template <class Write>
void SaveWith(const SaveLoadExtensions& store, std::string_view key, std::string_view path, Write write) {
  std::string folder = Folder(store, path);
  std::string target = store.FilePath(key, folder);
  std::vector<uint8_t> bytes;
  // Encoding finishes in memory before the file is written, so a record that cannot be encoded
  // leaves the old file alone.
  try {
    bytes = write();
  } catch (const std::invalid_argument& e) {
    throw SaveLoadError(fmt::format("cannot save {}: {}", target, e.what()));
  }
  // Needed for a path given by the caller; Folder has already created the default one.
  auto saved = files::CreateFolder(folder);
  if (saved) saved = files::Write(target, bytes);
  if (!saved) throw SaveLoadError(saved.error());
}

template <class Read>
auto LoadWith(const SaveLoadExtensions& store, std::string_view key, std::string_view path, Read read) {
  std::string target = store.FilePath(key, Folder(store, path));
  auto bytes = files::ReadBytes(target, store.maxFileSize());
  if (!bytes) throw SaveLoadError(bytes.error());
  // Only format errors are translated, with their offset. Others, such as std::bad_alloc, pass
  // through, and SaveLoadManager::Load catches that one itself.
  try {
    return read(*bytes);
  } catch (const nrbf::FormatError& e) {
    throw SaveLoadError(fmt::format("{}: {}", target, e.what()), e.offset());
  }
}

}  // namespace

void SaveLoadExtensions::Save(const SerializableLevel& level, std::string_view key, std::string_view path) const {
  SaveWith(*this, key, path, [&] { return WriteLevel(level); });
}

void SaveLoadExtensions::Save(const InventoryList& items, std::string_view key, std::string_view path) const {
  SaveWith(*this, key, path, [&] { return WriteInventory(items); });
}

template <>
SerializableLevel SaveLoadExtensions::Load<SerializableLevel>(std::string_view key, std::string_view path) const {
  return LoadWith(*this, key, path, [](std::span<const uint8_t> bytes) { return ReadLevel(bytes); });
}

template <>
InventoryList SaveLoadExtensions::Load<InventoryList>(std::string_view key, std::string_view path) const {
  return LoadWith(*this, key, path, [](std::span<const uint8_t> bytes) { return ReadInventory(bytes); });
}

bool SaveLoadExtensions::SaveExists(std::string_view key, std::string_view path) const {
  // Tested first because FilePath would throw. PathSaveFolder is used below so that a mere query
  // creates no folder.
  if (!IsSaveName(key)) return false;
  return files::IsFile(FilePath(key, path.empty() ? PathSaveFolder() : std::string(path)));
}

}  // namespace levels
