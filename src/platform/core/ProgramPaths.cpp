/*
 * Derives both folders from Linux's /proc/self/exe link, and a link that cannot be read comes out
 * as an empty path.
 */
#include "platform/core/ProgramPaths.h"

#include <system_error>

namespace platform::core {

std::filesystem::path ProgramDir() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return {};
  return self.parent_path();
}

std::filesystem::path ProgramDataDir() {
  std::filesystem::path dir = ProgramDir();
  if (dir.empty()) return {};
  // Works on the text alone: /opt/x/bin gives /opt/x/share/sandbox without looking at the disk.
  return (dir.parent_path() / "share" / "sandbox").lexically_normal();
}

}  // namespace platform::core
