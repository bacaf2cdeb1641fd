// A rewarded advert of the local provider, paid the way the store pays it:
// the finish action asks the in-process backend for the grant, and the
// provider's receipt goes with it. Only an advert watched to its end pays,
// and it pays once.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/AccountFixture.h"
#include "ads/Advertising.h"
#include "platform/ads/LocalAdvertising.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/UIDriver.h"

namespace {

using accounttest::AccountInfo;
using platform::ads::LocalAdvertising;
using Behaviour = platform::ads::LocalAdvertisingSettings::Behaviour;
using platform::backend::GrantReason;

class RewardPayoutTest : public accounttest::AccountTest {
 protected:
  // The program's set-up: the provider, then the run's Advertising; an
  // account signed in on the backend.
  LocalAdvertising& Start(Behaviour behaviour, const std::string& secret = backend_test::kAdvertSecret) {
    platform::ads::LocalAdvertisingSettings settings;
    settings.behaviour = behaviour;
    settings.closeAfterSeconds = 1;
    settings.receiptSecret = secret;
    settings.clock = [this] { return now_.load(); };
    auto owned = std::make_unique<LocalAdvertising>(engine(), settings);
    LocalAdvertising& provider = *owned;
    platform::ads::InstallService(engine(), std::move(owned));
    provider.OnRewardReceived.Add([this](const std::string& receipt) { receipt_ = receipt; });
    MakeAccount();
    EXPECT_TRUE(FramesUntil([&] { return SignedInWithInfo(); }));
    ads_ = Advertising::CreateInstance(engine());
    Frames(2);
    return provider;
  }
  // What the store does for 500 "GM": the grant on completion, nothing on failure.
  void WatchForGameMoney() {
    ads_->RewardVideo(
        [this] {
          ++finished_;
          AccountInfo::AddVirtualCurrencyRequest(engine(), "GM", 500, [this](bool ok) { granted_.push_back(ok); },
                                                 GrantReason::RewardedAdvert);
        },
        [this] { ++failed_; });
  }
  int32_t BackendBalance(const std::string& currency) { return BackendView().UserVirtualCurrency[currency]; }

  Advertising* ads_ = nullptr;
  int finished_ = 0, failed_ = 0;
  std::vector<bool> granted_;
  std::optional<std::string> receipt_;
};

TEST_F(RewardPayoutTest, TheAdvertIsDrawnOverEverythingAndCanBeClosedOnlyOnceItHasPlayed) {
  LocalAdvertising& provider = Start(Behaviour::Fill);
  platform::ui::UIDriver ui(engine());
  WatchForGameMoney();
  Frames(1);
  ASSERT_TRUE(provider.IsShowing());
  auto* canvas = provider.overlay()->GetComponent<platform::ui::Canvas>();
  ASSERT_NE(canvas, nullptr);
  EXPECT_GE(canvas->sortingOrder, 30000);
  EXPECT_FALSE(ui.Click("[Advert]/Panel/Close"));  // not shown yet
  EXPECT_FALSE(provider.Close());
  Frames(25);  // half a second
  EXPECT_EQ(ui.ReadText("[Advert]/Panel/Countdown"), "Reward in 1");
  EXPECT_EQ(finished_, 0);
  Frames(30);
  EXPECT_EQ(finished_, 1);
  EXPECT_EQ(ui.ReadText("[Advert]/Panel/Countdown"), "Reward earned");
  EXPECT_TRUE(ui.TapAt("[Advert]/Panel/Close"));  // nothing of the game is on top of it
  Frames(2);
  EXPECT_FALSE(provider.IsShowing());
  EXPECT_EQ(engine().Find("[Advert]"), nullptr);
  EXPECT_FALSE(ads_->listening());
}

struct PayoutCase {
  const char* what;
  Behaviour behaviour;
  std::string secret;
  int finished, failed;
  int32_t balance;  // "GM" on the backend afterwards
};

class RewardPayoutByBehaviour : public RewardPayoutTest, public ::testing::WithParamInterface<PayoutCase> {};

TEST_P(RewardPayoutByBehaviour, OnlyAnAdvertWatchedToItsEndIsPaidAndOnce) {
  const PayoutCase& c = GetParam();
  LocalAdvertising& provider = Start(c.behaviour, c.secret);
  WatchForGameMoney();
  // Watch it through, press close when it offers it, then let answers arrive.
  for (int frame = 0; frame < 150; ++frame) {
    Frames(1);
    provider.Close();
  }
  EXPECT_FALSE(provider.IsShowing());
  EXPECT_EQ(finished_, c.finished);
  EXPECT_EQ(failed_, c.failed);
  EXPECT_EQ(granted_, c.finished ? std::vector<bool>{c.balance > 1000} : std::vector<bool>{});
  EXPECT_EQ(BackendBalance("GM"), c.balance);
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), c.balance);
  EXPECT_EQ(service_->storage().CountRows("grants"), c.balance > 1000 ? 1 : 0);
  EXPECT_FALSE(ads_->listening());
}

INSTANTIATE_TEST_SUITE_P(
    Adverts, RewardPayoutByBehaviour,
    ::testing::Values(PayoutCase{"WatchedToTheEnd", Behaviour::Fill, backend_test::kAdvertSecret, 1, 0, 1500},
                      PayoutCase{"Skipped", Behaviour::Skip, backend_test::kAdvertSecret, 0, 1, 1000},
                      PayoutCase{"FailedHalfWay", Behaviour::FailMidAdvert, backend_test::kAdvertSecret, 0, 1, 1000},
                      PayoutCase{"NoneReady", Behaviour::NoFill, backend_test::kAdvertSecret, 0, 1, 1000},
                      PayoutCase{"InitialisationFailed", Behaviour::FailInitialisation, backend_test::kAdvertSecret, 0, 1,
                                 1000},
                      PayoutCase{"ReceiptSignedWithAnotherSecret", Behaviour::Fill,
                                 "not-the-backends-secret-0123456789abcdef", 1, 0, 1000},
                      PayoutCase{"ProviderWithoutASecret", Behaviour::Fill, "", 1, 0, 1000}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(RewardPayoutTest, AReplayedReceiptIsRefusedByTheBackend) {
  LocalAdvertising& provider = Start(Behaviour::Fill);
  WatchForGameMoney();
  ASSERT_TRUE(FramesUntil([&] { return !granted_.empty(); }));
  provider.Close();
  ASSERT_TRUE(receipt_.has_value());
  ASSERT_FALSE(receipt_->empty());
  EXPECT_EQ(BackendBalance("GM"), 1500);

  // The same receipt sent again, for either currency, pays nothing.
  for (const auto& [currency, amount] : {std::pair{"GM", 500}, std::pair{"VM", 1}}) {
    std::optional<bool> again;
    AccountInfo::AddVirtualCurrencyRequest(engine(), currency, amount, [&](bool ok) { again = ok; },
                                           GrantReason::RewardedAdvert, *receipt_);
    ASSERT_TRUE(FramesUntil([&] { return again.has_value(); }));
    EXPECT_FALSE(*again) << currency;
  }
  // Nor does a grant with no receipt left to send.
  std::optional<bool> without;
  AccountInfo::AddVirtualCurrencyRequest(engine(), "GM", 500, [&](bool ok) { without = ok; },
                                         GrantReason::RewardedAdvert);
  ASSERT_TRUE(FramesUntil([&] { return without.has_value(); }));
  EXPECT_FALSE(*without);
  EXPECT_EQ(BackendBalance("GM"), 1500);
  EXPECT_EQ(BackendBalance("VM"), 5);
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), 1500);

  // A second advert watched to its end pays again, with its own receipt.
  WatchForGameMoney();
  ASSERT_TRUE(FramesUntil([&] { return granted_.size() == 2; }));
  EXPECT_EQ(granted_, (std::vector<bool>{true, true}));
  EXPECT_EQ(BackendBalance("GM"), 2000);
}

}  // namespace
