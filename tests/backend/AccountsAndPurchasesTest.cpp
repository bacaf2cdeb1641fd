// Sign-in, combined information, purchases and consumption against real
// SQLite and PostgreSQL.
#include <thread>

#include "BackendFixture.h"

namespace backend_test {
namespace {

using AccountsTest = BackendTest;

// The flags are off unless set, so this builds the fullest request the tests here make; a
// default-constructed value asks for nothing.
CombinedInfoRequestParams Everything() {
  CombinedInfoRequestParams p;
  p.GetUserVirtualCurrency = p.GetUserInventory = p.GetTitleData = p.GetUserAccountInfo = p.GetUserData = true;
  return p;
}

// The custom id picks the account, so both sign-ins must give one player id and leave one row. The
// ticket belongs to the sign-in, not to the account, and has to differ each time.
TEST_P(AccountsTest, FirstSignInCreatesTheAccountAndTheSecondFindsIt) {
  auto first = service_->LoginWithCustomId("sandbox", {"device-1", true});
  ASSERT_TRUE(first.ok()) << first.error().ReportText();
  EXPECT_TRUE(first->NewlyCreated);
  auto second = service_->LoginWithCustomId("sandbox", {"device-1", true});
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->NewlyCreated);
  EXPECT_EQ(first->PlayerId, second->PlayerId);
  EXPECT_NE(first->SessionTicket, second->SessionTicket);
  EXPECT_EQ(service_->storage().CountRows("accounts"), 1);

  auto other = service_->LoginWithCustomId("sandbox", {"device-2", true});
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->PlayerId, first->PlayerId);
}

TEST_P(AccountsTest, SignInWithoutCreateOrForAnotherTitleIsRefused) {
  // The second field is the create flag; with false, an unknown id is an error instead of a new
  // account.
  auto missing = service_->LoginWithCustomId("sandbox", {"never-seen", false});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ErrorCode::AccountNotFound);
  auto wrongTitle = service_->LoginWithCustomId("other-title", {"device-1", true});
  ASSERT_FALSE(wrongTitle.ok());
  EXPECT_EQ(wrongTitle.error().code, ErrorCode::TitleNotFound);
  // The second attempt did ask for creation, so zero rows also shows that a wrong title is refused
  // before any account is written.
  EXPECT_EQ(service_->storage().CountRows("accounts"), 0);
}

TEST_P(AccountsTest, CombinedInformationHasStartingBalancesTitleDataAndAccount) {
  std::string playerId;
  std::string ticket = SignIn("device-1", &playerId);
  auto info = service_->GetPlayerCombinedInfo(ticket, {playerId, Everything()});
  ASSERT_TRUE(info.ok()) << info.error().ReportText();
  EXPECT_EQ(info->PlayerId, playerId);
  // The whole map is compared, so a missing currency, an extra one or a wrong amount each fails
  // the test.
  EXPECT_EQ(info->UserVirtualCurrency, (std::map<std::string, int32_t>{{"GM", 1000}, {"VM", 10}}));
  EXPECT_TRUE(info->UserInventory.empty());
  EXPECT_EQ(info->TitleData.at("Version"), "0.10.12");
  ASSERT_TRUE(info->AccountInfo.has_value());
  EXPECT_EQ(info->AccountInfo->CustomId, "device-1");
  // Exact equality works because the service reads its clock from now_, which stands still unless
  // a test moves it.
  EXPECT_EQ(info->AccountInfo->Created, now_.load());

  // Parts not asked for are not sent.
  auto bare = service_->GetPlayerCombinedInfo(ticket, {"", CombinedInfoRequestParams{}});
  ASSERT_TRUE(bare.ok());
  EXPECT_TRUE(bare->UserVirtualCurrency.empty());
  EXPECT_TRUE(bare->TitleData.empty());
  EXPECT_FALSE(bare->AccountInfo.has_value());
}

TEST_P(AccountsTest, ASessionReadsAndChangesOnlyItsOwnAccount) {
  std::string alicePlayer, bobPlayer;
  std::string alice = SignIn("alice", &alicePlayer);
  std::string bob = SignIn("bob", &bobPlayer);
  auto peek = service_->GetPlayerCombinedInfo(alice, {bobPlayer, Everything()});
  ASSERT_FALSE(peek.ok());
  EXPECT_EQ(peek.error().code, ErrorCode::AccessDenied);

  ASSERT_TRUE(service_->PurchaseItem(alice, {"Medkit", 100, "GM", "iStore", ""}).ok());
  // 1000 - 100 = 900 for the buyer, while the other player's 1000 stays untouched.
  EXPECT_EQ(Balance(alice, "GM"), 900);
  EXPECT_EQ(Balance(bob, "GM"), 1000);
  EXPECT_TRUE(Inventory(bob).empty());

  // Bob cannot use Alice's item by its instance id.
  auto instance = Inventory(alice).at(0).ItemInstanceId;
  auto stolen = service_->ConsumeItem(bob, {instance, 1});
  ASSERT_FALSE(stolen.ok());
  // The answer is the same as for an instance that does not exist, not AccessDenied as for the
  // combined information above.
  EXPECT_EQ(stolen.error().code, ErrorCode::InstanceNotFound);
  EXPECT_EQ(Inventory(alice).at(0).RemainingUses, 1);
}

TEST_P(AccountsTest, RequestsWithoutAValidTicketAreRefused) {
  std::string ticket = SignIn("device-1");
  // The elements must all be std::string, or the type of the braced list could not be deduced. The
  // last one is a real ticket with one character added, so matching only the start of a ticket
  // would be caught.
  for (std::string bad : {std::string(), std::string("not-a-ticket"), ticket + "0"}) {
    auto result = service_->PurchaseItem(bad, {"Medkit", 100, "GM", "iStore", ""});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, ErrorCode::NotAuthenticated) << bad;
  }
  // Tickets expire.
  now_ += service_->settings().sessionLifetimeSeconds + 1;
  auto expired = service_->GetTitleData(ticket, {});
  ASSERT_FALSE(expired.ok());
  EXPECT_EQ(expired.error().code, ErrorCode::NotAuthenticated);
  // Counts rows for the whole test: none of the refused purchases in the loop may have been
  // recorded.
  EXPECT_EQ(service_->storage().CountRows("purchases"), 0);
}

// Pins down the exact expiry second. With a lifetime of 3600, for example, a ticket issued at
// second 0 works at 3599 and is refused at 3600, and using it in between does not extend it.
TEST_P(AccountsTest, AUsedAndCachedTicketStillExpires) {
  std::string ticket = SignIn("device-1");
  // The clock has not moved since SignIn, so this is the moment the session began. Later times are
  // set from it rather than added up step by step.
  int64_t signedInAt = now_.load();
  // Used once, the session is remembered; used again up to its last second.
  ASSERT_TRUE(service_->GetTitleData(ticket, {}).ok());
  now_ = signedInAt + service_->settings().sessionLifetimeSeconds - 1;
  ASSERT_TRUE(service_->PurchaseItem(ticket, {"Medkit", 100, "GM", "iStore", ""}).ok());
  // From its expiry on it is refused for every request, cached or not.
  now_ = signedInAt + service_->settings().sessionLifetimeSeconds;
  auto read = service_->GetTitleData(ticket, {});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code, ErrorCode::NotAuthenticated);
  auto bought = service_->PurchaseItem(ticket, {"Medkit", 100, "GM", "iStore", ""});
  ASSERT_FALSE(bought.ok());
  EXPECT_EQ(bought.error().code, ErrorCode::NotAuthenticated);
  // Only the purchase made in the last valid second left a row.
  EXPECT_EQ(service_->storage().CountRows("purchases"), 1);
}

TEST_P(AccountsTest, PurchaseDebitsThePriceAndGrantsTheItem) {
  std::string ticket = SignIn("device-1");
  // The store's own price (200) applies in the store, the catalogue's (250) without one.
  auto inStore = service_->PurchaseItem(ticket, {"Hat", 200, "GM", "pStore", ""});
  ASSERT_TRUE(inStore.ok()) << inStore.error().ReportText();
  ASSERT_EQ(inStore->Items.size(), 1u);
  // Refers into inStore, which lives to the end of the test, so the id can still be compared with
  // the inventory below.
  const ItemInstance& hat = inStore->Items[0];
  EXPECT_EQ(hat.ItemId, "Hat");
  EXPECT_EQ(hat.ItemClass, "Player");
  EXPECT_FALSE(hat.ItemInstanceId.empty());
  // No value means the item has no uses to count, which differs from a count of zero.
  EXPECT_FALSE(hat.RemainingUses.has_value());
  EXPECT_EQ(hat.UnitPrice, 200u);
  EXPECT_EQ(hat.UnitCurrency, "GM");

  // The two empty strings are the store and the catalogue; with no store named, the catalogue's
  // price of 3 VM applies.
  auto byCatalogue = service_->PurchaseItem(ticket, {"Cape", 3, "VM", "", ""});
  ASSERT_TRUE(byCatalogue.ok()) << byCatalogue.error().ReportText();
  // Each purchase debits only the currency it names: 1000 - 200 = 800 GM and 10 - 3 = 7 VM.
  EXPECT_EQ(Balance(ticket, "GM"), 800);
  EXPECT_EQ(Balance(ticket, "VM"), 7);
  auto inventory = Inventory(ticket);
  ASSERT_EQ(inventory.size(), 2u);
  // The inventory is expected in order of purchase, with the Hat before the Cape.
  EXPECT_EQ(inventory[0].ItemInstanceId, hat.ItemInstanceId);
  EXPECT_EQ(inventory[1].ItemId, "Cape");
  EXPECT_EQ(service_->storage().CountRows("purchases"), 2);
}

TEST_P(AccountsTest, RefusedPurchasesChangeNothing) {
  std::string ticket = SignIn("device-1");
  // This purchase sets up the table: it leaves 800 GM and makes the last case, a second Hat, a
  // duplicate. Without it that case would succeed.
  ASSERT_TRUE(service_->PurchaseItem(ticket, {"Hat", 200, "GM", "pStore", ""}).ok());
  struct Case {
    const char* what;
    PurchaseItemRequest request;
    ErrorCode expected;
  };
  // The requests run in order on one account and all must fail, so no case alters what the next
  // one meets. The Crown costs more than the 800 GM left, while the second Hat at 200 is
  // affordable and so can only fail on ownership.
  const Case cases[] = {
      {"more than the balance", {"Crown", 5000, "GM", "pStore", ""}, ErrorCode::InsufficientFunds},
      {"a price below the store's", {"Medkit", 99, "GM", "iStore", ""}, ErrorCode::WrongPrice},
      {"the catalogue's price in a store", {"Hat", 250, "GM", "pStore", ""}, ErrorCode::WrongPrice},
      {"a currency it is not sold for", {"Cape", 0, "GM", "pStore", ""}, ErrorCode::WrongPrice},
      {"an unknown item", {"Nothing", 1, "GM", "pStore", ""}, ErrorCode::ItemNotFound},
      {"an item another store sells", {"Medkit", 100, "GM", "pStore", ""}, ErrorCode::ItemNotFound},
      {"an unknown store", {"Medkit", 100, "GM", "noStore", ""}, ErrorCode::StoreNotFound},
      {"an unknown currency", {"Medkit", 100, "XX", "iStore", ""}, ErrorCode::UnknownCurrency},
      {"an unknown catalogue", {"Medkit", 100, "GM", "iStore", "Old"}, ErrorCode::CatalogNotFound},
      {"a second non-stackable item", {"Hat", 200, "GM", "pStore", ""}, ErrorCode::ItemAlreadyOwned},
  };
  for (const auto& c : cases) {
    auto result = service_->PurchaseItem(ticket, c.request);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().code, c.expected) << c.what << ": " << result.error().ReportText();
    EXPECT_FALSE(result.error().message.empty()) << c.what;
  }
  // These are the values right after the Hat was bought: 1000 - 200 = 800 GM, 10 VM, one item and
  // one purchase row.
  EXPECT_EQ(Balance(ticket, "GM"), 800);
  EXPECT_EQ(Balance(ticket, "VM"), 10);
  EXPECT_EQ(Inventory(ticket).size(), 1u);
  EXPECT_EQ(service_->storage().CountRows("purchases"), 1);
}

TEST_P(AccountsTest, AStackableItemBoughtTwiceIsOneItemWithTwoUses) {
  std::string ticket = SignIn("device-1");
  auto first = service_->PurchaseItem(ticket, {"Medkit", 100, "GM", "iStore", ""});
  auto second = service_->PurchaseItem(ticket, {"Medkit", 100, "GM", "iStore", ""});
  ASSERT_TRUE(first.ok() && second.ok());
  // The second purchase adds a use to the existing instance instead of creating another one.
  EXPECT_EQ(first->Items.at(0).ItemInstanceId, second->Items.at(0).ItemInstanceId);
  // The answer reports the whole stack after the purchase, not just the use that was added.
  EXPECT_EQ(second->Items.at(0).RemainingUses, 2);
  auto inventory = Inventory(ticket);
  ASSERT_EQ(inventory.size(), 1u);
  EXPECT_EQ(inventory[0].RemainingUses, 2);
  EXPECT_EQ(Balance(ticket, "GM"), 800);
}

TEST_P(AccountsTest, ConsumingUsesUpAStackAndRemovesItAtZero) {
  std::string ticket = SignIn("device-1");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(service_->PurchaseItem(ticket, {"Medkit", 100, "GM", "iStore", ""}).ok());
  std::string id = Inventory(ticket).at(0).ItemInstanceId;

  // Asking for 4 of 3 uses is refused as a whole; the stack is not drained as far as it would go.
  auto tooMany = service_->ConsumeItem(ticket, {id, 4});
  ASSERT_FALSE(tooMany.ok());
  EXPECT_EQ(tooMany.error().code, ErrorCode::InsufficientUses);
  EXPECT_EQ(Inventory(ticket).at(0).RemainingUses, 3);

  auto one = service_->ConsumeItem(ticket, {id, 1});
  ASSERT_TRUE(one.ok()) << one.error().ReportText();
  EXPECT_EQ(one->ItemInstanceId, id);
  EXPECT_EQ(one->RemainingUses, 2);
  auto rest = service_->ConsumeItem(ticket, {id, 2});
  ASSERT_TRUE(rest.ok());
  // The answer still reports 0 for the stack, although the item has already left the inventory: 3
  // - 1 - 2 = 0.
  EXPECT_EQ(rest->RemainingUses, 0);
  EXPECT_TRUE(Inventory(ticket).empty());

  auto gone = service_->ConsumeItem(ticket, {id, 1});
  ASSERT_FALSE(gone.ok());
  // The instance no longer exists, so the error is InstanceNotFound and not InsufficientUses.
  EXPECT_EQ(gone.error().code, ErrorCode::InstanceNotFound);

  // Buying again after the stack was used up starts a new stack.
  auto again = service_->PurchaseItem(ticket, {"Medkit", 100, "GM", "iStore", ""});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->Items.at(0).RemainingUses, 1);
}

TEST_P(AccountsTest, ItemsWithoutUsesCannotBeConsumed) {
  std::string ticket = SignIn("device-1");
  auto hat = service_->PurchaseItem(ticket, {"Hat", 200, "GM", "pStore", ""});
  ASSERT_TRUE(hat.ok());
  auto result = service_->ConsumeItem(ticket, {hat->Items.at(0).ItemInstanceId, 1});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, ErrorCode::NotConsumable);
  EXPECT_EQ(Inventory(ticket).size(), 1u);
}

// Runs `work(i)` on `count` threads released together.
template <class Work>
void RunTogether(int count, Work work) {
  // Threads spin on this flag until every one has been created. Without it the first could finish
  // before the last had started, and the calls would hardly overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      // The index is captured by value because the loop variable changes while threads start; the
      // rest is captured by reference.
      work(i);
    });
  go = true;
  // Joining before returning keeps the flag and the work alive for as long as threads use them,
  // and makes the callers' counters final when they are checked.
  for (auto& t : threads) t.join();
}

TEST_P(AccountsTest, FiftyConcurrentPurchasesAgainstABalanceForTenGiveExactlyTen) {
  std::string ticket = SignIn("device-1");  // 1000 GM, a Medkit costs 100
  // The threads only count outcomes, and the checks follow after the join. A separate count for
  // other errors keeps a database conflict, say, from passing as a lack of funds.
  std::atomic<int> bought{0}, poor{0}, other{0};
  RunTogether(50, [&](int) {
    auto result = service_->PurchaseItem(ticket, {"Medkit", 100, "GM", "iStore", ""});
    if (result.ok()) ++bought;
    else if (result.error().code == ErrorCode::InsufficientFunds) ++poor;
    else ++other;
  });
  // 1000 / 100 = 10 purchases fit the balance, so 50 - 10 = 40 must be refused. Balance, stack and
  // purchase rows must all agree with that ten.
  EXPECT_EQ(bought.load(), 10);
  EXPECT_EQ(poor.load(), 40);
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(Balance(ticket, "GM"), 0);
  auto inventory = Inventory(ticket);
  ASSERT_EQ(inventory.size(), 1u);
  EXPECT_EQ(inventory[0].RemainingUses, 10);
  EXPECT_EQ(service_->storage().CountRows("purchases"), 10);
}

TEST_P(AccountsTest, ConcurrentPurchasesOfOneNonStackableItemGrantAndDebitOnce) {
  std::string ticket = SignIn("device-1");
  std::atomic<int> bought{0}, owned{0};
  // The balance would pay for five Hats at 200, so a shortage of money cannot hide a double grant;
  // only the ownership check can stop the other 19.
  RunTogether(20, [&](int) {
    auto result = service_->PurchaseItem(ticket, {"Hat", 200, "GM", "pStore", ""});
    if (result.ok()) ++bought;
    else if (result.error().code == ErrorCode::ItemAlreadyOwned) ++owned;
  });
  EXPECT_EQ(bought.load(), 1);
  EXPECT_EQ(owned.load(), 19);
  EXPECT_EQ(Balance(ticket, "GM"), 800);
  EXPECT_EQ(Inventory(ticket).size(), 1u);
}

TEST_P(AccountsTest, ConcurrentConsumptionNeverGoesBelowZero) {
  std::string ticket = SignIn("device-1");
  // Builds one stack of 5 uses, which costs 500 of the 1000 GM.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(service_->PurchaseItem(ticket, {"Medkit", 100, "GM", "iStore", ""}).ok());
  std::string id = Inventory(ticket).at(0).ItemInstanceId;
  std::atomic<int> used{0};
  RunTogether(20, [&](int) {
    if (service_->ConsumeItem(ticket, {id, 1}).ok()) ++used;
  });
  // Exactly as many calls succeed as there were uses. More would mean two threads spent the same
  // use, fewer that a use was refused while some were left.
  EXPECT_EQ(used.load(), 5);
  EXPECT_TRUE(Inventory(ticket).empty());
}

}  // namespace
BACKEND_TEST_ON_BOTH_DATABASES(AccountsTest);
}  // namespace backend_test
