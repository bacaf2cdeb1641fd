// Advertising: the one component that talks to the advertising service. It
// lives for the whole run; callers ask it for an interstitial (game starts,
// deaths) or a rewarded advert (the store), whose outcome comes back through
// the caller's actions.
#pragma once

#include <functional>

#include "foundation/Singletons.h"
#include "platform/engine/Component.h"

class Advertising : public Singleton<Advertising, platform::engine::Component, SingletonLifetime::SurvivesSceneLoads> {
 public:
  // Shows an interstitial when one is ready; the caller never waits for it.
  void ShowInterstitial();
  // Shows a rewarded advert: `finishAction` runs when the viewer earned the
  // reward, `error` when no advert is ready or it fails.
  void RewardVideo(std::function<void()> finishAction, std::function<void()> error);

  std::function<void()> rewardFinished;
  std::function<void()> rewardOpened;
  std::function<void()> rewardClosed;
  std::function<void()> rewardError;
  bool isInit = false;
};
