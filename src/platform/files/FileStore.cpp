// The file store on POSIX files.
//
//   bounded reads | atomic writes | folders and files | data folder
#include "platform/files/FileStore.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <random>

namespace platform::files {

namespace fs = std::filesystem;
using core::Fail;
using core::Failure;
using core::Result;

namespace {

Failure FileFailure(const fs::path& file, std::string_view what) {
  return Fail(fmt::format("{}: {}", file.string(), what));
}

Failure ErrnoFailure(const fs::path& file, std::string_view doing, int error) {
  return FileFailure(file, fmt::format("{}: {}", doing, std::strerror(error)));
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, for callers that must know whether closing failed.
  int Close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Bounded reads
// ---------------------------------------------------------------------------

namespace {

std::optional<Failure> RefuseUnlessSmallRegularFile(const fs::path& file, const struct stat& info, uint64_t maxSize) {
  if (!S_ISREG(info.st_mode)) return FileFailure(file, "not a regular file");
  if (static_cast<uint64_t>(info.st_size) > maxSize)
    return FileFailure(file, fmt::format("larger than the limit of {} bytes ({} bytes)", maxSize, info.st_size));
  return std::nullopt;
}

template <class Buffer>
Result<Buffer> ReadBoundedUnguarded(const fs::path& file, uint64_t maxSize) {
  // Look before opening: opening a FIFO waits for a writer, and opening a
  // device can have effects of its own.
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    if (errno == ENOENT) return FileFailure(file, "no such file");
    return ErrnoFailure(file, "cannot read", errno);
  }
  if (auto refused = RefuseUnlessSmallRegularFile(file, info, maxSize)) return *refused;

  // Non-blocking, in case the path was replaced by a FIFO since the look.
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return ErrnoFailure(file, "cannot read", errno);
  if (::fstat(fd.get(), &info) != 0) return ErrnoFailure(file, "cannot read", errno);
  if (auto refused = RefuseUnlessSmallRegularFile(file, info, maxSize)) return *refused;

  // The file may grow while it is read: never past the limit (reading one
  // byte more than it tells whether there is more).
  const uint64_t readAtMost = maxSize < std::numeric_limits<uint64_t>::max() ? maxSize + 1 : maxSize;
  Buffer content;
  content.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  for (;;) {
    if (done == content.size()) {
      if (content.size() > maxSize)
        return FileFailure(file, fmt::format("larger than the limit of {} bytes (it grew while read)", maxSize));
      content.resize(std::min<uint64_t>(readAtMost, content.size() + (64u << 10)));
    }
    ssize_t n = ::read(fd.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoFailure(file, "cannot read", errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  content.resize(done);
  return content;
}

template <class Buffer>
Result<Buffer> ReadBounded(const fs::path& file, uint64_t maxSize) {
  try {
    return ReadBoundedUnguarded<Buffer>(file, maxSize);
  } catch (const std::bad_alloc&) {
    return FileFailure(file, "too large to hold in memory");
  }
}

}  // namespace

Result<std::string> ReadText(const fs::path& file, uint64_t maxSize) {
  return ReadBounded<std::string>(file, maxSize);
}

Result<std::vector<uint8_t>> ReadBytes(const fs::path& file, uint64_t maxSize) {
  return ReadBounded<std::vector<uint8_t>>(file, maxSize);
}

// ---------------------------------------------------------------------------
// Atomic writes
// ---------------------------------------------------------------------------

Result<void> Write(const fs::path& file, std::span<const uint8_t> content) {
  // Beside the target, so the rename stays within one file system. The name
  // does not end like the target's, so a listing by extension never shows a
  // temporary file that a crash left behind; O_EXCL keeps two writers apart.
  std::random_device random;
  fs::path temp;
  int opened = -1;
  for (int attempt = 0; attempt < 8 && opened < 0; ++attempt) {
    temp = fs::path(file).concat(fmt::format(".tmp{:08x}", random()));
    opened = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (opened < 0 && errno != EEXIST) break;
  }
  if (opened < 0) return ErrnoFailure(file, "cannot write", errno);
  Descriptor fd(opened);
  auto fail = [&](const char* doing) -> Failure {
    int error = errno;
    ::unlink(temp.c_str());
    return ErrnoFailure(file, doing, error);
  };

  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename makes it the file, or a crash
  // could leave an empty file in place of the old one.
  if (::fsync(fd.get()) != 0) return fail("cannot flush");
  if (fd.Close() != 0) return fail("cannot write");
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail("cannot replace");
  return core::Ok();
}

Result<void> Write(const fs::path& file, std::string_view content) {
  return Write(file, std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
}

// ---------------------------------------------------------------------------
// Folders and files
// ---------------------------------------------------------------------------

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

Result<int64_t> CreationTime(const fs::path& file) {
  struct statx info {};
  if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0)
    return FileFailure(file, std::string("cannot read its times: ") + std::strerror(errno));
  if (info.stx_mask & STATX_BTIME) return static_cast<int64_t>(info.stx_btime.tv_sec);
  return static_cast<int64_t>(info.stx_mtime.tv_sec);
}

Result<void> CreateFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return FileFailure(folder, "cannot create the folder: " + ec.message());
  return core::Ok();
}

namespace {
// The names of the entries of `folder` that `keep` takes, sorted.
template <class Keep>
Result<std::vector<std::string>> ListWhere(const fs::path& folder, Keep keep) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return names;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (keep(*it, name)) names.push_back(std::move(name));
  }
  if (ec) return FileFailure(folder, "cannot list the folder: " + ec.message());
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

Result<std::vector<std::string>> List(const fs::path& folder, std::string_view extension) {
  return ListWhere(folder, [extension](const fs::directory_entry& entry, const std::string& name) {
    std::error_code entryError;
    return entry.is_regular_file(entryError) && name.size() >= extension.size() &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
  });
}

Result<std::vector<std::string>> ListFolders(const fs::path& folder) {
  return ListWhere(folder, [](const fs::directory_entry& entry, const std::string&) {
    std::error_code entryError;
    return entry.is_directory(entryError);
  });
}

Result<void> Remove(const fs::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return ErrnoFailure(file, "cannot delete", errno);
  return core::Ok();
}

Result<void> Move(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return ErrnoFailure(from, fmt::format("cannot move to {}", to.string()), errno);
  return core::Ok();
}

// ---------------------------------------------------------------------------
// Data folder
// ---------------------------------------------------------------------------

fs::path DefaultDataFolder(std::string_view application) {
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg) / application;
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "share" / application;
  std::error_code ec;
  return fs::current_path(ec) / fmt::format(".{}-data", application);
}

}  // namespace platform::files
