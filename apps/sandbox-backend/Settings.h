// The settings of the sandbox-backend program: defaults, an optional config
// file and command-line flags, in that order of precedence (flags win); the
// environment's secret comes before the file.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/BackendHttpServer.h"
#include "platform/backend/BackendService.h"
#include "platform/core/Log.h"

namespace sandbox_backend {

struct Settings {
  platform::backend::HttpServerSettings http;
  platform::backend::DatabaseSettings database;
  platform::backend::ServiceSettings service;
  std::string seedPath;
  std::string portFile;  // when set, the bound port is written there
  platform::core::LogLevel logLevel = platform::core::LogLevel::Info;
  // Where the token secret came from, for the log (never the secret itself).
  std::string secretSource;
};

// Reads the flags (without the program's name) and the config file named by
// --config into `settings`. Returns nullopt to go on, or the exit code after
// --help or --version (printed to `out`) or a usage error naming the flag or
// the file and line (printed to `err`).
std::optional<int> ReadSettings(const std::vector<std::string>& args, Settings& settings, std::ostream& out,
                                std::ostream& err);

}  // namespace sandbox_backend
