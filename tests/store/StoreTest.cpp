// The lobby's store against the in-process backend, driven through its
// widgets: buying debits the price once and turns the card owned, refusals
// change nothing and say why, a burst of clicks buys once, stacks count up,
// the inventory works offline from the file, the chosen skin and colour reach
// the game, and the store button waits for the catalogue.
#include <gmock/gmock.h>

#include <algorithm>
#include <memory>

#include "StoreFixture.h"
#include "ads/Advertising.h"
#include "backend/ShopConstant.h"
#include "platform/ads/LocalAdvertising.h"
#include "player/Emotions.h"
#include "session/GameManager.h"

namespace storetest {
namespace {

using ::testing::ElementsAre;

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(StoreTest, BuyingDebitsThePriceOnceTurnsTheCardOwnedAndShowsTheBalance) {
  ASSERT_NO_FATAL_FAILURE(OpenLoadedStore());
  EXPECT_EQ(ui().ReadText("Canvas/Store/Balances/Cash"), "1000");
  EXPECT_EQ(ui().ReadText("Canvas/Store/Balances/Zorbix"), "5");

  ASSERT_TRUE(ui().Click(Card(kStoreCards, "Builder"))) << ui().lastError();
  EXPECT_TRUE(ui().IsShown("Canvas/Store/Confirm"));
  EXPECT_EQ(ui().ReadText("Canvas/Store/Confirm/Box/Name"), "Builder");
  EXPECT_EQ(ui().ReadText("Canvas/Store/Confirm/Box/Price"), "Price: 500");
  ASSERT_TRUE(ui().Click(kBuy)) << ui().lastError();
  EXPECT_TRUE(ui().IsShown("Canvas/Store/Purchasing"));
  ASSERT_TRUE(FramesUntil([&] { return !store().busy(); }));

  EXPECT_FALSE(ui().IsShown("Canvas/Store/Purchasing"));
  EXPECT_EQ(BackendBalance("GM"), 500);
  EXPECT_EQ(BackendHolds("Builder").first, 1);
  EXPECT_EQ(ui().ReadText("Canvas/Store/Balances/Cash"), "500");
  EXPECT_EQ(ui().ReadText(Card(kStoreCards, "Builder") + "/DownText"), "Purcased");
  EXPECT_FALSE(ui().IsShown(Card(kStoreCards, "Builder") + "/CashPrice"));
  EXPECT_FALSE(ui().IsInteractable(Card(kStoreCards, "Builder")));
  EXPECT_EQ(store().notice(), "Bought Builder");
  // The inventory shows it, and the offline file keeps it.
  EXPECT_TRUE(Has(Cards(kInventoryCards), "Builder"));
  EXPECT_TRUE(Has(FileItems(), "Builder"));
}

TEST_F(StoreTest, PricesFollowTheGameMoneyFirstRule) {
  ASSERT_NO_FATAL_FAILURE(OpenLoadedStore());
  // Immortality is 0 GM and 5 VM: bought for VM. Robot is 5000 GM and 80 VM: asked in GM.
  ASSERT_TRUE(ui().Click(Card(kStoreCards, "Immortality")));
  EXPECT_EQ(ui().ReadText("Canvas/Store/Confirm/Box/Price"), "Price: 5");
  EXPECT_EQ(ui().Find("Canvas/Store/Confirm/Box/PriceIcon")->GetComponent<platform::ui::Image>()->sprite, "Store/VM");
  auto dialogPicture = [&] { return ui().Find("Canvas/Store/Confirm/Box/Icon")->GetComponent<platform::ui::Image>()->sprite; };
  EXPECT_EQ(dialogPicture(), "Store/Immortality");
  ASSERT_TRUE(ui().Click("Canvas/Store/Confirm/Box/Cancel"));
  EXPECT_FALSE(ui().IsShown("Canvas/Store/Confirm"));
  Frames(3);
  EXPECT_EQ(BackendBalance("VM"), 5);
  // An emote's dialog shows its own picture.
  ASSERT_TRUE(ui().Click(Card(kStoreCards, "Wave")));
  EXPECT_EQ(dialogPicture(), "Store/Wave");
  ASSERT_TRUE(ui().Click("Canvas/Store/Confirm/Box/Cancel"));
  // An item without a picture (the Buggy has none drawn) does not show the last one's. It costs
  // more VM than the account holds, so its dialog is asked for at a price the account can pay.
  ASSERT_FALSE(engine().resources().Exists(platform::engine::AssetKind::Picture, "Store/Buggy"));
  store().MakePurchase("Buggy", 5, "VM", Backend::ShopConstant::CarsStoreID, Entity(kStoreCards, "Buggy"));
  ASSERT_TRUE(ui().IsShown("Canvas/Store/Confirm"));
  EXPECT_EQ(dialogPicture(), "");
  ASSERT_TRUE(ui().Click("Canvas/Store/Confirm/Box/Cancel"));
  // 5000 GM is more than the 1000 held: refused before any dialog, and said.
  ASSERT_TRUE(ui().Click(Card(kStoreCards, "Robot")));
  EXPECT_FALSE(ui().IsShown("Canvas/Store/Confirm"));
  EXPECT_EQ(store().notice(), "Not enough GM for Robot");
}

// Each refusal leaves the backend, the mirror and the inventory as they were
// and tells the player why. The mirror is made to disagree with the backend
// (a purchase on another device), so that the backend itself refuses.
struct Refusal {
  const char* name;
  void (*before)(StoreTest&);  // on the backend, behind the mirror; may be null
  void (*buy)(StoreTest&);
  const char* item;
  const char* notice;
  int32_t backendGM;  // after the refusal
};

const Refusal kRefusals[] = {
    {"BalanceTooLowHere", nullptr, [](StoreTest& t) { t.ClickCard("Robot"); }, "Robot", "Not enough GM for Robot", 1000},
    {"BalanceTooLowOnTheBackend", [](StoreTest& t) { t.BuyElsewhere("Orange", 600, "clrStore"); },
     [](StoreTest& t) { t.Buy("Builder"); }, "Builder", "Not enough GM for Builder", 400},
    {"OwnedAlready", [](StoreTest& t) { t.BuyElsewhere("Builder", 500, "pStore"); },
     [](StoreTest& t) { t.Buy("Builder"); }, "Builder", "You own Builder already", 500},
    {"WrongPrice", nullptr,
     [](StoreTest& t) {
       t.store().MakePurchase("Builder", 400, "GM", "pStore", t.Entity(kStoreCards, "Builder"));
       t.ConfirmAndWait();
     },
     "Builder", "The price of Builder has changed", 1000},
};

class StoreRefusalTest : public StoreTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StoreRefusalTest, ARefusedPurchaseChangesNothingAndSaysWhy) {
  const Refusal& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenLoadedStore());
  if (c.before) c.before(*this);
  const auto heldBefore = BackendHolds(c.item);
  const size_t mirrorBefore = AccountInfo::Info(engine())->UserInventory.size();
  c.buy(*this);
  EXPECT_EQ(store().notice(), c.notice);
  EXPECT_EQ(ui().ReadText("Canvas/Store/Notice"), c.notice);
  EXPECT_EQ(BackendBalance("GM"), c.backendGM);
  EXPECT_EQ(BackendHolds(c.item), heldBefore);
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), 1000);
  EXPECT_EQ(ui().ReadText("Canvas/Store/Balances/Cash"), "1000");
  EXPECT_EQ(AccountInfo::Info(engine())->UserInventory.size(), mirrorBefore);
  EXPECT_FALSE(Has(Cards(kInventoryCards), c.item));
  EXPECT_FALSE(ui().IsShown("Canvas/Store/Purchasing"));
  EXPECT_TRUE(ui().IsInteractable(Card(kStoreCards, c.item)));
}

INSTANTIATE_TEST_SUITE_P(Refusals, StoreRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(StoreTest, ABurstOfTwentyClicksBuysOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenLoadedStore());
  // The player hammers the card, then the dialog's button, all within a frame or two.
  for (int i = 0; i < 20; ++i) {
    ui().Click(Card(kStoreCards, "Red"));
    store().MakePurchase("Red", 400, "GM", "clrStore", Entity(kStoreCards, "Red"));
  }
  for (int i = 0; i < 20; ++i) {
    ui().Click(kBuy);
    store().ConfirmPurchaseButton(true);
    if (i == 10) Frames(1);
  }
  ASSERT_TRUE(FramesUntil([&] { return !store().busy(); }));
  Frames(5);
  EXPECT_EQ(BackendBalance("GM"), 600);
  EXPECT_EQ(BackendHolds("Red").first, 1);
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), 600);
  const auto cards = Cards(kInventoryCards);
  EXPECT_EQ(std::count(cards.begin(), cards.end(), "Red"), 1);
}

TEST_F(StoreTest, AStackableBoughtTwiceRaisesItsUsesWithoutASecondCard) {
  ASSERT_NO_FATAL_FAILURE(OpenLoadedStore());
  // One purchase is the seed's five uses.
  ASSERT_NO_FATAL_FAILURE(Buy("Medkit"));
  EXPECT_EQ(ui().ReadText(Card(kInventoryCards, "Medkit") + "/Count"), "x5");
  // Still on sale, with its price.
  EXPECT_TRUE(ui().IsInteractable(Card(kStoreCards, "Medkit")));
  EXPECT_EQ(ui().ReadText(Card(kStoreCards, "Medkit") + "/CashPrice"), "200");
  ASSERT_NO_FATAL_FAILURE(Buy("Medkit"));

  const auto cards = Cards(kInventoryCards);
  EXPECT_EQ(std::count(cards.begin(), cards.end(), "Medkit"), 1);
  EXPECT_EQ(ui().ReadText(Card(kInventoryCards, "Medkit") + "/Count"), "x10");
  const ItemInstance* held = AccountInfo::GetInventoryItemByID(engine(), "Medkit");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->RemainingUses, 10);
  EXPECT_EQ(BackendHolds("Medkit"), std::make_pair(1, 10));
  EXPECT_EQ(BackendBalance("GM"), 600);
}

// Without the backend the inventory comes from the offline file, the free
// items included, and the file written back holds exactly the items with cards.
struct OfflineCase {
  const char* name;
  std::vector<std::string> file;  // empty: no file
  std::vector<std::string> shown;
};

class StoreOfflineTest : public StoreTest, public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(StoreOfflineTest, TheInventoryShowsOfflineFromTheFileWithTheFreeItems) {
  const OfflineCase& c = GetParam();
  if (!c.file.empty()) {
    levels::InventoryList items;
    for (const std::string& id : c.file) {
      ItemInstance item;
      item.ItemId = id;
      if (id == "Medkit") item.RemainingUses = 3;
      items.push_back(item);
    }
    SaveOfflineFile(items);
  }
  // The backend cannot be reached: the sign-in fails and the file is read.
  ASSERT_NO_FATAL_FAILURE(OpenLobby(std::make_unique<FaultyTransport>(nullptr)));
  Frames(5);
  EXPECT_EQ(Cards(kInventoryCards), c.shown);
  EXPECT_EQ(FileItems(), c.shown);
  EXPECT_FALSE(ui().IsShown(kStoreButton));
  if (Has(c.shown, "Medkit")) {
    EXPECT_EQ(ui().ReadText(Card(kInventoryCards, "Medkit") + "/Count"), "x3");
  }
  // The owned emotes are handed to the rooms' emotions menu.
  std::vector<std::string> emotes;
  for (const auto& emote : store().database()->temporyAnimationData) emotes.push_back(emote.name);
  EXPECT_EQ(emotes, Has(c.shown, "Wave") ? std::vector<std::string>{"Wave"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Offline, StoreOfflineTest,
    ::testing::Values(OfflineCase{"NoFile", {}, {"Prisoner", "Blue"}},
                      OfflineCase{"AFileWithAnItemTheGameDoesNotKnow",
                                  {"Builder", "Wave", "NoSuchItem", "Medkit"},
                                  {"Builder", "Wave", "Medkit", "Prisoner", "Blue"}}),
    [](const ::testing::TestParamInfo<OfflineCase>& info) { return std::string(info.param.name); });

TEST_F(StoreTest, AFirstStartStoresTheDefaultSkinAndColour) {
  ASSERT_NO_FATAL_FAILURE(OpenLobby(nullptr, /*withAccount=*/false));
  EXPECT_EQ(engine().prefs().GetString("Skin"), "Prisoner");
  EXPECT_EQ(engine().prefs().GetString("PhysicGunColor"), "Blue");
  ASSERT_NE(Entity(kInventoryCards, "Prisoner"), nullptr);
  EXPECT_TRUE(Entity(kInventoryCards, "Prisoner")->boughtIcon->activeSelf());
  EXPECT_TRUE(Entity(kInventoryCards, "Blue")->boughtIcon->activeSelf());
}

// The choice moves the mark, turns the preview and is what the session reads
// when it spawns the player (offline the session's own fields stand for the
// player's properties); the owned emotes reach the room's emotions menu.
TEST_F(StoreTest, AChosenSkinAndColourAreWhatTheGameSpawnsThePlayerWith) {
  levels::InventoryList items;
  for (const char* id : {"Robot", "Red", "Wave"}) {
    ItemInstance item;
    item.ItemId = id;
    items.push_back(item);
  }
  SaveOfflineFile(items);
  ASSERT_NO_FATAL_FAILURE(OpenLobby(nullptr, /*withAccount=*/false));
  ASSERT_TRUE(ui().Click("Canvas/MainMenu/Shop/Inventory")) << ui().lastError();
  ASSERT_TRUE(ui().IsShown(Card(kInventoryCards, "Robot")));

  ASSERT_TRUE(ui().Click(Card(kInventoryCards, "Robot"))) << ui().lastError();
  EXPECT_EQ(engine().prefs().GetString("Skin"), "Robot");
  EXPECT_TRUE(ui().IsShown(Card(kInventoryCards, "Robot") + "/Bought"));
  EXPECT_FALSE(ui().IsShown(Card(kInventoryCards, "Prisoner") + "/Bought"));
  ASSERT_NE(store().lobbySkinRotation->skin.get(), nullptr);
  EXPECT_EQ(store().lobbySkinRotation->skin->gameObject().name(), "Robot");

  ASSERT_TRUE(ui().Click(Card(kInventoryCards, "Red"))) << ui().lastError();
  EXPECT_EQ(engine().prefs().GetString("PhysicGunColor"), "Red");
  EXPECT_TRUE(ui().IsShown(Card(kInventoryCards, "Red") + "/Bought"));
  EXPECT_FALSE(ui().IsShown(Card(kInventoryCards, "Blue") + "/Bought"));
  // A colour does not touch the skin's mark.
  EXPECT_TRUE(ui().IsShown(Card(kInventoryCards, "Robot") + "/Bought"));

  // Alone on a map, as the single-player button does.
  ASSERT_TRUE(ui().Click("Canvas/Store/Back"));
  ASSERT_TRUE(ui().Click("Canvas/MainMenu/SinglePlayer")) << ui().lastError();
  ASSERT_TRUE(ui().Click("Canvas/SinglePlayer/Play")) << ui().lastError();
  ASSERT_TRUE(FramesUntil([&] { return GameManager::Instance(engine()) != nullptr; }, 300));
  Frames(5);
  GameManager& game = *GameManager::Instance(engine());
  EXPECT_EQ(game.PlayerSkin, "Robot");
  EXPECT_EQ(game.PhysicGunColor, "Red");
  auto* emotions = engine().FindObjectOfType<EmotionsManager>(true);
  ASSERT_NE(emotions, nullptr);
  EXPECT_THAT(emotions->shown(), ElementsAre("Wave"));
}

TEST_F(StoreTest, TheStoreButtonIsUnusableUntilTheCatalogueHasLoaded) {
  // The catalogue's request is never answered: the button shows but cannot be used.
  ASSERT_NO_FATAL_FAILURE(OpenLobby(
      std::make_unique<FaultyTransport>(MakeInProcessTransport(*service_), std::vector<std::string>{routes::GetCatalogItems})));
  BackendDatabase::Instance(engine())->requestTimeLimit = 1;
  ASSERT_TRUE(FramesUntil([&] { return ui().IsShown(kStoreButton); }));
  Frames(10);
  EXPECT_FALSE(ui().IsInteractable(kStoreButton));
  EXPECT_FALSE(ui().Click(kStoreButton));
  EXPECT_FALSE(ui().IsShown(kScreen));
  EXPECT_TRUE(Cards(kStoreCards).empty());
  EXPECT_EQ(ui().ReadText("Canvas/MainMenu/StoreLoading"), "Loading the store...");
  // The loading gives up after its last try; the player is told, the button stays unusable.
  ASSERT_TRUE(FramesUntil([&] { return BackendDatabase::Instance(engine())->unavailable(); }, 1000));
  Frames(1);
  EXPECT_EQ(ui().ReadText("Canvas/MainMenu/StoreLoading"), "The store is unavailable now");
  EXPECT_FALSE(ui().IsInteractable(kStoreButton));
  // The inventory is there all the same.
  ASSERT_TRUE(ui().Click("Canvas/MainMenu/Shop/Inventory")) << ui().lastError();
  EXPECT_TRUE(Has(Cards(kInventoryCards), "Prisoner"));
}

TEST_F(StoreTest, TheStoreButtonOpensTheStoreOnceTheCatalogueHasLoaded) {
  ASSERT_NO_FATAL_FAILURE(OpenLobby());
  auto rect = [&](const std::string& path) {
    return ui().Find(path)->GetComponent<platform::ui::RectTransform>()->screenRect();
  };
  const std::string inventory = "Canvas/MainMenu/Shop/Inventory";
  // Before the sign-in answered there is nothing to buy from: no button, and
  // the inventory's fills the row the two share (as it does offline).
  EXPECT_FALSE(ui().IsShown(kStoreButton));
  Frames(1);
  EXPECT_FLOAT_EQ(rect(inventory).width, rect("Canvas/MainMenu/Shop").width);
  ASSERT_TRUE(FramesUntil([&] { return CatalogueLoaded(); }));
  EXPECT_TRUE(ui().IsInteractable(kStoreButton));
  Frames(1);
  EXPECT_LT(rect(kStoreButton).xMax(), rect(inventory).x);
  EXPECT_LT(rect(inventory).width, rect("Canvas/MainMenu/Shop").width / 2);
  ASSERT_TRUE(ui().Click(kStoreButton));
  EXPECT_TRUE(ui().IsShown(kScreen));
  EXPECT_FALSE(ui().IsShown("Canvas/MainMenu/StoreLoading"));
  // Every store item the local list knows has a card, in the stores' order;
  // the free ones are owned.
  auto cards = Cards(kStoreCards);
  EXPECT_EQ(cards.front(), "Builder");
  EXPECT_EQ(cards.size(), 28u);  // the seed's five stores
  EXPECT_EQ(cards.back(), "Jetpack");
}

// Back from a room the lobby is a new scene: its store is built again from
// the catalogue already loaded, once, with the purchases of the run.
TEST_F(StoreTest, ALobbyEnteredAgainBuildsItsStoreOnceFromTheLoadedCatalogue) {
  ASSERT_NO_FATAL_FAILURE(OpenLoadedStore());
  ASSERT_NO_FATAL_FAILURE(Buy("Builder"));
  ASSERT_TRUE(engine().LoadScene("Lobby"));
  Frames(3);
  EXPECT_TRUE(ui().IsInteractable(kStoreButton));
  EXPECT_EQ(Cards(kStoreCards).size(), 28u);
  EXPECT_EQ(ui().ReadText(Card(kStoreCards, "Builder") + "/DownText"), "Purcased");
  const auto owned = Cards(kInventoryCards);
  EXPECT_EQ(std::count(owned.begin(), owned.end(), "Builder"), 1);
  EXPECT_EQ(ui().ReadText("Canvas/Store/Balances/Cash"), "500");
}

TEST_F(StoreTest, TabsShowTheirOwnCardsAndAllShowsEvery) {
  ASSERT_NO_FATAL_FAILURE(OpenLoadedStore());
  ASSERT_TRUE(ui().Click("Canvas/Store/StorePage/Tabs/Cars"));
  EXPECT_EQ(ui().ReadText("Canvas/Store/StorePage/CategoryName"), "Cars");
  EXPECT_THAT(ui().ChildNames(kStoreCards), ElementsAre("Sedan", "Pickup", "Buggy"));
  ASSERT_TRUE(ui().Click("Canvas/Store/StorePage/Tabs/Animation"));
  EXPECT_EQ(ui().ReadText("Canvas/Store/StorePage/CategoryName"), "Emotes");  // as its tab reads
  EXPECT_THAT(ui().ChildNames(kStoreCards), ElementsAre("Wave", "Clap", "Salute", "Dance", "Laugh", "Cheer"));
  ASSERT_TRUE(ui().Click("Canvas/Store/StorePage/Tabs/All"));
  EXPECT_EQ(ui().ChildNames(kStoreCards).size(), 28u);

  ASSERT_TRUE(ui().Click("Canvas/Store/InventoryTab"));
  ASSERT_TRUE(ui().Click("Canvas/Store/InventoryPage/Tabs/PhysicGunColor"));
  EXPECT_THAT(ui().ChildNames(kInventoryCards), ElementsAre("Blue"));
}

TEST_F(StoreTest, ARewardedAdvertThatFailsPaysNothingEvenWhenItReportsLate) {
  ASSERT_NO_FATAL_FAILURE(OpenLoadedStore());
  auto& holder = engine().CreateGameObject("Advertising");
  Advertising& ads = holder.AddComponent<Advertising>();
  ASSERT_TRUE(ui().Click("Canvas/Store/AdvertGM")) << ui().lastError();
  Frames(3);
  EXPECT_FALSE(store().busy());
  EXPECT_FALSE(ui().IsShown("Canvas/Store/Purchasing"));
  EXPECT_EQ(store().notice(), "The advert did not finish: nothing was paid");
  // The advert's finish, arriving after its failure, belongs to no reward.
  if (ads.rewardFinished) ads.rewardFinished();
  Frames(5);
  EXPECT_EQ(BackendBalance("GM"), 1000);
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), 1000);
}

TEST_F(StoreTest, ARewardedAdvertWatchedToItsEndPaysFiveHundredGameMoneyOnce) {
  platform::ads::LocalAdvertisingSettings settings;
  settings.behaviour = platform::ads::LocalAdvertisingSettings::Behaviour::Fill;
  settings.closeAfterSeconds = 1;
  settings.receiptSecret = backend_test::kAdvertSecret;
  settings.clock = [this] { return now_.load(); };  // the backend's clock
  auto owned = std::make_unique<platform::ads::LocalAdvertising>(engine(), settings);
  platform::ads::LocalAdvertising& provider = *owned;
  platform::ads::InstallService(engine(), std::move(owned));
  ASSERT_NE(Advertising::CreateInstance(engine()), nullptr);
  ASSERT_NO_FATAL_FAILURE(OpenLoadedStore());

  ASSERT_TRUE(ui().Click("Canvas/Store/AdvertGM")) << ui().lastError();
  Frames(1);
  EXPECT_TRUE(provider.IsShowing());
  EXPECT_TRUE(store().busy());
  // A second click while the advert plays asks for nothing more.
  ui().Click("Canvas/Store/AdvertGM");
  // Watch it through and close it when it offers to.
  ASSERT_TRUE(FramesUntil([&] {
    provider.Close();
    return !provider.IsShowing() && !store().busy();
  }));
  Frames(5);
  EXPECT_EQ(BackendBalance("GM"), 1500);
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), 1500);
  EXPECT_EQ(store().notice(), "+500 GM");
  EXPECT_EQ(ui().ReadText("Canvas/Store/Balances/Cash"), "1500");

  // The premium currency is paid only as an advert's reward, never as play time's.
  ASSERT_TRUE(ui().Click("Canvas/Store/AdvertVM")) << ui().lastError();
  Frames(1);
  ASSERT_TRUE(FramesUntil([&] {
    provider.Close();
    return !provider.IsShowing() && !store().busy();
  }));
  Frames(5);
  EXPECT_EQ(BackendBalance("VM"), 6);
  EXPECT_EQ(store().notice(), "+1 VM");
}

}  // namespace
}  // namespace storetest
