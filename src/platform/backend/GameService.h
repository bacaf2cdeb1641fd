// The phone platform's game service, as far as the game uses it: sign the
// local user in and hand out a server authentication code that the backend
// accepts for linking the game-service account to the backend account.
//
// The provider is a setting: LocalGameService (desktop builds and tests) signs
// its codes with the game-service secret it shares with the backend; a real
// phone platform's service replaces it behind the same interface. Answers
// arrive on the main thread, like the backend's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/MainThreadQueue.h"

namespace platform::backend {

class GameService {
 public:
  virtual ~GameService() = default;
  // Authenticates the local game-service user; `done` gets whether it worked.
  virtual void Authenticate(std::function<void(bool)> done) = 0;
  virtual bool IsAuthenticated() const = 0;
  // A fresh server authentication code for the backend; empty when the user
  // is not authenticated.
  virtual std::string GetServerAuthCode() = 0;
};

struct LocalGameServiceSettings {
  std::string secret;       // shared with the backend (its game-service secret); empty: sign-in fails
  std::string playerId;     // the local game-service user's id
  int64_t codeLifetimeSeconds = 300;
  std::function<int64_t()> clock;  // Unix seconds; empty: the system clock
};

std::unique_ptr<GameService> MakeLocalGameService(core::MainThreadQueue& queue, LocalGameServiceSettings settings);

}  // namespace platform::backend
