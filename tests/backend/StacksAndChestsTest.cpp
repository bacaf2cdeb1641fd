// Stack counts per purchase and the free chest, against real SQLite and
// PostgreSQL. The test seed's "Potion" adds 3 uses per purchase; its chest
// "DailyChest" holds two Potions' worth, a "Hat" and 2 VM.
#include <thread>

#include "BackendFixture.h"
#include "platform/backend/Protocol.h"

namespace backend_test {
namespace {

using StacksTest = BackendTest;

// The free-chest request exactly as the game writes it.
PurchaseItemRequest FreeChest(const std::string& id = "DailyChest") { return {id, 0, "GD", "", ""}; }

// Returns the first item with this id, or null if there is none. The pointer leads into the list
// that was passed in, so it must not be kept longer than that list; most uses below read it within
// the same statement.
const ItemInstance* Find(const std::vector<ItemInstance>& items, const std::string& id) {
  for (const auto& item : items)
    if (item.ItemId == id) return &item;
  return nullptr;
}

TEST_P(StacksTest, APurchaseAddsTheItemsUsesPerPurchaseToItsOneStack) {
  std::string ticket = SignIn("device-1");
  auto first = service_->PurchaseItem(ticket, {"Potion", 50, "GM", "iStore", ""});
  ASSERT_TRUE(first.ok()) << first.error().ReportText();
  EXPECT_EQ(first->Items.at(0).RemainingUses, 3);
  auto second = service_->PurchaseItem(ticket, {"Potion", 50, "GM", "iStore", ""});
  ASSERT_TRUE(second.ok());
  // The answer is the one stack as the backend now holds it: a client that
  // replaces its copy by instance id mirrors it exactly.
  ASSERT_EQ(second->Items.size(), 1u);
  // The same instance id with 3 + 3 = 6 uses shows that the second purchase grew the existing
  // stack and did not open another.
  EXPECT_EQ(second->Items[0].ItemInstanceId, first->Items[0].ItemInstanceId);
  EXPECT_EQ(second->Items[0].RemainingUses, 6);
  auto inventory = Inventory(ticket);
  ASSERT_EQ(inventory.size(), 1u);
  EXPECT_EQ(inventory[0].ItemInstanceId, second->Items[0].ItemInstanceId);
  EXPECT_EQ(inventory[0].RemainingUses, 6);
  // Two purchases at 50 each from a starting 1000. The price is per purchase, not per use.
  EXPECT_EQ(Balance(ticket, "GM"), 900);

  // Uses go one by one whatever a purchase added.
  ASSERT_TRUE(service_->ConsumeItem(ticket, {inventory[0].ItemInstanceId, 1}).ok());
  EXPECT_EQ(Inventory(ticket).at(0).RemainingUses, 5);
}

// Reads the raw JSON because the absence of a field matters here: the Hat, which has no use count,
// must leave UsesPerPurchase out and not send 0 or 1.
TEST_P(StacksTest, TheCatalogueSaysHowManyUsesAPurchaseAdds) {
  std::string ticket = SignIn("device-1");
  ServiceAnswer answer = service_->Handle(routes::GetCatalogItems, "{}", ticket);
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto catalog = protocol::Json::parse(answer.body)["Data"]["Catalog"];
  std::map<std::string, protocol::Json> byId;
  for (const auto& item : catalog) byId[item["ItemId"]] = item;
  EXPECT_EQ(byId.at("Potion")["UsesPerPurchase"], 3);
  EXPECT_EQ(byId.at("Medkit")["UsesPerPurchase"], 1);
  EXPECT_FALSE(byId.at("Hat").contains("UsesPerPurchase"));
}

// The count has to fit a signed 32-bit number, whose largest value is 2147483647. From 2147483646
// another Potion would lead to 2147483649, so the whole purchase is refused; it is neither wrapped
// nor cut down to the one use that would still fit.
TEST_P(StacksTest, AStackNeverPassesTheLargestCount) {
  std::string playerId;
  std::string ticket = SignIn("device-1", &playerId);
  ASSERT_TRUE(service_->PurchaseItem(ticket, {"Potion", 50, "GM", "iStore", ""}).ok());
  // Writes the count straight into the database, since purchases of 3 would take far too long to
  // get there. The update touches all of the player's rows, which is fine while the Potion stack
  // is the only one.
  service_->storage().database().Transaction([&](SqlSession& sql) {
    sql.Execute("UPDATE inventory SET remaining_uses = 2147483646 WHERE player_id = $1", {playerId});
  });
  auto more = service_->PurchaseItem(ticket, {"Potion", 50, "GM", "iStore", ""});
  ASSERT_FALSE(more.ok());
  EXPECT_EQ(more.error().code, ErrorCode::ItemAlreadyOwned) << more.error().ReportText();
  // Only the first Potion was paid for: 1000 - 50 = 950. The refused one must not cost anything.
  EXPECT_EQ(Balance(ticket, "GM"), 950);
  EXPECT_EQ(Inventory(ticket).at(0).RemainingUses, 2147483646);
}

using FreeChestTest = BackendTest;

TEST_P(FreeChestTest, TheChestGrantsItsContentsOncePerPeriod) {
  std::string ticket = SignIn("device-1");
  // Sent as raw text with no StoreId field, so this also shows that a chest request may leave the
  // store out.
  ServiceAnswer answer = service_->Handle(
      routes::PurchaseItem, R"({"ItemId":"DailyChest","Price":0,"VirtualCurrency":"GD"})", ticket);
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto data = protocol::Json::parse(answer.body)["Data"];
  PurchaseItemResult opened;
  protocol::Read(data, opened);
  // Two Potions' worth on one stack, the hat, and the currency.
  ASSERT_EQ(opened.Items.size(), 2u);
  // Two Potions' worth at 3 uses each, merged into one entry of 6.
  EXPECT_EQ(Find(opened.Items, "Potion")->RemainingUses, 6);
  // No value at all is what marks an item without uses; a count of 0 would be something else.
  EXPECT_FALSE(Find(opened.Items, "Hat")->RemainingUses.has_value());
  EXPECT_EQ(opened.GrantedVirtualCurrency, (std::map<std::string, int32_t>{{"VM", 2}}));
  // 10 VM to start with plus the chest's 2. Game money stays at 1000, as the chest costs nothing.
  EXPECT_EQ(Balance(ticket, "VM"), 12);
  EXPECT_EQ(Balance(ticket, "GM"), 1000);
  auto inventory = Inventory(ticket);
  ASSERT_EQ(inventory.size(), 2u);
  for (const auto& granted : opened.Items) {
    const ItemInstance* held = Find(inventory, granted.ItemId);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->ItemInstanceId, granted.ItemInstanceId);
    EXPECT_EQ(held->RemainingUses, granted.RemainingUses);
  }

  // Not again within the period, however it is asked.
  const int64_t openedAt = now_.load();
  // Covers the same second, an hour later and the last second of the period. One second after that
  // the chest opens again, so the period's end is exclusive. The first two values are written as
  // int64_t because a braced list in a for loop needs one common type.
  for (int64_t later : {int64_t{0}, int64_t{3600}, service_->settings().freeChestPeriodSeconds - 1}) {
    now_ = openedAt + later;
    auto again = service_->PurchaseItem(ticket, FreeChest());
    ASSERT_FALSE(again.ok()) << later;
    EXPECT_EQ(again.error().code, ErrorCode::GrantRefused) << again.error().ReportText();
  }
  EXPECT_EQ(Balance(ticket, "VM"), 12);
  EXPECT_EQ(Find(Inventory(ticket), "Potion")->RemainingUses, 6);

  // A period later it opens again (the session has ended by then); the hat,
  // owned already, is left out.
  now_ = openedAt + service_->settings().freeChestPeriodSeconds;
  // The same device gives the same account, so its earlier stack of 6 is still there and grows to
  // 12 below.
  ticket = SignIn("device-1");
  auto next = service_->PurchaseItem(ticket, FreeChest());
  ASSERT_TRUE(next.ok()) << next.error().ReportText();
  // The answer lists what was granted this time, not the chest's full contents. The Hat already
  // owned doesn't make the opening fail.
  ASSERT_EQ(next->Items.size(), 1u);
  EXPECT_EQ(next->Items[0].ItemId, "Potion");
  EXPECT_EQ(next->Items[0].RemainingUses, 12);
  EXPECT_EQ(Balance(ticket, "VM"), 14);
  EXPECT_EQ(Inventory(ticket).size(), 2u);

  // The period is each account's own.
  std::string other = SignIn("device-2");
  // Opened at the very moment the first account used up its own period.
  EXPECT_TRUE(service_->PurchaseItem(other, FreeChest()).ok());
}

// Each row departs from the good free-chest request, and the error text is checked as well as the
// code, because rows with the same code are refused for different reasons: WrongPrice covers both
// a price of 1 and a chest asked for in GM.
TEST_P(FreeChestTest, OtherRequestsInTheChestsCurrencyAreRefusedAndChangeNothing) {
  std::string ticket = SignIn("device-1");
  struct Case {
    const char* what;
    PurchaseItemRequest request;
    ErrorCode expected;
    const char* says;
  };
  const Case cases[] = {
      {"a price", {"DailyChest", 1, "GD", "", ""}, ErrorCode::WrongPrice, "price 0"},
      {"a store", {"DailyChest", 0, "GD", "iStore", ""}, ErrorCode::InvalidRequest, "no store"},
      {"an item that is no chest", {"Medkit", 0, "GD", "", ""}, ErrorCode::ItemNotFound, "not a free chest"},
      {"an unknown item", {"Nothing", 0, "GD", "", ""}, ErrorCode::ItemNotFound, "not a free chest"},
      {"an unknown catalogue", {"DailyChest", 0, "GD", "", "Old"}, ErrorCode::CatalogNotFound, "Old"},
      {"the chest for game money", {"DailyChest", 0, "GM", "", ""}, ErrorCode::WrongPrice, "not sold for GM"},
  };
  for (const auto& c : cases) {
    auto result = service_->PurchaseItem(ticket, c.request);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().code, c.expected) << c.what << ": " << result.error().ReportText();
    EXPECT_NE(result.error().message.find(c.says), std::string::npos) << c.what << ": " << result.error().message;
  }
  EXPECT_TRUE(Inventory(ticket).empty());
  // Still the starting 10 VM. Together with the empty inventory and no purchase rows, this shows
  // that the refusals left no trace.
  EXPECT_EQ(Balance(ticket, "VM"), 10);
  EXPECT_EQ(service_->storage().CountRows("purchases"), 0);
  // None of them counted as the period's chest.
  EXPECT_TRUE(service_->PurchaseItem(ticket, FreeChest()).ok());
}

// The check for an earlier opening and the grant have to act as one step. If two requests could
// both pass the check before either was recorded, more than one would open the chest.
TEST_P(FreeChestTest, TwentyRequestsAtOnceOpenTheChestOnce) {
  std::string ticket = SignIn("device-1");
  // Threads wait on this flag so that their requests overlap; without it the first might finish
  // before the last had started.
  std::atomic<bool> go{false};
  // An error other than GrantRefused adds to neither counter, so 1 and 19 together account for all
  // twenty requests.
  std::atomic<int> opened{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i)
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      auto result = service_->PurchaseItem(ticket, FreeChest());
      if (result.ok()) ++opened;
      else if (result.error().code == ErrorCode::GrantRefused) ++refused;
    });
  go = true;
  // The threads use the ticket, the flag and the counters by reference, so they must all have
  // ended before the results are read and those variables go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(opened.load(), 1);
  EXPECT_EQ(refused.load(), 19);
  // Checks the stored result as well as the answers: 10 + 2 VM and 6 uses are what a single
  // opening gives.
  EXPECT_EQ(Balance(ticket, "VM"), 12);
  EXPECT_EQ(Find(Inventory(ticket), "Potion")->RemainingUses, 6);
}

}  // namespace
// Both names stand for the same fixture class, but the tests are registered under the name written
// in TEST_P, so each needs its own line.
BACKEND_TEST_ON_BOTH_DATABASES(StacksTest);
BACKEND_TEST_ON_BOTH_DATABASES(FreeChestTest);
}  // namespace backend_test
