// How the game reaches the real servers: the room server (sandbox-server, over
// UDP) and the backend (sandbox-backend, over HTTP), from the program's
// settings. With a backend the lobby signs the device in before it connects
// and hands the room server the networking token the backend issued; without
// one it connects with no token (a room server run with --accept-any-token).
#pragma once

#include <string>

#include "platform/core/CommandLine.h"
#include "platform/engine/Engine.h"

namespace sandbox {

struct OnlineSettings {
  std::string server = "127.0.0.1:5055";  // the room server, "host:port"
  std::string backend;                     // the backend, "host:port"; empty: none
  std::string titleId = "sandbox";         // the backend's title
  std::string applicationId = "sandbox-net";  // the networking application the tokens are for
  double connectTimeoutSeconds = 20;
  // The phone platform's game service the account links to: "local" (signs
  // its codes with the secret it shares with the backend) or "none".
  std::string gameService = "local";
  std::string gameServiceSecretFile;  // the local provider's secret; empty: linking is off
  std::string appStorePage = "https://example.org/sandbox/app";
  std::string privacyPolicy = "https://example.org/sandbox/privacy";
  std::string chatServerInvitation = "https://example.org/sandbox/chat";
};

// The settings' flags (and config-file keys).
void AddOnlineFlags(platform::core::CommandLine& cli, OnlineSettings& settings);
// Gives the engine's networking client the UDP transport and the address, and
// the lobby its settings and, with a backend, the sign-in before connecting.
// False (with the reason) when an address cannot be read.
bool SetUpOnline(platform::engine::Engine& engine, const OnlineSettings& settings, std::string& error);

}  // namespace sandbox
