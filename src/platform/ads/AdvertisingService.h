// The advertising service, as far as the game uses it: initialise once, show
// an interstitial or a rewarded advert when one is ready, and learn how a
// rewarded advert went (opened, reward received, closed, error).
//
// The provider is a setting: LocalAdvertising (desktop builds and tests)
// shows our own placeholder advert; a real advertising service replaces it
// behind the same interface. Every event is raised on the engine's main
// thread, between frames, never inside the call that asked for it.
//
// A rewarded advert watched to its end raises OnRewardReceived with the
// provider's completion receipt: the proof the backend asks for before it
// pays the advert's grant (see IssueAdvertReceipt in
// platform/backend/NetworkToken.h). Empty when the provider signs none.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Event.h"

namespace platform::engine {
class Engine;
}

namespace platform::ads {

class AdvertisingService {
 public:
  virtual ~AdvertisingService() = default;

  // Starts the service; OnInitialized follows with whether it worked and, when
  // it did not, why.
  virtual void Initialize() = 0;
  virtual bool IsInterstitialReady() const = 0;
  virtual void ShowInterstitial() = 0;
  virtual bool IsRewardedVideoReady() const = 0;
  virtual void ShowRewardedVideo() = 0;
  // The player the receipts of rewarded adverts are issued to: the backend
  // account's player id (empty: none signed in).
  virtual void SetUserId(std::string playerId) = 0;

  core::Event<bool, const std::string&> OnInitialized;  // success, error text ("" on success)
  core::Event<> OnRewardedVideoOpened;
  core::Event<> OnRewardedVideoClosed;
  core::Event<const std::string&> OnRewardReceived;      // the completion receipt
  core::Event<const std::string&> OnRewardedVideoError;  // what went wrong
};

// The engine's advertising service, or null when the program installed none
// (adverts are then never ready).
AdvertisingService* InstalledService(engine::Engine& engine);
// Installs (or, with null, removes) the engine's advertising service.
void InstallService(engine::Engine& engine, std::unique_ptr<AdvertisingService> service);

}  // namespace platform::ads
