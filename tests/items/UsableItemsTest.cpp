// Usable items in an offline game with an account on the in-process backend:
// an item acts on the local player only after the backend confirmed the use,
// never when nothing is left, and not at all when it could do nothing.
#include <atomic>

#include "backend/AccountInfo.h"
#include "backend/BackendDatabase.h"
#include "items/UsableItems.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/BackendService.h"
#include "player/BaseFirstPersonController.h"
#include "player/PlayerHealth.h"
#include "player/PlayerManager.h"
#include "session/SessionFixture.h"

namespace sessiontest {
namespace {

using namespace platform::backend;

// Joins one client to a backend service in the same process and starts an offline game, so that a
// test can buy items, press their buttons and read the effect on the local player's health or
// controller. Tests call Own first and Button second, because a button for an item that is not
// owned is refused once the inventory is known. Answers are awaited with RunUntil, which leaves
// room for checks between a press and its confirmation.
class UsableItemsTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    DatabaseSettings database;
    database.sqlitePath = (root_ / "backend.db").string();
    std::filesystem::create_directories(root_);
    ServiceSettings settings;
    settings.tokenSecret = "test-secret-0123456789abcdef-0123456789";
    // Service time is read from now_, so it stands still at that value unless a test changes it.
    settings.clock = [this] { return now_.load(); };
    service_ = BackendService::Open(database, settings, std::string(SANDBOX_ASSETS_DIR) + "/backend/seed.json",
                                    backendLog_);
    solo_ = &AddClient("solo");
    auto& account = solo_->engine->CreateGameObject("Account").AddComponent<Backend::AccountInfo>();
    account.UseClient(std::make_unique<BackendClient>(solo_->engine->mainThread(), MakeInProcessTransport(*service_)));
    // The account must be signed in before the game starts, as Own reaches the backend through it
    // and the buttons read its inventory.
    ASSERT_TRUE(RunUntil([&] { return Backend::AccountInfo::Info(*solo_->engine) != nullptr; }));
    solo_->net().SetOfflineMode(true);
    StartGame(*solo_);
    Frames(2);
    player_ = solo_->engine->FindObjectOfType<PlayerManager>();
    ASSERT_NE(player_, nullptr);
    health_ = player_->gameObject().GetComponent<PlayerHealth>();
    ASSERT_NE(health_, nullptr);
  }
  // The service goes last because the clients' transports were built on a reference to it.
  void TearDown() override {
    solo_ = nullptr;
    SessionTest::TearDown();
    service_.reset();
  }

  Engine& engine() { return *solo_->engine; }
  // Buys `item` until its stack holds at least `uses`, uses up what is over
  // on the backend, and mirrors the stack, as the store does.
  void Own(const std::string& item, int uses) {
    auto* client = Backend::AccountInfo::Instance(engine())->client();
    ItemInstance stack;
    // The stack starts without a count, which reads as 0, so any positive number of uses leads to
    // at least one purchase. The loop relies on each answer carrying the stack's total and not
    // only the newly bought part.
    while (stack.RemainingUses.value_or(0) < uses) {
      std::vector<ItemInstance> bought;
      // The callback writes into a local variable, which stays alive because the wait below does
      // not leave this pass before the answer. A refused purchase reports its error and then fails
      // that wait, which ends Own but not the calling test.
      client->PurchaseItem(
          {item, Price(item), Currency(item), "iStore", ""},
          [&](const PurchaseItemResult& r) { bought = r.Items; }, [](const Error& e) { ADD_FAILURE() << e.ReportText(); });
      ASSERT_TRUE(RunUntil([&] { return !bought.empty(); }));
      stack = bought[0];
    }
    // If a purchase brings 5 uses and 2 are wanted, 3 are consumed here and the backend's answer
    // of 2 becomes the mirrored count.
    if (*stack.RemainingUses > uses) {
      std::optional<int32_t> left;
      client->ConsumeItem({stack.ItemInstanceId, *stack.RemainingUses - uses},
                          [&](const ConsumeItemResult& r) { left = r.RemainingUses; },
                          [](const Error& e) { ADD_FAILURE() << e.ReportText(); });
      ASSERT_TRUE(RunUntil([&] { return left.has_value(); }));
      stack.RemainingUses = *left;
    }
    Backend::AccountInfo::MirrorGrantedItems(engine(), {stack});
  }
  // Items not named here cost 5, which covers Immortality, the one item paid in VM.
  static int32_t Price(const std::string& item) { return item == "Medkit" ? 200 : item == "Shield" ? 300 : item == "Jetpack" ? 800 : 5; }
  static std::string Currency(const std::string& item) { return item == "Immortality" ? "VM" : "GM"; }

  // Returns null when Init refuses the item. The item pointer is set in either case, and the
  // object stays in the scene.
  template <class Item>
  UsableItemButton* Button(const std::string& id, Item*& item) {
    auto& object = engine().CreateGameObject(id);
    item = &object.AddComponent<Item>();
    item->itemName = id;
    auto& button = object.AddComponent<UsableItemButton>();
    return button.Init(id, item, "", nullptr) ? &button : nullptr;
  }

  std::atomic<int64_t> now_{1'700'000'000};
  platform::core::Logger backendLog_{"backend", false};
  std::unique_ptr<BackendService> service_;
  Client* solo_ = nullptr;
  PlayerManager* player_ = nullptr;
  PlayerHealth* health_ = nullptr;
};

TEST_F(UsableItemsTest, AMedkitHealsOnlyAfterTheBackendConfirmedAndNotAtFullHealthOrZero) {
  MedkitItem* medkit = nullptr;
  // Not owned: no button.
  EXPECT_EQ(Button("Medkit", medkit), nullptr);

  Own("Medkit", 2);
  UsableItemButton* button = Button("Medkit", medkit);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetQuantity(), 2);

  // At full health nothing is asked.
  button->OnClick();
  EXPECT_FALSE(button->pending());

  health_->CurrentHealth = 30;
  button->OnClick();
  // No frames are run between the press and these checks, so they see the state before the answer
  // is handled.
  EXPECT_TRUE(button->pending());
  button->OnClick();  // a second press while pending does nothing
  EXPECT_EQ(health_->CurrentHealth, 30);  // not before the answer
  ASSERT_TRUE(RunUntil([&] { return !button->pending(); }));
  EXPECT_GT(health_->CurrentHealth, 30);
  // Going from 2 to 1 also shows that the second press was ignored, since two accepted uses would
  // have left 0.
  EXPECT_EQ(button->GetQuantity(), 1);
  EXPECT_EQ(Backend::AccountInfo::GetInventoryItemByID(engine(), "Medkit")->RemainingUses, 1);

  health_->CurrentHealth = 30;
  button->OnClick();
  ASSERT_TRUE(RunUntil([&] { return !button->pending(); }));
  EXPECT_EQ(button->GetQuantity(), 0);
  // Using up the last one removes the item from the mirrored inventory instead of leaving an entry
  // with zero uses.
  EXPECT_FALSE(Backend::AccountInfo::InInventoryOf(engine(), "Medkit"));

  // Nothing left: no request and no healing.
  health_->CurrentHealth = 30;
  button->OnClick();
  EXPECT_FALSE(button->pending());
  // A few frames give a wrongly sent request time to show its effect.
  Frames(3);
  EXPECT_EQ(health_->CurrentHealth, 30);
}

TEST_F(UsableItemsTest, ARefusedConsumptionAppliesNothingAndFreesTheButton) {
  Own("Shield", 1);
  ShieldItem* shield = nullptr;
  UsableItemButton* button = Button("Shield", shield);
  ASSERT_NE(button, nullptr);
  // Replaced after Init, so the button still counts one use and sends the request, and the refusal
  // comes from the backend.
  button->instanceID = "not-an-instance";  // the backend refuses it
  health_->CurrentShield = 0;
  button->OnClick();
  ASSERT_TRUE(RunUntil([&] { return !button->pending(); }));
  EXPECT_EQ(health_->CurrentShield, 0);
  // The count drops only on a confirmed use, so the refused one is still there to try again.
  EXPECT_EQ(button->GetQuantity(), 1);
}

TEST_F(UsableItemsTest, ShieldAndImmortalityActOnTheLocalPlayer) {
  Own("Shield", 1);
  Own("Immortality", 1);
  ShieldItem* shield = nullptr;
  ImmortalityItem* immortality = nullptr;
  UsableItemButton* shieldButton = Button("Shield", shield);
  UsableItemButton* immortalButton = Button("Immortality", immortality);
  ASSERT_TRUE(shieldButton && immortalButton);
  health_->CurrentShield = 0;
  shieldButton->OnClick();
  immortalButton->OnClick();
  // Both requests are under way at once, each tracked by its own button.
  ASSERT_TRUE(RunUntil([&] { return !shieldButton->pending() && !immortalButton->pending(); }));
  EXPECT_GT(health_->CurrentShield, 0);
  EXPECT_TRUE(health_->Immortality());
  // While immortal the item is refused before any request.
  immortality->SetQuantity(1);
  EXPECT_FALSE(immortality->CanUse());
  health_->CurrentShield = health_->MaxShield();
  EXPECT_FALSE(shield->CanUse());
}

TEST_F(UsableItemsTest, TheJetpackEquipsWithFuel) {
  Own("Jetpack", 1);
  JetpackItem* jetpack = nullptr;
  UsableItemButton* button = Button("Jetpack", jetpack);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(player_->playerController.get(), nullptr);
  EXPECT_FALSE(player_->playerController->jetpackMode);
  button->OnClick();
  EXPECT_FALSE(player_->playerController->jetpackMode);  // not before the answer
  ASSERT_TRUE(RunUntil([&] { return !button->pending(); }));
  EXPECT_TRUE(player_->playerController->jetpackMode);
  EXPECT_EQ(player_->playerController->jetpackFuelAmount, 300);
  EXPECT_TRUE(log_->Contains("jetpack enabled"));
  // Equipped: refused before any request.
  jetpack->SetQuantity(1);
  EXPECT_FALSE(jetpack->CanUse());
}

// A page built before the account's information arrived (a quick start) keeps
// its buttons waiting, then shows the owned items and drops the others.
TEST_F(UsableItemsTest, ButtonsMadeBeforeTheSignInWaitForTheInventory) {
  Client& late = AddClient("late");
  const std::string device = late.engine->application().deviceUniqueIdentifier();
  // Signs in directly on the service with the client's own device identifier, so the medkit
  // belongs to the account which that client reaches later.
  auto login = service_->LoginWithCustomId("sandbox", {device, true});
  ASSERT_TRUE(login.ok());
  auto bought = service_->PurchaseItem(login->SessionTicket, {"Medkit", 200, "GM", "iStore", ""});
  ASSERT_TRUE(bought.ok());

  auto& account = late.engine->CreateGameObject("Account").AddComponent<Backend::AccountInfo>();
  account.UseClient(std::make_unique<BackendClient>(late.engine->mainThread(), MakeInProcessTransport(*service_)));
  // Init accepts both items here, owned or not, because no inventory has arrived to judge them by.
  // A Ref is returned instead of a plain pointer so that the test can ask later whether the button
  // still exists.
  auto make = [&](const std::string& id, BaseUsableItem& item) {
    auto& button = item.gameObject().AddComponent<UsableItemButton>();
    EXPECT_TRUE(button.Init(id, &item, "", nullptr));
    return platform::engine::Ref<UsableItemButton>(&button);
  };
  auto medkit = make("Medkit", late.engine->CreateGameObject("Medkit").AddComponent<MedkitItem>());
  auto shield = make("Shield", late.engine->CreateGameObject("Shield").AddComponent<ShieldItem>());
  EXPECT_EQ(medkit->GetQuantity(), 0);
  ASSERT_TRUE(RunUntil([&] { return Backend::AccountInfo::Info(*late.engine) != nullptr; }));
  // The buttons get two frames to react to the inventory after it arrives.
  Frames(2);
  ASSERT_TRUE(medkit);
  // Compared with the count the purchase returned, so the test does not depend on how many uses
  // one medkit purchase grants.
  EXPECT_EQ(medkit->GetQuantity(), bought->Items.at(0).RemainingUses);
  EXPECT_FALSE(medkit->instanceID.empty());
  // The shield was never bought, so its button is gone and the Ref reads as false.
  EXPECT_FALSE(shield);
}

}  // namespace
}  // namespace sessiontest
