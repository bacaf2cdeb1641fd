// Purchases, the basic chest and game-service linking through the
// ServiceManager, against the in-process backend.
#include "AccountFixture.h"
#include "backend/ServiceManager.h"
#include "platform/backend/GameService.h"

namespace accounttest {
namespace {

using Backend::ServiceManager;

// Signs an account in on the in-process backend, then sends purchases, chest requests and
// game-service logins through the engine's ServiceManager. Answers are awaited by running frames
// until a captured variable or a log line changes, and the checks come after that. Most checks
// compare two copies of the account: the local mirror read through AccountInfo and the backend's
// own record from BackendView. The stack test mirrors purchased items in its own callback, whereas
// the chest test merely stores what it is given and expects the mirror to be filled already.
class ServiceManagerTest : public AccountTest {
 protected:
  // Call this first in a test: it makes the account and waits for the catalogue. The check is an
  // EXPECT because ASSERT macros need a void function, so a timeout is recorded but the test
  // carries on.
  ServiceManager& SignedIn() {
    MakeAccount();
    EXPECT_TRUE(FramesUntil([&] { return CatalogueLoaded(); }));
    return *ServiceManager::Instance(engine());
  }
};

TEST_F(ServiceManagerTest, APurchaseChangesTheBalanceOnlyWhenTheBackendAccepts) {
  ServiceManager& services = SignedIn();
  std::vector<ItemInstance> granted;
  int errors = 0;
  services.MakePurchase("Soldier", 1500, "GM", "pStore", [&](const auto& items) { granted = items; },
                        [&] { ++errors; });
  // Sending the request must not touch the mirrored balance, so it still reads 1000 before any
  // frame has run.
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), 1000);
  // Not enough money for a second one.
  services.MakePurchase("Scientist", 2000, "GM", "pStore", nullptr, [&] { ++errors; });
  ASSERT_TRUE(FramesUntil([&] { return !granted.empty() || errors > 0; }));
  // The wait above ends at the first answer; these frames give the second one time to arrive
  // before the errors are counted.
  Frames(3);
  // The first was refused (1000 < 1500), and so was the second.
  EXPECT_EQ(errors, 2);
  EXPECT_TRUE(granted.empty());
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), 1000);

  services.MakePurchase("Builder", 500, "GM", "pStore", [&](const auto& items) { granted = items; }, nullptr);
  ASSERT_TRUE(FramesUntil([&] { return !granted.empty(); }));
  EXPECT_EQ(granted[0].ItemId, "Builder");
  // 1000 - 500 leaves 500 in the mirror, and the backend's own record must agree.
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), 500);
  EXPECT_EQ(BackendView().UserVirtualCurrency.at("GM"), 500);
  EXPECT_TRUE(log_->Contains("SuccesfullBuy"));
}

TEST_F(ServiceManagerTest, AStackMirroredFromThePurchaseAnswersIsWhatTheBackendHolds) {
  ServiceManager& services = SignedIn();
  int answers = 0;
  // Both requests go out before a frame runs, so the second is sent without knowing the first
  // one's answer.
  for (int i = 0; i < 2; ++i)
    services.MakePurchase("Medkit", 200, "GM", "iStore",
                          [&](const auto& items) {
                            // The callback mirrors the items; the balance checked at the end is
                            // not its work.
                            AccountInfo::MirrorGrantedItems(engine(), items);
                            ++answers;
                          },
                          nullptr);
  ASSERT_TRUE(FramesUntil([&] { return answers == 2; }));
  const ItemInstance* mine = AccountInfo::GetInventoryItemByID(engine(), "Medkit");
  ASSERT_NE(mine, nullptr);
  auto backend = BackendView();
  ASSERT_EQ(backend.UserInventory.size(), 1u);
  // One entry after two answers shows that the second was merged into the existing stack instead
  // of being appended.
  EXPECT_EQ(AccountInfo::Info(engine())->UserInventory.size(), 1u);
  EXPECT_EQ(mine->ItemInstanceId, backend.UserInventory[0].ItemInstanceId);
  EXPECT_EQ(mine->RemainingUses, backend.UserInventory[0].RemainingUses);
  // Two purchases' worth of the catalogue's uses per purchase.
  EXPECT_EQ(mine->RemainingUses, 2 * BackendDatabase::GetItemByID(engine(), "Medkit")->UsesPerPurchase);
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), backend.UserVirtualCurrency.at("GM"));
}

TEST_F(ServiceManagerTest, TheLocalGameServiceLinksWithTheSharedSecretOnly) {
  struct Case {
    const char* secret;
    bool linked;
  } cases[] = {{backend_test::kGameServiceSecret, true}, {"another-secret-0123456789", false}};
  ServiceManager& services = SignedIn();
  for (const Case& c : cases) {
    // Without this, the line logged by the previous case would satisfy the wait below at once.
    log_->Clear();
    services.UseGameService(platform::backend::MakeLocalGameService(
        engine().mainThread(), {c.secret, "gs-player-1", 300, [this] { return now_.load(); }}));
    services.LoginToGameService();
    ASSERT_TRUE(FramesUntil([&] {
      return log_->Contains("the game-service account is linked") || log_->Contains("linking refused");
    })) << c.secret;
    // The wait accepts either outcome, so this is where the expected one is told apart.
    EXPECT_EQ(log_->Contains("the game-service account is linked"), c.linked) << c.secret;
    // The code never reaches the log.
    for (const auto& line : log_->Lines()) EXPECT_EQ(line.text.find("gs1."), std::string::npos) << line.text;
  }
  // A game service without a user signs nobody in.
  log_->Clear();
  services.UseGameService(platform::backend::MakeLocalGameService(engine().mainThread(), {"", "", 300, nullptr}));
  services.LoginToGameService();
  ASSERT_TRUE(FramesUntil([&] { return log_->Contains("the game service refused the sign-in"); }));
}

TEST_F(ServiceManagerTest, TheFreeChestFillsTheMirrorAsTheBackendHoldsItOncePerDay) {
  ServiceManager& services = SignedIn();
  // A medkit owned before: the chest's medkits join its stack.
  Buy("Medkit", 200, "iStore");
  // (Buy mirrors the items only, so the balances are compared by their change.)
  const int32_t gm = AccountInfo::GetVirtualCurrency(engine(), "GM");
  const int32_t backendGm = BackendView().UserVirtualCurrency.at("GM");
  std::vector<ItemInstance> granted;
  int errors = 0;
  services.GiveBasicChest([&](const auto& items) { granted = items; }, [&] { ++errors; });
  ASSERT_TRUE(FramesUntil([&] { return !granted.empty(); }));
  EXPECT_TRUE(log_->Contains("SuccesFullBuy"));

  // The mirror is what the backend holds, instance by instance, and the balances too.
  PlayerCombinedInfo backend = BackendView();
  // A reference to the live inventory, so later reads through it see changes made by the second
  // chest request.
  const auto& mirror = AccountInfo::Info(engine())->UserInventory;
  // The loop walks the backend's items alone and would miss an extra local one; equal sizes rule
  // that out.
  ASSERT_EQ(mirror.size(), backend.UserInventory.size());
  for (const ItemInstance& held : backend.UserInventory) {
    const ItemInstance* mine = AccountInfo::GetInventoryItemByID(engine(), held.ItemId);
    ASSERT_NE(mine, nullptr) << held.ItemId;
    EXPECT_EQ(mine->ItemInstanceId, held.ItemInstanceId);
    EXPECT_EQ(mine->RemainingUses, held.RemainingUses) << held.ItemId;
  }
  // The chest's amount is taken from the backend's change, so the test needs no fixed figure for
  // it.
  const int32_t chestGm = backend.UserVirtualCurrency.at("GM") - backendGm;
  EXPECT_GT(chestGm, 0);
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), gm + chestGm);
  // The offline file follows.
  EXPECT_EQ(OfflineFile().size(), mirror.size());

  // Not twice in a day: refused, logged, nothing local changes.
  const auto before = mirror;
  services.GiveBasicChest(nullptr, [&] { ++errors; });
  ASSERT_TRUE(FramesUntil([&] { return errors == 1; }));
  EXPECT_TRUE(log_->Contains("once every 86400 s"));
  EXPECT_EQ(AccountInfo::Info(engine())->UserInventory.size(), before.size());
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), gm + chestGm);
}

}  // namespace
}  // namespace accounttest
