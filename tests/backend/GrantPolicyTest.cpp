// The server grants client-requested currency only under its policy.
#include <thread>

#include "BackendFixture.h"

namespace backend_test {
namespace {

using GrantPolicyTest = BackendTest;

AddUserVirtualCurrencyRequest RoomGrant() { return {"GM", 500, GrantReason::RoomPlay}; }

TEST_P(GrantPolicyTest, TheRoomGrantIsAcceptedOncePerIntervalWithTolerance) {
  std::string ticket = SignIn("device-1");
  auto first = service_->AddUserVirtualCurrency(ticket, RoomGrant());
  ASSERT_TRUE(first.ok()) << first.error().ReportText();
  EXPECT_EQ(first->BalanceChange, 500);
  EXPECT_EQ(first->Balance, 1500);

  now_ += 10;
  auto early = service_->AddUserVirtualCurrency(ticket, RoomGrant());
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().code, ErrorCode::GrantRefused);
  EXPECT_EQ(Balance(ticket, "GM"), 1500);

  // A game timer of 300 s may fire a little early: 296 s after the first is accepted.
  now_ += 286;
  EXPECT_TRUE(service_->AddUserVirtualCurrency(ticket, RoomGrant()).ok());
  EXPECT_EQ(Balance(ticket, "GM"), 2000);

  // The interval is per account.
  std::string other = SignIn("device-2");
  EXPECT_TRUE(service_->AddUserVirtualCurrency(other, RoomGrant()).ok());
}

TEST_P(GrantPolicyTest, GrantsOutsideThePolicyAreRefused) {
  std::string ticket = SignIn("device-1");
  const AddUserVirtualCurrencyRequest refused[] = {
      {"GM", 501, GrantReason::RoomPlay},      {"GM", 1000000, GrantReason::RoomPlay},
      {"VM", 500, GrantReason::RoomPlay},      {"GM", -500, GrantReason::RoomPlay},
      {"VM", 2, GrantReason::RewardedAdvert},  {"GM", 1, GrantReason::RewardedAdvert},
      {"XX", 500, GrantReason::RewardedAdvert},
  };
  for (const auto& request : refused) {
    auto result = service_->AddUserVirtualCurrency(ticket, request);
    ASSERT_FALSE(result.ok()) << request.Amount << " " << request.VirtualCurrency;
    EXPECT_EQ(result.error().code, ErrorCode::GrantRefused);
  }
  EXPECT_EQ(Balance(ticket, "GM"), 1000);
  EXPECT_EQ(Balance(ticket, "VM"), 10);
  EXPECT_EQ(service_->storage().CountRows("grants"), 0);
}

TEST_P(GrantPolicyTest, RewardedAdvertGrantsAreLimitedPerHour) {
  std::string ticket = SignIn("device-1");  // the fixture allows 3 per hour
  EXPECT_TRUE(service_->AddUserVirtualCurrency(ticket, {"GM", 500, GrantReason::RewardedAdvert}).ok());
  now_ += 60;
  EXPECT_TRUE(service_->AddUserVirtualCurrency(ticket, {"VM", 1, GrantReason::RewardedAdvert}).ok());
  now_ += 60;
  EXPECT_TRUE(service_->AddUserVirtualCurrency(ticket, {"GM", 500, GrantReason::RewardedAdvert}).ok());
  now_ += 60;
  auto fourth = service_->AddUserVirtualCurrency(ticket, {"VM", 1, GrantReason::RewardedAdvert});
  ASSERT_FALSE(fourth.ok());
  EXPECT_EQ(fourth.error().code, ErrorCode::GrantRefused);
  // The room grant has its own count.
  EXPECT_TRUE(service_->AddUserVirtualCurrency(ticket, RoomGrant()).ok());
  EXPECT_EQ(Balance(ticket, "GM"), 2500);
  EXPECT_EQ(Balance(ticket, "VM"), 11);

  // An hour after the first, one more fits.
  now_ += 3600 - 180;
  EXPECT_TRUE(service_->AddUserVirtualCurrency(ticket, {"VM", 1, GrantReason::RewardedAdvert}).ok());
}

TEST_P(GrantPolicyTest, ConcurrentRoomGrantsPayOnce) {
  std::string ticket = SignIn("device-1");
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      if (service_->AddUserVirtualCurrency(ticket, RoomGrant()).ok()) ++granted;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(granted.load(), 1);
  EXPECT_EQ(Balance(ticket, "GM"), 1500);
}

}  // namespace
BACKEND_TEST_ON_BOTH_DATABASES(GrantPolicyTest);
}  // namespace backend_test
