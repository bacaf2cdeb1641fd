// Reading the committed fixtures and comparing records bit for bit.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include <string>
#include <vector>

#include "levels/LevelJson.h"
#include "levels/SaveLoadExtensions.h"
#include "platform/files/FileStore.h"

namespace levels::testing {

// A file's bytes, read through the file store.
inline std::vector<uint8_t> FileBytes(const std::string& path) {
  auto bytes = platform::files::ReadBytes(path);
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  return bytes.ok() ? std::move(*bytes) : std::vector<uint8_t>{};
}

inline std::vector<uint8_t> Fixture(const std::string& name) {
  return FileBytes(std::string(SANDBOX_TEST_DATA_DIR) + "/" + name);
}

// The JSON form shows every float's bits (including -0 and NaN) and every
// value's type, so equal dumps mean equal records.
inline std::string Exact(const SerializableLevel& level) { return DumpJson(level); }
inline std::string Exact(const InventoryList& items) { return DumpJson(items); }

struct ToolRun {
  int status;  // the exit status; -1 when the tool was killed by a signal
  std::string output;
};

// Runs a shell command, its output and errors together.
inline ToolRun Run(const std::string& command) {
  ToolRun run{0, {}};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Runs sandbox-level with `args` (shell words); with `addressSpaceKiB`,
// under that limit of mapped memory.
inline ToolRun Tool(const std::string& args, size_t addressSpaceKiB = 0) {
  std::string command = std::string(SANDBOX_LEVEL_TOOL) + " " + args;
  if (addressSpaceKiB) command = "ulimit -v " + std::to_string(addressSpaceKiB) + "; exec " + command + " 2>&1";
  return Run(command);
}

}  // namespace levels::testing
