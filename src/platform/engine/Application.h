// Facts about the running application and the device.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/Version.h"
#include "platform/files/FileStore.h"

namespace platform::core {
class Logger;
}

namespace platform::engine {

enum class SystemLanguage { English, Russian, German, French, Spanish, Portuguese, Italian, Chinese,
                            Japanese, Korean, Turkish, Polish, Ukrainian, Unknown };
enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };
enum class RuntimePlatform { LinuxPlayer, Android, IPhonePlayer, WebGLPlayer };

// From a POSIX locale name such as "ru_RU.UTF-8"; Unknown when not recognised.
SystemLanguage LanguageFromLocale(const std::string& locale);
const char* SystemLanguageName(SystemLanguage language);

struct ApplicationOptions {
  std::filesystem::path persistentDataPath;   // empty: the per-user default folder
  std::string version = core::ApplicationVersion();  // what the networking service matches
  std::string systemLanguage;                  // locale name; empty: from the environment
  RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
  // Files the application reads (the device identifier, level files) larger
  // than this are refused rather than read.
  uint64_t maxFileSize = files::kDefaultMaxFileSize;
};

class Application {
 public:
  Application(const ApplicationOptions& options, core::Logger& log);

  const std::filesystem::path& persistentDataPath() const { return dataPath_; }
  // Made once per installation (stored in the data folder) and kept.
  const std::string& deviceUniqueIdentifier() const { return deviceId_; }
  SystemLanguage systemLanguage() const { return language_; }
  const std::string& version() const { return version_; }
  RuntimePlatform platform() const { return platform_; }
  // The limit on the size of a file read (ApplicationOptions::maxFileSize).
  uint64_t maxFileSize() const { return maxFileSize_; }
  bool isMobilePlatform() const {
    return platform_ == RuntimePlatform::Android || platform_ == RuntimePlatform::IPhonePlayer;
  }

  NetworkReachability internetReachability() const { return reachability_; }
  void SetInternetReachability(NetworkReachability r) { reachability_ = r; }

  // Opens a link with the system opener when a handler is set (the windowed
  // program sets one); headless it is logged.
  void OpenURL(const std::string& url);
  void SetOpenURLHandler(std::function<void(const std::string&)> handler) { openUrl_ = std::move(handler); }

  void Quit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }

  // The per-user default data folder ($XDG_DATA_HOME/sandbox or ~/.local/share/sandbox).
  static std::filesystem::path DefaultDataPath();

 private:
  core::Logger& log_;
  std::filesystem::path dataPath_;
  std::string deviceId_;
  SystemLanguage language_;
  std::string version_;
  RuntimePlatform platform_;
  uint64_t maxFileSize_;
  NetworkReachability reachability_ = NetworkReachability::ReachableViaLocalAreaNetwork;
  std::function<void(const std::string&)> openUrl_;
  bool quitRequested_ = false;
};

}  // namespace platform::engine
