// Bounds for tests of readers fed hostile input.
//
// Memory: run the reader in a death test's child process, cap the child's
// address space so that a reader that reserves or reads without bound fails
// there instead of taking the machine's memory, and measure how far its
// resident memory grew:
//
//   EXPECT_EXIT({
//     LimitAddressSpace(256 << 20);
//     ...read...
//     std::exit(PeakResidentBytes() - before < limit ? 0 : 1);
//   }, ::testing::ExitedWithCode(0), "what the reader said");
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>

namespace testing_hostile {

// The process's mapped address space now.
inline size_t VirtualBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Lets the process map at most `extra` more bytes than it has mapped now.
inline void LimitAddressSpace(size_t extra) {
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = VirtualBytes() + extra;
  ::setrlimit(RLIMIT_AS, &limit);
}

// The most resident memory the process has had (VmHWM).
inline size_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      size_t kib = 0;
      fields >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

// FIFOs: a reader that opens a FIFO waits for a writer, for ever when none
// comes. Makes a FIFO at `path`, runs `read` and says whether it returned
// within a generous time; if not, opens the FIFO's writing end (and closes it)
// so that the reader sees an empty file and the test can go on.
inline bool ReturnsOnAFifo(const std::filesystem::path& path, const std::function<void()>& read) {
  if (::mkfifo(path.c_str(), 0600) != 0) return false;
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
    done.get();
    return true;
  }
  int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  done.wait();
  return false;
}

}  // namespace testing_hostile
