// A private folder under the system temporary folder, removed afterwards, and a
// log that keeps its lines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/core/Log.h"

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// with no error.
inline std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// text is in the file when the call returns. The parent folder must exist, since a failed open is
// silent.
inline void Write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("sandbox-engineio-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id and test name may have left.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    log.AddSink(capture);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path folder;
  platform::core::Logger log{"test", /*toStderr=*/false};
  std::shared_ptr<platform::core::CaptureSink> capture = std::make_shared<platform::core::CaptureSink>();
};
