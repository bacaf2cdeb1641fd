// Local preferences: integer, float and text values by key, kept in the
// engine's data folder and surviving restarts. A key holds one type; setting
// it with another type replaces it. Reading with the wrong type gives the
// default. A corrupt file is set aside (renamed with ".corrupt") with a warning.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace platform::core {
class Logger;
}

namespace platform::engine {

// Replaces `file` with `content` so that a crash leaves either the old or the new
// file, never a part of one: writes "<file>.tmp", flushes it to disk and renames it
// over `file`. Creates the folder. False with `error` set when it fails.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view content, std::string& error);

class Preferences {
 public:
  Preferences(std::filesystem::path file, core::Logger& log);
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
  // Writes the file (atomically: a temporary file renamed over it).
  void Save();

  const std::filesystem::path& file() const { return file_; }

 private:
  void Load();

  std::filesystem::path file_;
  core::Logger& log_;
  std::map<std::string, std::variant<int, float, std::string>> values_;
  bool dirty_ = false;
};

}  // namespace platform::engine
