/*
 * Plays the game service locally by signing codes with a configured secret. Authenticate posts its
 * outcome to the queue, so IsAuthenticated and GetServerAuthCode see a sign-in only after that
 * task has run.
 */
#include "platform/backend/GameService.h"

#include <ctime>

#include "platform/backend/NetworkToken.h"

namespace platform::backend {

namespace {

class LocalGameService : public GameService {
 public:
  LocalGameService(core::MainThreadQueue& queue, LocalGameServiceSettings settings)
      : queue_(queue), settings_(std::move(settings)), alive_(std::make_shared<bool>(true)) {}
  ~LocalGameService() override { *alive_ = false; }

  void Authenticate(std::function<void(bool)> done) override {
    const bool ok = !settings_.secret.empty() && !settings_.playerId.empty();
    std::weak_ptr<bool> alive = alive_;
    queue_.Post([this, alive, ok, done = std::move(done)] {
      // A service destroyed before the task runs has released alive_, so the task neither touches
      // members nor calls `done`.
      if (alive.expired()) return;
      authenticated_ = ok;
      if (done) done(ok);
    });
  }

  bool IsAuthenticated() const override { return authenticated_; }

  std::string GetServerAuthCode() override {
    if (!authenticated_) return {};
    const int64_t now = settings_.clock ? settings_.clock() : static_cast<int64_t>(std::time(nullptr));
    // Each call signs anew from the current time; with the default lifetime, a code issued at 1000
    // expires at 1300.
    return IssueGameServiceAuthCode(settings_.secret, settings_.playerId, now + settings_.codeLifetimeSeconds);
  }

 private:
  core::MainThreadQueue& queue_;
  LocalGameServiceSettings settings_;
  std::shared_ptr<bool> alive_;
  bool authenticated_ = false;
};

}  // namespace

std::unique_ptr<GameService> MakeLocalGameService(core::MainThreadQueue& queue, LocalGameServiceSettings settings) {
  return std::make_unique<LocalGameService>(queue, std::move(settings));
}

}  // namespace platform::backend
