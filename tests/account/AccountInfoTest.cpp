// The account against the in-process backend: the silent sign-in, the token
// the room server checks, the mirror after grants and consumptions, the
// offline inventory file, the version rule and the catalogue loading.
#include <set>

#include "AccountFixture.h"
#include "backend/ShopConstant.h"
#include "platform/backend/NetworkToken.h"
#include "platform/net/NetworkClient.h"

namespace accounttest {
namespace {

using Backend::IsVersionCurrent;
using Backend::ShopConstant;
using Backend::VersionNumber;

// The digits of the first three parts are joined and read in decimal: "0.10.12" gives 01012, so
// 1012, and "0.1.0" gives 010, so 10. A fourth part is dropped. Fewer than three parts, an empty
// part or a non-digit among them gives -1.
TEST(VersionRule, DigitsOfTheFirstThreePartsReadAsOneNumber) {
  struct Case {
    const char* version;
    int64_t number;
  } cases[] = {{"0.10.12", 1012}, {"1.2.3", 123}, {"0.1.0", 10}, {"2.0.0.7", 200},
               {"1.2", -1},       {"", -1},       {"a.b.c", -1}, {"1..2", -1}, {"1.2.x", -1}};
  for (const Case& c : cases) EXPECT_EQ(VersionNumber(c.version), c.number) << c.version;

  EXPECT_TRUE(IsVersionCurrent("0.10.12", "0.10.12"));
  // The client's version comes first, the required one second. Equal or higher passes: 1013
  // against 1012 holds, 1011 against 1012 does not.
  EXPECT_TRUE(IsVersionCurrent("0.10.13", "0.10.12"));
  EXPECT_FALSE(IsVersionCurrent("0.10.11", "0.10.12"));
  // The rule compares the written digits: 0.9.99 (999) counts as newer than 0.10.0 (100).
  EXPECT_TRUE(IsVersionCurrent("0.9.99", "0.10.0"));
  // No readable requirement holds nobody back.
  EXPECT_TRUE(IsVersionCurrent("0.1.0", ""));
}

// Nothing here calls a login: the account signs in by itself once frames run. The callbacks are
// therefore hooked up before the first frame, or their events could be missed.
TEST_F(AccountTest, AFreshDeviceSignsInGetsItsInformationAndATokenTheRoomServerAccepts) {
  AccountInfo& account = MakeAccount();
  std::vector<bool> loggedIn;
  account.OnLoggedIn.push_back([&](bool ok) { loggedIn.push_back(ok); });
  std::vector<std::string> events;
  auto* database = BackendDatabase::Instance(engine());
  ASSERT_NE(database, nullptr);
  database->OnDatabaseStartLoading.push_back([&] { events.push_back("start"); });
  database->OnDatabaseLoaded.push_back([&] { events.push_back("loaded"); });

  ASSERT_TRUE(FramesUntil([&] { return CatalogueLoaded(); }));
  // Comparing the whole list also catches a second raise, which would give two entries.
  EXPECT_EQ(loggedIn, std::vector<bool>{true});
  EXPECT_EQ(events, (std::vector<std::string>{"start", "loaded"}));
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), ShopConstant::GameMoney), 1000);
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), ShopConstant::VipMoney), 5);
  // A currency the account does not hold reads as 0 instead of failing.
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "XX"), 0);
  EXPECT_EQ(account.cloudAppVersion(), "0.1.0");

  // The catalogue and the five stores; the weapon store is never asked for.
  EXPECT_EQ(database->ItemsByID.size(), database->gameItemsCatalog.size());
  // Without this check the size comparison above would also hold for two empty containers.
  EXPECT_FALSE(database->gameItemsCatalog.empty());
  // The list holds addresses because a braced list of the stores themselves would copy each one.
  for (auto* store : {&database->playerStore, &database->itemsStore, &database->carsStore,
                      &database->objectPacksStore, &database->graviColorStore})
    EXPECT_FALSE(store->empty());
  EXPECT_TRUE(database->weaponStore.empty());
  ASSERT_NE(BackendDatabase::GetItemByID(engine(), "Medkit"), nullptr);
  EXPECT_TRUE(BackendDatabase::GetItemByID(engine(), "Medkit")->IsStackable);
  EXPECT_EQ(BackendDatabase::GetItemByID(engine(), "NoSuchItem"), nullptr);

  // The lobby's connection: the token is for this player and this application.
  std::optional<std::string> failure;
  // The callback gets an empty string on success and a reason otherwise. The optional keeps "not
  // answered yet" apart from "answered with no failure".
  account.PrepareConnection([&](const std::string& f) { failure = f; });
  ASSERT_TRUE(FramesUntil([&] { return failure.has_value(); }));
  EXPECT_EQ(*failure, "");
  auto* auth = engine().Service<platform::net::NetworkClient>().authValues();
  ASSERT_NE(auth, nullptr);
  const std::string player = account.client()->PlayerId();
  EXPECT_EQ(auth->Parameter("username"), player);
  // The check uses the same clock value the backend was opened with, so the token's lifetime does
  // not depend on real time.
  EXPECT_TRUE(IsNetworkTokenValid(backend_test::kSecret, auth->Parameter("token"), player, account.applicationId,
                                  now_.load()));
  // One extra character must spoil the token, which shows that the acceptance above was not given
  // to just any string.
  EXPECT_FALSE(IsNetworkTokenValid(backend_test::kSecret, auth->Parameter("token") + "x", player,
                                   account.applicationId, now_.load()));
}

// The mirror is the account's local copy, read by the static getters. Each change goes to the
// backend first and reaches the mirror when a later frame delivers the answer, so every step
// checks the value before and after that frame.
TEST_F(AccountTest, TheMirrorFollowsGrantsAndConsumptionsOnlyAfterTheBackendConfirmed) {
  MakeAccount();
  ASSERT_TRUE(FramesUntil([&] { return CatalogueLoaded(); }));

  std::optional<bool> granted;
  AccountInfo::AddVirtualCurrencyRequest(engine(), "GM", 500, [&](bool ok) { granted = ok; });
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), 1000);  // not before the answer
  ASSERT_TRUE(FramesUntil([&] { return granted.has_value(); }));
  EXPECT_TRUE(*granted);
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), 1500);
  // BackendView asks the service directly with the same device id, bypassing the client. It shows
  // what was really stored, not what the mirror believes.
  EXPECT_EQ(BackendView().UserVirtualCurrency.at("GM"), 1500);

  // A grant the backend refuses (an unknown currency) changes nothing; no callback is fine.
  granted.reset();
  // The reset above matters: a value left from the first grant would end the wait at once.
  AccountInfo::AddVirtualCurrencyRequest(engine(), "XX", 500, [&](bool ok) { granted = ok; });
  AccountInfo::AddVirtualCurrencyRequest(engine(), "XX", 500, nullptr);
  ASSERT_TRUE(FramesUntil([&] { return granted.has_value(); }));
  EXPECT_FALSE(*granted);
  EXPECT_EQ(AccountInfo::GetVirtualCurrency(engine(), "GM"), 1500);

  // Two medkits bought on the backend stack into one item.
  Buy("Medkit", 200, "iStore");
  // The second purchase returns the existing stack with its new total, not a separate item, so one
  // entry is expected.
  std::vector<ItemInstance> bought = Buy("Medkit", 200, "iStore");
  ASSERT_EQ(bought.size(), 1u);
  const ItemInstance stack = bought[0];
  ASSERT_TRUE(stack.RemainingUses.has_value());
  const int32_t uses = *stack.RemainingUses;
  // At least two uses are needed so that taking one leaves some and taking the rest is a real
  // request. With 2, the answers are 1 and then 0.
  ASSERT_GE(uses, 2);
  // Both purchases were mirrored, so the entry must carry the count after the second one.
  EXPECT_EQ(AccountInfo::GetInventoryItemByID(engine(), "Medkit")->RemainingUses, uses);

  // The three consumptions share this list. Each wait is for the next size, so an earlier answer
  // cannot satisfy a later step.
  std::vector<int32_t> answers;
  BackendDatabase::ConsumeItem(engine(), stack.ItemInstanceId, 1, [&](int32_t left) { answers.push_back(left); });
  EXPECT_EQ(AccountInfo::GetInventoryItemByID(engine(), "Medkit")->RemainingUses, uses);  // not before the answer
  ASSERT_TRUE(FramesUntil([&] { return answers.size() == 1; }));
  EXPECT_EQ(answers[0], uses - 1);
  EXPECT_EQ(AccountInfo::GetInventoryItemByID(engine(), "Medkit")->RemainingUses, uses - 1);
  // The offline file holds the same list.
  auto file = OfflineFile();
  // The test makes no save call here: consuming the item has itself rewritten the file with the
  // new count.
  auto medkit = std::find_if(file.begin(), file.end(), [](const ItemInstance& i) { return i.ItemId == "Medkit"; });
  ASSERT_NE(medkit, file.end());
  EXPECT_EQ(medkit->RemainingUses, uses - 1);

  // Using the rest removes the item from the mirror and from the file.
  BackendDatabase::ConsumeItem(engine(), stack.ItemInstanceId, uses - 1, [&](int32_t left) { answers.push_back(left); });
  ASSERT_TRUE(FramesUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[1], 0);
  EXPECT_FALSE(AccountInfo::InInventoryOf(engine(), "Medkit"));
  file = OfflineFile();
  EXPECT_TRUE(std::none_of(file.begin(), file.end(), [](const ItemInstance& i) { return i.ItemId == "Medkit"; }));
  auto backendInventory = BackendView().UserInventory;
  EXPECT_TRUE(std::none_of(backendInventory.begin(), backendInventory.end(),
                           [](const ItemInstance& i) { return i.ItemId == "Medkit"; }));

  // A refused consumption answers -1 and changes nothing.
  const size_t before = AccountInfo::Info(engine())->UserInventory.size();
  // The stack was used up above, so its instance id no longer names anything. The answer -1 stays
  // distinct from 0, which means the last use was taken.
  BackendDatabase::ConsumeItem(engine(), stack.ItemInstanceId, 1, [&](int32_t left) { answers.push_back(left); });
  ASSERT_TRUE(FramesUntil([&] { return answers.size() == 3; }));
  EXPECT_EQ(answers[2], -1);
  EXPECT_EQ(AccountInfo::Info(engine())->UserInventory.size(), before);
  // Removing an unknown instance is a silent no-op.
  AccountInfo::RemoveInventoryItem(engine(), "no-such-instance");
  EXPECT_EQ(AccountInfo::Info(engine())->UserInventory.size(), before);
}

TEST_F(AccountTest, AnUnreachableBackendFallsBackToTheOfflineFileAndTheLobbyMayTryAgain) {
  // A first run writes the file.
  MakeAccount();
  ASSERT_TRUE(FramesUntil([&] { return CatalogueLoaded(); }));
  Buy("Builder", 500, "pStore");
  AccountInfo::SaveOfflineInventory(engine());
  const auto online = AccountInfo::Info(engine())->UserInventory;
  ASSERT_EQ(online.size(), 1u);
  // The first engine is gone before the second starts, so the inventory found later can only have
  // come from the file.
  engine_.reset();

  // The next run cannot reach the backend.
  engine_ = MakeEngine("test");
  // The client takes ownership of the transport; this raw pointer is kept to read `sent` and is
  // valid only as long as that client lives.
  auto* line = new FaultyTransport(nullptr);
  AccountInfo& account = MakeAccount(std::unique_ptr<Transport>(line));
  std::vector<bool> loggedIn;
  account.OnLoggedIn.push_back([&](bool ok) { loggedIn.push_back(ok); });
  ASSERT_TRUE(FramesUntil([&] { return !loggedIn.empty(); }));
  EXPECT_EQ(loggedIn, std::vector<bool>{false});
  EXPECT_FALSE(AccountInfo::IsConnected(engine()));
  EXPECT_TRUE(account.offline());
  ASSERT_NE(AccountInfo::Info(engine()), nullptr);
  EXPECT_EQ(AccountInfo::Info(engine())->UserInventory.size(), online.size());
  EXPECT_TRUE(AccountInfo::InInventoryOf(engine(), "Builder"));
  EXPECT_FALSE(CatalogueLoaded());

  // The lobby's connection is refused with a reason (shown over the main menu) and
  // can be tried again: each try signs in afresh.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Declared inside the loop so that each attempt waits for its own answer.
    std::optional<std::string> failure;
    account.PrepareConnection([&](const std::string& f) { failure = f; });
    ASSERT_TRUE(FramesUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, "The backend could not be reached");
  }
  // Three sign-ins: the silent one at the start and one for each of the two attempts.
  EXPECT_EQ(std::count(line->sent.begin(), line->sent.end(), std::string(routes::LoginWithCustomId)), 3);
  EXPECT_EQ(engine().Service<platform::net::NetworkClient>().authValues(), nullptr);
}

TEST_F(AccountTest, WithoutInternetNothingIsSent) {
  engine().application().SetInternetReachability(platform::engine::NetworkReachability::NotReachable);
  // The inner transport works, so an empty `sent` shows that the account itself held back, not
  // that the line failed.
  auto* line = new FaultyTransport(MakeInProcessTransport(*service_));
  AccountInfo& account = MakeAccount(std::unique_ptr<Transport>(line));
  bool raised = false;
  account.OnLoggedIn.push_back([&](bool) { raised = true; });
  // There is no event to wait for, so a fixed number of frames gives a stray request time to
  // appear.
  Frames(20);
  EXPECT_TRUE(line->sent.empty());
  EXPECT_FALSE(raised);
  EXPECT_EQ(AccountInfo::Info(engine()), nullptr);
  EXPECT_TRUE(log_->Contains("Error. Check internet connection!"));
}

TEST_F(AccountTest, AnOutdatedClientIsSentToNeedUpdate) {
  platform::engine::EngineOptions options;
  options.name = "old";
  options.application.persistentDataPath = dataDir_ / "old";
  // "0.0.9" reads as 9 and the title data's "0.1.0" as 10, so this client is too old.
  options.application.version = "0.0.9";
  options.logToStderr = false;
  // The engine is replaced before MakeAccount, which attaches the account to whichever engine is
  // current.
  engine_ = std::make_unique<platform::engine::Engine>(options);
  AccountInfo& account = MakeAccount();
  std::optional<std::string> failure;
  account.PrepareConnection([&](const std::string& f) { failure = f; });
  ASSERT_TRUE(FramesUntil([&] { return failure.has_value(); }));
  EXPECT_EQ(*failure, AccountInfo::kNeedUpdate);
}

TEST_F(AccountTest, TitleDataWithoutAVersionHoldsNobodyBack) {
  // The row must go before the account signs in and reads the title data. The version then reads
  // as empty, which is no requirement.
  service_->storage().database().Transaction(
      [](SqlSession& sql) { sql.Execute("DELETE FROM title_data WHERE key = 'Version'"); });
  AccountInfo& account = MakeAccount();
  std::vector<bool> loggedIn;
  account.OnLoggedIn.push_back([&](bool ok) { loggedIn.push_back(ok); });
  ASSERT_TRUE(FramesUntil([&] { return CatalogueLoaded(); }));
  EXPECT_EQ(loggedIn, std::vector<bool>{true});
  EXPECT_EQ(account.cloudAppVersion(), "");
  std::optional<std::string> failure;
  account.PrepareConnection([&](const std::string& f) { failure = f; });
  ASSERT_TRUE(FramesUntil([&] { return failure.has_value(); }));
  EXPECT_EQ(*failure, "");
}

TEST_F(AccountTest, AStoreThatDoesNotAnswerIsAskedAgainThenGivenUp) {
  // Sign-in and catalogue pass through; store requests alone are recorded and then left without
  // any answer, so only the time limit can end them.
  auto* line = new FaultyTransport(MakeInProcessTransport(*service_), {routes::GetStoreItems});
  MakeAccount(std::unique_ptr<Transport>(line));
  auto* database = BackendDatabase::Instance(engine());
  database->requestTimeLimit = 1;
  database->requestTries = 3;
  // The tries must each run out in turn, so the wait allows 1000 frames instead of the usual 200.
  ASSERT_TRUE(FramesUntil([&] { return database->unavailable(); }, 1000));
  EXPECT_FALSE(database->IsLoaded());
  EXPECT_TRUE(database->loadingState.GameItemsCatalog);
  EXPECT_FALSE(database->loadingState.PlayersStore);
  // Three tries of the first store, and no later store was asked for.
  EXPECT_EQ(std::count(line->sent.begin(), line->sent.end(), std::string(routes::GetStoreItems)), 3);
  // Giving up is final: further frames must not bring a fourth request.
  Frames(200);
  EXPECT_EQ(std::count(line->sent.begin(), line->sent.end(), std::string(routes::GetStoreItems)), 3);
}

TEST_F(AccountTest, ASecondAccountRemovesItselfAndTheFirstAnswersForTheInventory) {
  MakeAccount();
  ASSERT_TRUE(FramesUntil([&] { return CatalogueLoaded(); }));
  Buy("Builder", 500, "pStore");
  AccountInfo* first = AccountInfo::Instance(engine());
  // This one is added directly, without a client or offline file callbacks, and the frames below
  // let it remove itself.
  auto& second = engine().CreateGameObject("AccountInfo").AddComponent<AccountInfo>();
  Frames(2);
  EXPECT_EQ(AccountInfo::Instance(engine()), first);
  // Only the address is compared; the component may already be gone, so `second` must not be used
  // otherwise.
  EXPECT_NE(&second, first);
  EXPECT_NE(world::Provider<world::Inventory>(engine()), nullptr);
  // Builder was bought through the first account, so a yes here shows that account is the one
  // answering. Robot was never bought and must give no.
  EXPECT_TRUE(world::Provider<world::Inventory>(engine())->InInventory("Builder"));
  EXPECT_FALSE(world::Provider<world::Inventory>(engine())->InInventory("Robot"));
}

}  // namespace
}  // namespace accounttest
