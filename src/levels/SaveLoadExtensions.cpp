#include "levels/SaveLoadExtensions.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "levels/LevelFile.h"

namespace levels {

namespace fs = std::filesystem;

std::string SaveLoadExtensions::StorageDirectoryFor(std::string_view persistentDataPath, bool android) {
  if (android) return std::string(persistentDataPath);
  return std::string(persistentDataPath) + "/Zorbix/";
}

std::string SaveLoadExtensions::PathSaveFolder() const { return storageDirectory_ + "/Saves/"; }

std::string SaveLoadExtensions::SaveLocation() const {
  std::string folder = PathSaveFolder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw SaveLoadError(fmt::format("cannot create the save folder {}: {}", folder, ec.message()));
  return folder;
}

std::string SaveLoadExtensions::FilePath(std::string_view key, std::string_view path) const {
  // A key is a save name the player typed: it names a file in the folder and
  // must not reach outside it.
  if (key.empty() || key == "." || key == ".." || key.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    throw SaveLoadError(fmt::format("\"{}\" is not a valid save name", key));
  return std::string(path) + std::string(key) + std::string(SaveType);
}

namespace {

std::string ErrnoText() { return std::strerror(errno); }

std::string Folder(const SaveLoadExtensions& files, std::string_view path) {
  return path.empty() ? files.SaveLocation() : std::string(path);
}

template <class Write>
void SaveWith(const SaveLoadExtensions& files, std::string_view key, std::string_view path, Write write) {
  std::string folder = Folder(files, path);
  std::string target = files.FilePath(key, folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw SaveLoadError(fmt::format("cannot create the folder {}: {}", folder, ec.message()));
  std::vector<uint8_t> bytes;
  try {
    bytes = write();
  } catch (const std::invalid_argument& e) {
    throw SaveLoadError(fmt::format("cannot save {}: {}", target, e.what()));
  }
  WriteFileAtomically(target, bytes);
}

template <class Read>
auto LoadWith(const SaveLoadExtensions& files, std::string_view key, std::string_view path, Read read) {
  std::string target = files.FilePath(key, Folder(files, path));
  auto bytes = ReadWholeFile(target);
  try {
    return read(bytes);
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
  std::string target = FilePath(key, path.empty() ? PathSaveFolder() : std::string(path));
  std::error_code ec;
  return fs::is_regular_file(target, ec);
}

void WriteFileAtomically(const std::string& target, std::span<const uint8_t> bytes) {
  // The temporary name does not end in the save extension, so a save list
  // never shows one left behind by a crash.
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = fmt::format("{}.tmp{:08x}", target, random());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw SaveLoadError(fmt::format("cannot create {}: {}", temp, ErrnoText()));
  auto fail = [&](const char* what) {
    std::string reason = ErrnoText();
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    throw SaveLoadError(fmt::format("cannot {} {}: {}", what, temp, reason));
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write");
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) fail("flush");
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) fail("close");
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    std::string reason = ErrnoText();
    ::unlink(temp.c_str());
    throw SaveLoadError(fmt::format("cannot replace {}: {}", target, reason));
  }
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SaveLoadError(fmt::format("cannot open {}: {}", path, ErrnoText()));
  std::vector<uint8_t> bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) bytes.reserve(static_cast<size_t>(info.st_size));
  uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string reason = ErrnoText();
      ::close(fd);
      throw SaveLoadError(fmt::format("cannot read {}: {}", path, reason));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace levels
