// Advertising: the one component that talks to the advertising service. It
// lives for the whole run; callers ask it for an interstitial (game starts,
// deaths) or a rewarded advert (the store), whose outcome comes back through
// the caller's actions.
//
// A rewarded advert pays nothing by itself: its finish action asks the
// backend for the grant, and the service's completion receipt travels with
// that request (left on the account, Backend::AccountInfo::pendingAdvertReceipt),
// so the backend pays only adverts the provider vouches for, each once.
#pragma once

#include <functional>
#include <string>

#include "foundation/Singletons.h"
#include "platform/engine/Component.h"

namespace platform::ads {
class AdvertisingService;
}

class Advertising : public Singleton<Advertising, platform::engine::Component, SingletonLifetime::SurvivesSceneLoads> {
 public:
  // The object the run's instance lives on.
  static constexpr const char* kObjectName = "[AdsManager]";

  // Called once when the application starts: the run's instance, on its own
  // object kept over scene loads.
  static Advertising* CreateInstance(platform::engine::Engine& engine);

  // Shows an interstitial when one is ready; the caller never waits for it.
  void ShowInterstitial();
  // Shows a rewarded advert: `finishAction` runs when the viewer earned the
  // reward, `error` when no advert is ready, it fails or it is closed before
  // the reward. A second call replaces the actions of the first.
  void RewardVideo(std::function<void()> finishAction, std::function<void()> error);
  // The service loads its adverts by itself: nothing to do.
  void LoadCasheRewardedVideo() {}
  void LoadInterstitialCache() {}

  std::function<void()> rewardFinished;
  std::function<void()> rewardOpened;
  std::function<void()> rewardClosed;
  std::function<void()> rewardError;
  bool isInit = false;

  // The rewarded-advert events are listened to (between a show and its close or error).
  bool listening() const { return listening_; }

  void Awake() override;
  void OnDestroy() override;

 private:
  platform::ads::AdvertisingService* service() const;
  void OnInitialized(bool success, const std::string& error);
  void Listen();
  void StopListening();
  void OnRewardedVideoOpened();
  void OnRewardedVideoClosed();
  void OnRewardReceived(const std::string& receipt);
  void OnRewardedVideoError(const std::string& error);

  bool listening_ = false;
  bool initialising_ = false;
  bool rewardEarned_ = false;
};
