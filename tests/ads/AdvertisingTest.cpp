// Advertising against a scriptable advertising service: one instance per run,
// one initialisation, and the rewarded advert's events turned into the
// caller's actions with no subscription left behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/Advertising.h"
#include "engine/EngineFixture.h"
#include "platform/ads/AdvertisingService.h"
#include "platform/engine/GameObject.h"

namespace {

using platform::ads::AdvertisingService;

// A service whose readiness the test sets and whose events the test raises.
class ScriptedService : public AdvertisingService {
 public:
  // Counts the call and raises nothing: the test has to invoke OnInitialized itself to play the
  // service's answer.
  void Initialize() override { ++initialisations; }
  bool IsInterstitialReady() const override { return ready; }
  void ShowInterstitial() override { ++interstitials; }
  bool IsRewardedVideoReady() const override { return ready; }
  // No event follows by itself here either, so a test can hold an advert open or end it in
  // whatever way it needs.
  void ShowRewardedVideo() override { ++rewarded; }
  void SetUserId(std::string id) override { userId = std::move(id); }

  // Adds up the four rewarded events, so one full set of subscriptions gives 4, a doubled set
  // would give 8 and a complete clean-up gives 0. OnInitialized is left out and checked
  // separately.
  size_t Listeners() const {
    return OnRewardedVideoOpened.Count() + OnRewardedVideoClosed.Count() + OnRewardReceived.Count() +
           OnRewardedVideoError.Count();
  }

  // One flag answers for both interstitials and rewarded adverts.
  bool ready = true;
  int initialisations = 0, interstitials = 0, rewarded = 0;
  std::string userId;
};

// Installs a fresh ScriptedService for each test and counts the caller's finish and failure
// actions. Tests create the Advertising themselves, after the service is in place.
class AdvertisingTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auto owned = std::make_unique<ScriptedService>();
    // The raw pointer has to be taken before the move, which hands ownership away and leaves the
    // unique_ptr empty.
    service_ = owned.get();
    platform::ads::InstallService(engine(), std::move(owned));
  }
  // The caller's two actions, counted.
  void Request(Advertising& ads) {
    ads.RewardVideo([this] { ++finished_; }, [this] { ++failed_; });
  }

  ScriptedService* service_ = nullptr;
  int finished_ = 0, failed_ = 0;
};

TEST_F(AdvertisingTest, ASecondAdvertisingDestroysItselfAndLeavesTheFirstInitialisedOnce) {
  Advertising* first = Advertising::CreateInstance(engine());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->gameObject().name(), "[AdsManager]");
  // Creating the instance is not enough; isInit changes when the service reports success.
  EXPECT_FALSE(first->isInit);
  service_->OnInitialized.Invoke(true, "");
  EXPECT_TRUE(first->isInit);

  // One placed in a scene, and one more made the way the program makes it.
  auto& placed = engine().CreateGameObject("Placed");
  placed.AddComponent<Advertising>();
  Advertising::CreateInstance(engine());
  // The duplicates are looked for after a frame has passed, which gives their removal time to take
  // effect.
  Frames(1);
  EXPECT_EQ(engine().FindObjectsOfType<Advertising>().size(), 1u);
  EXPECT_EQ(Advertising::Instance(engine()), first);
  // Three were made, yet the service was started once, and no handler remains on OnInitialized
  // after its answer.
  EXPECT_EQ(service_->initialisations, 1);
  EXPECT_EQ(service_->OnInitialized.Count(), 0u);

  // It outlives the scene it was made in.
  ASSERT_TRUE(engine().LoadScene("Empty"));
  Frames(1);
  EXPECT_EQ(Advertising::Instance(engine()), first);
  EXPECT_TRUE(first->gameObject().survivesSceneLoad());
}

TEST_F(AdvertisingTest, AFailedInitialisationLeavesItUninitialisedAndNothingIsShown) {
  Advertising& ads = *Advertising::CreateInstance(engine());
  service_->ready = false;  // a service that could not start has nothing ready
  service_->OnInitialized.Invoke(false, "no network");
  EXPECT_FALSE(ads.isInit);
  bool failedLine = false;
  for (const auto& line : log_->Lines()) failedLine |= line.text == "Advertising: initialisation failed";
  EXPECT_TRUE(failedLine);
  ads.ShowInterstitial();
  EXPECT_EQ(service_->interstitials, 0);
  // isInit is still false at this point, so it is the service's readiness that decides whether an
  // interstitial is shown.
  service_->ready = true;
  ads.ShowInterstitial();
  EXPECT_EQ(service_->interstitials, 1);
}

TEST_F(AdvertisingTest, NoRewardedAdvertReadyFailsAtOnceAndLeavesNoSubscriptions) {
  Advertising& ads = *Advertising::CreateInstance(engine());
  service_->ready = false;
  Request(ads);
  // The failure action runs inside RewardVideo itself, so callers must be ready for it before the
  // call returns.
  EXPECT_EQ(failed_, 1);  // before any frame
  EXPECT_EQ(finished_, 0);
  EXPECT_EQ(service_->rewarded, 0);
  EXPECT_EQ(service_->Listeners(), 0u);
  EXPECT_FALSE(ads.listening());
}

TEST_F(AdvertisingTest, TheAdvertsEventsBecomeTheCallersActions) {
  enum Step { Opened, Reward, Closed, Error };
  struct Case {
    const char* what;
    std::vector<Step> events;
    int finished, failed;
    size_t listenersLeft;
  };
  // Each row lists the events raised and the counts expected after them. In "failed after the
  // reward" both actions run: the finish is not taken back, and the error is still reported.
  // "still playing" raises no ending, so all four subscriptions stay.
  const Case cases[] = {
      {"watched to the end", {Opened, Reward, Closed}, 1, 0, 0},
      {"skipped", {Opened, Closed}, 0, 1, 0},
      {"failed", {Opened, Error}, 0, 1, 0},
      {"failed after the reward", {Opened, Reward, Error}, 1, 1, 0},
      {"still playing", {Opened}, 0, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's counters outlive a pass of the loop and would otherwise carry over into the
    // next row.
    finished_ = failed_ = 0;
    Advertising& ads = *Advertising::CreateInstance(engine());
    // OnInitialized has not been raised here, so a rewarded request does not depend on isInit.
    Request(ads);
    EXPECT_EQ(service_->Listeners(), 4u);
    for (Step step : c.events) {
      if (step == Opened) service_->OnRewardedVideoOpened.Invoke();
      if (step == Reward) service_->OnRewardReceived.Invoke("receipt");
      if (step == Closed) service_->OnRewardedVideoClosed.Invoke();
      if (step == Error) service_->OnRewardedVideoError.Invoke("broken");
    }
    EXPECT_EQ(finished_, c.finished);
    EXPECT_EQ(failed_, c.failed);
    EXPECT_EQ(service_->Listeners(), c.listenersLeft);
    // Destroying the object must drop whatever is still subscribed: 4 go to 0 in the "still
    // playing" row. It also lets the next pass create a new instance.
    engine().DestroyImmediate(&ads.gameObject());
    EXPECT_EQ(service_->Listeners(), 0u);
  }
}

TEST_F(AdvertisingTest, ASecondRequestReplacesTheFirstsActionsAndRunsThemOnce) {
  Advertising& ads = *Advertising::CreateInstance(engine());
  int firstFinished = 0;
  ads.RewardVideo([&] { ++firstFinished; }, [] {});
  Request(ads);
  // Still 4 and not 8: the second request takes over the subscriptions instead of adding its own
  // beside them.
  EXPECT_EQ(service_->Listeners(), 4u);
  service_->OnRewardReceived.Invoke("receipt");
  service_->OnRewardedVideoClosed.Invoke();
  // The replaced request gets neither of its actions; the events now belong to the second caller
  // alone.
  EXPECT_EQ(firstFinished, 0);
  EXPECT_EQ(finished_, 1);
  EXPECT_EQ(failed_, 0);
  // The service was nevertheless asked to show an advert for both requests.
  EXPECT_EQ(service_->rewarded, 2);
}

TEST_F(AdvertisingTest, WithoutAServiceInterstitialsAreSkippedAndRewardedAdvertsFail) {
  // Replaces the service from SetUp, so service_ must not be used in the rest of this test.
  platform::ads::InstallService(engine(), nullptr);
  Advertising& ads = *Advertising::CreateInstance(engine());
  ads.ShowInterstitial();
  Request(ads);
  // With no service the failure again arrives within the call, as no frame has run, and nothing is
  // left listening.
  EXPECT_EQ(failed_, 1);
  EXPECT_FALSE(ads.isInit);
  EXPECT_FALSE(ads.listening());
}

}  // namespace
