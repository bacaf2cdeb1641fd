/*
 * Passes requests to the advertising service and turns its events into the caller's actions. Awake
 * starts the service and waits for one answer in OnInitialized. RewardVideo stores the actions,
 * subscribes to the rewarded events and shows the advert; the handlers then run the actions, and a
 * close or an error ends the subscription. The stored actions, listening_ and rewardEarned_
 * describe one request at a time.
 */
#include "ads/Advertising.h"

#include "backend/AccountInfo.h"
#include "platform/ads/AdvertisingService.h"
#include "platform/backend/BackendClient.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"

SANDBOX_COMPONENT(Advertising) {}

// The result is looked up through Instance, so the caller gets the component that holds the
// singleton's place rather than simply the one just added.
Advertising* Advertising::CreateInstance(platform::engine::Engine& engine) {
  engine.CreateGameObject(kObjectName).AddComponent<Advertising>();
  return Instance(engine);
}

platform::ads::AdvertisingService* Advertising::service() const {
  return platform::ads::InstalledService(engine());
}

void Advertising::Awake() {
  Singleton::Awake();
  if (Instance(engine()) != this) return;  // a second one: its object is going
  if (isInit || initialising_) return;
  platform::ads::AdvertisingService* ads = service();
  if (!ads) {
    engine().log().Info("Advertising: no advertising service; adverts are never shown");
    return;
  }
  // The flag and the subscription come before Initialize, so an answer given inside that call is
  // still heard, and its clearing of the flag is not overwritten here.
  initialising_ = true;
  ads->OnInitialized.Add(this, &Advertising::OnInitialized);
  ads->Initialize();
  engine().log().Info("Advertising: initialisation started");
}

void Advertising::OnDestroy() {
  if (platform::ads::AdvertisingService* ads = service()) {
    ads->OnInitialized.RemoveAllOf(this);
    StopListening();
  }
}

void Advertising::OnInitialized(bool success, const std::string& error) {
  initialising_ = false;
  // Initialisation is answered once, so the handler takes itself off the event.
  if (platform::ads::AdvertisingService* ads = service()) ads->OnInitialized.Remove(this, &Advertising::OnInitialized);
  engine().log().Info("Advertising: initialised, success {} error \"{}\"", success, error);
  if (!success) {
    engine().log().Info("Advertising: initialisation failed");
    return;
  }
  engine().log().Info("Advertising: initialisation succeeded");
  isInit = true;
}

void Advertising::ShowInterstitial() {
  platform::ads::AdvertisingService* ads = service();
  // Readiness is asked of the service itself; isInit plays no part in whether an advert is shown.
  if (ads && ads->IsInterstitialReady()) {
    ads->ShowInterstitial();
    return;
  }
  engine().log().Info("No interstitial is ready");
}

void Advertising::RewardVideo(std::function<void()> finishAction, std::function<void()> error) {
  // Only these two actions are replaced by a request; rewardOpened and rewardClosed keep whatever
  // was assigned to them before.
  rewardError = std::move(error);
  rewardFinished = std::move(finishAction);
  // Subscribing before the advert is shown means that no event raised during the show call is
  // missed. When nothing is ready, the subscription is undone below.
  Listen();
  platform::ads::AdvertisingService* ads = service();
  if (ads && ads->IsRewardedVideoReady()) {
    // The provider's receipt names the backend account the grant is for.
    Backend::AccountInfo* account = Backend::AccountInfo::Instance(engine());
    ads->SetUserId(account && account->client() ? account->client()->PlayerId() : std::string());
    // Cleared before the show, so a reward from an earlier advert cannot make this one count as
    // earned when it closes.
    rewardEarned_ = false;
    ads->ShowRewardedVideo();
    return;
  }
  StopListening();
  engine().log().Info("No rewarded advert is ready");
  if (rewardError) rewardError();
}

// Listening twice would run each action twice: a second request replaces the
// first's subscriptions as it replaces its actions.
void Advertising::Listen() {
  StopListening();
  platform::ads::AdvertisingService* ads = service();
  if (!ads) return;
  ads->OnRewardedVideoOpened.Add(this, &Advertising::OnRewardedVideoOpened);
  ads->OnRewardedVideoClosed.Add(this, &Advertising::OnRewardedVideoClosed);
  ads->OnRewardReceived.Add(this, &Advertising::OnRewardReceived);
  ads->OnRewardedVideoError.Add(this, &Advertising::OnRewardedVideoError);
  listening_ = true;
}

void Advertising::StopListening() {
  platform::ads::AdvertisingService* ads = service();
  if (ads && listening_) {
    ads->OnRewardedVideoOpened.Remove(this, &Advertising::OnRewardedVideoOpened);
    ads->OnRewardedVideoClosed.Remove(this, &Advertising::OnRewardedVideoClosed);
    ads->OnRewardReceived.Remove(this, &Advertising::OnRewardReceived);
    ads->OnRewardedVideoError.Remove(this, &Advertising::OnRewardedVideoError);
  }
  // Cleared even when the service is gone, so the flag does not claim subscriptions that can no
  // longer be removed.
  listening_ = false;
}

void Advertising::OnRewardedVideoOpened() {
  engine().log().Info("Advertising: rewarded advert opened");
  if (rewardOpened) rewardOpened();
}

void Advertising::OnRewardReceived(const std::string& receipt) {
  engine().log().Info("Advertising: reward received");
  rewardEarned_ = true;
  // The receipt must be on the account before rewardFinished runs, because the grant which that
  // action requests takes it from there.
  if (Backend::AccountInfo* account = Backend::AccountInfo::Instance(engine())) account->pendingAdvertReceipt = receipt;
  if (rewardFinished) rewardFinished();
}

// Closed before the reward is a skipped advert: the caller hears of it as a
// failure, so that its waiting overlay closes and nothing is paid.
void Advertising::OnRewardedVideoClosed() {
  // Ending the subscription first means listening() already reads false inside the actions below.
  // rewardClosed runs for both outcomes, and for a skipped advert rewardError follows it.
  StopListening();
  engine().log().Info("Advertising: rewarded advert closed{}", rewardEarned_ ? "" : " before the reward");
  if (rewardClosed) rewardClosed();
  if (!rewardEarned_ && rewardError) rewardError();
}

void Advertising::OnRewardedVideoError(const std::string& error) {
  StopListening();
  engine().log().Info("Advertising: rewarded advert failed: {}", error);
  if (rewardError) rewardError();
}
