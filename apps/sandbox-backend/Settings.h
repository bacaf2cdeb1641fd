// The settings of the sandbox-backend program: defaults, an optional config
// file and command-line flags, in that order of precedence (flags win).
#pragma once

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
  bool help = false;
  // Where the token secret came from, for the log (never the secret itself).
  std::string secretSource;
};

// Reads flags (and the config file they or the defaults name). Throws
// std::runtime_error with a message naming the flag, file and line.
Settings ReadSettings(const std::vector<std::string>& args);

std::string HelpText();

}  // namespace sandbox_backend
