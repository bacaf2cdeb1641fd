#include "ads/Advertising.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

SANDBOX_COMPONENT(Advertising) {}

void Advertising::ShowInterstitial() { engine().log().Info("No interstitial is ready"); }

void Advertising::RewardVideo(std::function<void()> finishAction, std::function<void()> error) {
  rewardFinished = std::move(finishAction);
  rewardError = std::move(error);
  engine().log().Info("No rewarded advert is ready");
  if (rewardError) rewardError();
}
