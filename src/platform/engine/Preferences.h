// Local preferences: integer, float and text values by key, kept in the
// engine's data folder and surviving restarts. A key holds one type; setting
// it with another type replaces it. Reading with the wrong type gives the
// default. A file that cannot be used (corrupt, not a regular file, larger than
// the size limit) is set aside (renamed with ".corrupt") with a warning.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "platform/files/FileStore.h"

namespace platform::core {
class Logger;
}

namespace platform::engine {

class Preferences {
 public:
  Preferences(std::filesystem::path file, core::Logger& log, uint64_t maxFileSize = files::kDefaultMaxFileSize);
  ~Preferences();  // saves pending changes

  int GetInt(const std::string& key, int defaultValue = 0) const;
  float GetFloat(const std::string& key, float defaultValue = 0.f) const;
  std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
  void SetInt(const std::string& key, int value);
  void SetFloat(const std::string& key, float value);
  void SetString(const std::string& key, const std::string& value);
  bool HasKey(const std::string& key) const;
  void DeleteKey(const std::string& key);
  void DeleteAll();
  // Writes the file (atomically: a temporary file renamed over it), creating
  // its folder.
  void Save();

  const std::filesystem::path& file() const { return file_; }

 private:
  void Load();

  std::filesystem::path file_;
  core::Logger& log_;
  uint64_t maxFileSize_;
  std::map<std::string, std::variant<int, float, std::string>> values_;
  bool dirty_ = false;
};

}  // namespace platform::engine
