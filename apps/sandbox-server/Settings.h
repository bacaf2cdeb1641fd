// The settings of the sandbox-server program: defaults, then the environment's
// secret, then an optional config file, then command-line flags (flags win).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/net/Server.h"
#include "platform/net_udp/UdpTransport.h"

namespace sandbox_server {

struct Settings {
  platform::net::UdpServerSettings udp;
  platform::net::ServerSettings server;  // limits and the version policy (no verifier yet)
  // The networking application id tokens must be issued for; empty accepts
  // tokens of any application signed with the secret.
  std::string applicationId;
  std::string tokenSecret;
  std::string secretSource;  // where the secret came from, for the log (never the secret)
  bool acceptAnyToken = false;  // development only
  double tickRate = 50;            // server steps per second
  double summaryIntervalSeconds = 60;
  std::string portFile;  // when set, the bound port is written there
  platform::core::LogLevel logLevel = platform::core::LogLevel::Info;
};

// Reads the flags (without the program's name) and the config file named by
// --config into `settings`. Returns nullopt to go on, or the exit code after
// --help or --version (printed to `out`) or a usage error naming the flag or
// the file and line (printed to `err`).
std::optional<int> ReadSettings(const std::vector<std::string>& args, Settings& settings, std::ostream& out,
                                std::ostream& err);

}  // namespace sandbox_server
