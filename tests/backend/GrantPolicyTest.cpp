// The server grants client-requested currency only under its policy; a
// rewarded advert's grant only with the advertising provider's receipt.
#include <thread>
#include <tuple>

#include "BackendFixture.h"
#include "platform/backend/NetworkToken.h"

namespace backend_test {
namespace {

// Sends grants to the service through AddUserVirtualCurrency and checks both the answer and what
// the storage holds afterwards. Time is the fixture's now_, handed to the service by TestSettings,
// so intervals and receipt ages pass by adding seconds instead of waiting. Requests come from
// RoomGrant, which carries no receipt, or from Advert, which signs a new one; tests that replay,
// share or alter a receipt call Receipt and fill in the request themselves. A new account holds
// 1000 GM and 10 VM, and the expected balances count from there.
class GrantPolicyTest : public BackendTest {
 protected:
  // A receipt of the advertising provider for a watched advert.
  std::string Receipt(const std::string& playerId, int64_t issuedAt = 0, const std::string& secret = kAdvertSecret) {
    // An issuedAt of 0 stands for the current now_, so a receipt cannot be dated to second 0. The
    // random id keeps two receipts distinct even when player and second are the same.
    return IssueAdvertReceipt(secret, playerId, crypto::RandomHex(16), issuedAt ? issuedAt : now_.load());
  }
  // A rewarded-advert grant with a fresh receipt for the player.
  AddUserVirtualCurrencyRequest Advert(const std::string& currency, int32_t amount, const std::string& playerId) {
    // The receipt names the player but neither currency nor amount; those travel in the request
    // beside it.
    return {currency, amount, GrantReason::RewardedAdvert, Receipt(playerId)};
  }
};

AddUserVirtualCurrencyRequest RoomGrant() { return {"GM", 500, GrantReason::RoomPlay}; }

TEST_P(GrantPolicyTest, TheRoomGrantIsAcceptedOncePerIntervalWithTolerance) {
  std::string ticket = SignIn("device-1");
  auto first = service_->AddUserVirtualCurrency(ticket, RoomGrant());
  ASSERT_TRUE(first.ok()) << first.error().ReportText();
  EXPECT_EQ(first->BalanceChange, 500);
  EXPECT_EQ(first->Balance, 1500);

  // 10 s after the first grant is far inside the interval, so the refusal must leave the balance
  // at 1500.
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

// The values sit close to accepted ones: 501 GM against 500 for a room, 2 VM against 1 for an
// advert. The advert rows carry valid receipts, so currency or amount is what gets them refused.
TEST_P(GrantPolicyTest, GrantsOutsideThePolicyAreRefused) {
  std::string player;
  std::string ticket = SignIn("device-1", &player);
  const AddUserVirtualCurrencyRequest refused[] = {
      {"GM", 501, GrantReason::RoomPlay},      {"GM", 1000000, GrantReason::RoomPlay},
      {"VM", 500, GrantReason::RoomPlay},      {"GM", -500, GrantReason::RoomPlay},
      Advert("VM", 2, player),                 Advert("GM", 1, player),
      Advert("XX", 500, player),
  };
  for (const auto& request : refused) {
    auto result = service_->AddUserVirtualCurrency(ticket, request);
    ASSERT_FALSE(result.ok()) << request.Amount << " " << request.VirtualCurrency;
    EXPECT_EQ(result.error().code, ErrorCode::GrantRefused);
  }
  // Untouched starting balances and an empty grants table show that a refusal records nothing.
  EXPECT_EQ(Balance(ticket, "GM"), 1000);
  EXPECT_EQ(Balance(ticket, "VM"), 10);
  EXPECT_EQ(service_->storage().CountRows("grants"), 0);
}

// Adverts are paid at 0, 60 and 120 s, and the one at 180 s is refused although its receipt is
// fresh.
TEST_P(GrantPolicyTest, RewardedAdvertGrantsAreLimitedPerHour) {
  std::string player;
  std::string ticket = SignIn("device-1", &player);  // the fixture allows 3 per hour
  EXPECT_TRUE(service_->AddUserVirtualCurrency(ticket, Advert("GM", 500, player)).ok());
  now_ += 60;
  EXPECT_TRUE(service_->AddUserVirtualCurrency(ticket, Advert("VM", 1, player)).ok());
  now_ += 60;
  EXPECT_TRUE(service_->AddUserVirtualCurrency(ticket, Advert("GM", 500, player)).ok());
  now_ += 60;
  auto fourth = service_->AddUserVirtualCurrency(ticket, Advert("VM", 1, player));
  ASSERT_FALSE(fourth.ok());
  EXPECT_EQ(fourth.error().code, ErrorCode::GrantRefused);
  // The room grant has its own count.
  EXPECT_TRUE(service_->AddUserVirtualCurrency(ticket, RoomGrant()).ok());
  // Two adverts and one room grant of 500 each: 1000 + 1500 = 2500. One advert in VM: 10 + 1 = 11.
  EXPECT_EQ(Balance(ticket, "GM"), 2500);
  EXPECT_EQ(Balance(ticket, "VM"), 11);

  // An hour after the first, one more fits.
  now_ += 3600 - 180;
  // The clock now stands exactly 3600 s after the first advert. That one no longer counts, which
  // leaves those at 60 and 120 s and room for a third.
  EXPECT_TRUE(service_->AddUserVirtualCurrency(ticket, Advert("VM", 1, player)).ok());
}

TEST_P(GrantPolicyTest, AnAdvertReceiptPaysOnceAndOnlyItsOwnPlayer) {
  std::string player, other;
  std::string ticket = SignIn("device-1", &player);
  std::string otherTicket = SignIn("device-2", &other);
  const std::string receipt = Receipt(player);

  auto paid = service_->AddUserVirtualCurrency(ticket, {"GM", 500, GrantReason::RewardedAdvert, receipt});
  ASSERT_TRUE(paid.ok()) << paid.error().ReportText();
  EXPECT_EQ(paid->Balance, 1500);
  // The same receipt again, for the other currency too, and in another player's hands.
  for (const auto& [who, currency, amount] : {std::tuple{ticket, "GM", 500}, std::tuple{ticket, "VM", 1},
                                              std::tuple{otherTicket, "VM", 1}}) {
    // Each currency and amount here is acceptable for an advert, so the receipt is what must cause
    // the refusal.
    auto replayed = service_->AddUserVirtualCurrency(who, {currency, amount, GrantReason::RewardedAdvert, receipt});
    ASSERT_FALSE(replayed.ok()) << currency;
    EXPECT_EQ(replayed.error().code, ErrorCode::GrantRefused);
  }
  EXPECT_EQ(Balance(ticket, "GM"), 1500);
  EXPECT_EQ(Balance(ticket, "VM"), 10);
  EXPECT_EQ(Balance(otherTicket, "VM"), 10);

  // A receipt refused in another player's hands is not used up: its own
  // player still gets it paid.
  const std::string others = Receipt(other);
  // The order matters: the wrong player tries first, so the payment on the next line would fail if
  // a refusal marked the receipt as used.
  EXPECT_FALSE(service_->AddUserVirtualCurrency(ticket, {"VM", 1, GrantReason::RewardedAdvert, others}).ok());
  EXPECT_TRUE(service_->AddUserVirtualCurrency(otherTicket, {"VM", 1, GrantReason::RewardedAdvert, others}).ok());
}

TEST_P(GrantPolicyTest, ForgedStaleOrMissingAdvertReceiptsPayNothing) {
  std::string player;
  std::string ticket = SignIn("device-1", &player);
  // Read once, so that all the ages in the table count from the same second.
  const int64_t now = now_.load();
  std::string altered = Receipt(player);
  // Flipping the lowest bit always gives a different character, so the altered text can never
  // equal the original.
  altered[altered.find('.') + 2] ^= 1;  // a changed player id under the old signature
  const struct {
    const char* what;
    std::string receipt;
  } refused[] = {
      {"none", ""},
      {"not a receipt", "hello"},
      {"signed with another secret", Receipt(player, now, "another-secret-0123456789abcdef-0123")},
      {"altered", altered},
      {"a game-service code", IssueGameServiceAuthCode(kAdvertSecret, player, now + 60)},
      {"issued 601 s ago", Receipt(player, now - 601)},
      {"issued 61 s ahead", Receipt(player, now + 61)},
  };
  // The table includes a game-service code signed with the advert secret itself: a matching secret
  // does not turn another kind of code into a receipt.
  for (const auto& c : refused) {
    auto result = service_->AddUserVirtualCurrency(ticket, {"GM", 500, GrantReason::RewardedAdvert, c.receipt});
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().code, ErrorCode::GrantRefused) << c.what;
  }
  EXPECT_EQ(Balance(ticket, "GM"), 1000);
  // Checked before the two accepted grants below, which would add rows.
  EXPECT_EQ(service_->storage().CountRows("grants"), 0);
  // At the edges of freshness it is still good.
  EXPECT_TRUE(service_->AddUserVirtualCurrency(ticket, {"GM", 500, GrantReason::RewardedAdvert,
                                                        Receipt(player, now - 600)}).ok());
  // With the table above this fixes both limits to the second: 600 s old passes and 601 does not,
  // 60 s ahead passes and 61 does not.
  EXPECT_TRUE(service_->AddUserVirtualCurrency(ticket, {"VM", 1, GrantReason::RewardedAdvert,
                                                        Receipt(player, now + 60)}).ok());
}

// Eight threads present one receipt with the same ticket. Looking the receipt up and marking it as
// paid must act as one step, or two threads could both find it unused.
TEST_P(GrantPolicyTest, ConcurrentGrantsOfOneAdvertReceiptPayOnce) {
  std::string player;
  std::string ticket = SignIn("device-1", &player);
  const std::string receipt = Receipt(player);
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (service_->AddUserVirtualCurrency(ticket, {"GM", 500, GrantReason::RewardedAdvert, receipt}).ok()) ++granted;
    });
  for (auto& t : threads) t.join();
  // The count covers what callers were told and the balance what was booked; a double payment
  // could show in just one of them.
  EXPECT_EQ(granted.load(), 1);
  EXPECT_EQ(Balance(ticket, "GM"), 1500);
}

TEST_P(GrantPolicyTest, PaidReceiptsAreForgottenOnceTooOldToBeAccepted) {
  std::string player;
  std::string ticket = SignIn("device-1", &player);
  ASSERT_TRUE(service_->AddUserVirtualCurrency(ticket, Advert("GM", 500, player)).ok());
  EXPECT_EQ(service_->storage().CountRows("advert_receipts"), 1);
  // A receipt may be dated up to 60 s ahead and is good until 600 s after its date, so one paid
  // now could be accepted for 660 s more. At 661 s its row is no longer needed to stop a replay.
  now_ += 600 + 60 + 1;
  ASSERT_TRUE(service_->AddUserVirtualCurrency(ticket, Advert("VM", 1, player)).ok());
  // The second grant stores its own receipt, so a count of 1 instead of 2 means that the first row
  // was removed.
  EXPECT_EQ(service_->storage().CountRows("advert_receipts"), 1);
}

TEST_P(GrantPolicyTest, WithoutAnAdvertSecretNoRewardedAdvertIsPaid) {
  std::string player;
  std::string ticket = SignIn("device-1", &player);
  ServiceSettings settings = TestSettings(&now_);
  settings.advertSecret.clear();
  // The first service is closed before another opens the same database with the changed settings.
  // The account and its ticket carry over.
  service_.reset();
  service_ = BackendService::Open(database_->settings(), settings, TestSeedPath(), log_);
  auto result = service_->AddUserVirtualCurrency(ticket, Advert("GM", 500, player));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, ErrorCode::GrantRefused);
  EXPECT_EQ(Balance(ticket, "GM"), 1000);
}

// The room grant has no receipt to use up, so the interval alone must let one of sixteen
// simultaneous requests through.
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
