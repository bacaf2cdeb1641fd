/*
 * Fetches the catalogue and five stores as a chain of six requests, each sent only after the one
 * before it was answered. LoadDatabase resets the state and SendStep sends the request for step_;
 * a good answer passes through Answered to the next step, while an error (Failed) or a timeout
 * (Update) repeats the same step until requestTries is used up. attempt_ numbers the requests, so
 * the callbacks of a replaced one do nothing. ConsumeItem stands apart from this chain and works
 * on the account's mirror.
 */
#include "backend/BackendDatabase.h"

#include "backend/AccountInfo.h"
#include "backend/ShopConstant.h"
#include "platform/backend/BackendClient.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

namespace Backend {

using platform::engine::Ref;

using platform::backend::CatalogItem;
using platform::backend::StoreItem;

SANDBOX_COMPONENT(BackendDatabase) {}

namespace {

// The stores of steps 1 to 5, in the order they are asked for.
constexpr const char* kStores[] = {ShopConstant::PlayerStoreID, ShopConstant::ItemsStoreID,
                                   ShopConstant::CarsStoreID, ShopConstant::ObjectsStoreID,
                                   ShopConstant::GraviColorStoreID};
// The catalogue is step 0 and a store is kStores[step_ - 1], so five stores make six steps. A
// store added to the list also needs its own case in SendStep, where the default branch takes
// index 4.
constexpr int kSteps = 1 + static_cast<int>(std::size(kStores));

}  // namespace

void BackendDatabase::Awake() {
  Singleton::Awake();
  // Only the registered instance goes on; a duplicate would add a second scene listener and raise
  // the event twice.
  if (Instance(engine()) != this) return;
  if (isLoaded_ || !AccountInfo::CheckInternetConnection(engine())) return;
  // This component survives scene loads, but the objects of a newly loaded lobby were not there
  // for the earlier OnDatabaseLoaded. It is raised again for them from the lists already held,
  // without a new request.
  sceneLoads_ = engine().sceneLoaded.Add([this](const std::string& scene) {
    if (scene != "Lobby" || !isLoaded_) return;
    engine().log().Info("[Store reloaded]");
    Raise(OnDatabaseLoaded);
  });
}

void BackendDatabase::OnDestroy() {
  // The listener captures this, so it has to be removed before the object goes; 0 means none was
  // added.
  if (sceneLoads_) engine().sceneLoaded.Remove(sceneLoads_);
  sceneLoads_ = 0;
}

void BackendDatabase::Raise(std::vector<std::function<void()>>& handlers) {
  // Runs over a copy, because a handler may add or remove handlers, which would invalidate the
  // iterators of the live list.
  for (auto& handler : std::vector(handlers))
    if (handler) handler();
}

// Pointers obtained from GetItemByID before this call must not be used after it, since they point
// into gameItemsCatalog.
void BackendDatabase::LoadDatabase() {
  itemsStore.clear();
  weaponStore.clear();
  playerStore.clear();
  carsStore.clear();
  objectPacksStore.clear();
  graviColorStore.clear();
  gameItemsCatalog.clear();
  ItemsByID.clear();
  loadingState = LoadingState{};
  unavailable_ = false;
  loading_ = true;
  step_ = 0;
  tries_ = 0;
  Raise(OnDatabaseStartLoading);
  SendStep();
}

// Sends the request for step_, for the first time or as a repeat, and counts it as a try. That is
// why tries_ is reset in Answered and not here.
void BackendDatabase::SendStep() {
  AccountInfo* account = AccountInfo::Instance(engine());
  platform::backend::BackendClient* client = account ? account->client() : nullptr;
  // Without a client there is nothing to wait for, so the loading ends at once, whatever tries are
  // left.
  if (!client) {
    loading_ = false;
    unavailable_ = true;
    return;
  }
  // If request 4 timed out and 5 is under way, an answer that carries 4 no longer equals attempt_
  // and is dropped.
  const uint64_t attempt = ++attempt_;
  waited_ = 0;
  ++tries_;
  Ref<BackendDatabase> self(this);
  auto failed = [self, attempt](const platform::backend::Error& error) {
    if (self) self->Failed(attempt, error);
  };
  if (step_ == 0) {
    client->GetCatalogItems(
        {""},
        [self, attempt](const platform::backend::GetCatalogItemsResult& result) {
          if (!self || self->attempt_ != attempt || !self->loading_) return;
          self->loadingState.GameItemsCatalog = true;
          self->gameItemsCatalog = result.Catalog;
          // The map points into gameItemsCatalog, so it is rebuilt whenever that list is replaced.
          // Of two items with the same id, emplace keeps the first.
          self->ItemsByID.clear();
          for (const CatalogItem& item : self->gameItemsCatalog) self->ItemsByID.emplace(item.ItemId, &item);
          self->Answered(attempt);
        },
        failed);
    return;
  }
  // Step 3, for example, gives index 2, the cars store. The callback captures the index, so the
  // answer is filed under the store it was asked for.
  const int store = step_ - 1;
  client->GetStoreItems(
      {kStores[store], ""},
      [self, attempt, store](const platform::backend::GetStoreItemsResult& result) {
        if (!self || self->attempt_ != attempt || !self->loading_) return;
        LoadingState& s = self->loadingState;
        switch (store) {
          case 0: s.PlayersStore = true; self->playerStore = result.Store; break;
          case 1: s.ItemsStore = true; self->itemsStore = result.Store; break;
          case 2: s.CarsStore = true; self->carsStore = result.Store; break;
          case 3: s.ObjectsStore = true; self->objectPacksStore = result.Store; break;
          default: s.GraviColorStore = true; self->graviColorStore = result.Store; break;
        }
        self->Answered(attempt);
      },
      failed);
}

// Clears the tries before moving on, so each step has the full requestTries to itself.
void BackendDatabase::Answered(uint64_t) {
  tries_ = 0;
  if (++step_ < kSteps) {
    SendStep();
    return;
  }
  loading_ = false;
  Raise(OnDatabaseLoaded);
  isLoaded_ = true;
}

void BackendDatabase::Failed(uint64_t attempt, const platform::backend::Error& error) {
  // An error of a replaced request must not use up a try of the current one.
  if (attempt_ != attempt || !loading_) return;
  if (step_ == 0)
    engine().log().Error("{}", error.ReportText());
  else
    engine().log().Error("catalog , store {}, error/{}", kStores[step_ - 1], error.message);
  // tries_ already counts the request that failed: with requestTries at 3, the first and second
  // errors send again and the third gives up.
  if (tries_ < requestTries) {
    SendStep();
    return;
  }
  loading_ = false;
  unavailable_ = true;
  engine().log().Warning("BackendDatabase: gave up loading the catalogue after {} tries", tries_);
}

void BackendDatabase::Update() {
  if (!loading_) return;
  // Unscaled time keeps the limit running while the game's time scale is zero.
  waited_ += engine().time().unscaledDeltaTime;
  if (waited_ < requestTimeLimit) return;
  engine().log().Warning("BackendDatabase: no answer within {:g} s", requestTimeLimit);
  if (tries_ < requestTries) {
    SendStep();  // a late answer to the old request is ignored
    return;
  }
  // No SendStep follows here to raise the number, so it is raised by hand to make the last
  // request's late answer stale.
  ++attempt_;
  loading_ = false;
  unavailable_ = true;
}

// Null when there is no database, the id is unknown or the catalogue has not arrived yet.
const CatalogItem* BackendDatabase::GetItemByID(platform::engine::Engine& engine, const std::string& id) {
  BackendDatabase* database = Instance(engine);
  if (!database) return nullptr;
  auto it = database->ItemsByID.find(id);
  return it == database->ItemsByID.end() ? nullptr : it->second;
}

bool BackendDatabase::InInventory(platform::engine::Engine& engine, const std::string& itemID) {
  return AccountInfo::InInventoryOf(engine, itemID);
}

void BackendDatabase::ConsumeItem(platform::engine::Engine& engine, const std::string& id, int32_t amount,
                                  std::function<void(int32_t)> result) {
  AccountInfo* account = AccountInfo::Instance(engine);
  platform::backend::BackendClient* client = account ? account->client() : nullptr;
  if (!client || !client->IsSignedIn()) {
    engine.log().Error("ConsumeItem: the account is not signed in");
    if (result) result(-1);
    return;
  }
  client->ConsumeItem(
      {id, amount},
      [&engine, id, result](const platform::backend::ConsumeItemResult& answer) {
        // The callback runs before the mirror is changed, so code inside it still finds the old
        // count there and should use the number it is given.
        if (result) result(answer.RemainingUses);
        if (answer.RemainingUses <= 0) {
          AccountInfo::RemoveInventoryItem(engine, id);
        } else if (auto* item = AccountInfo::GetInventoryItemByInstanceID(engine, id)) {
          item->RemainingUses = answer.RemainingUses;
        }
        // Saved last, so the offline file gets the removal or the new count.
        AccountInfo::SaveOfflineInventory(engine);
      },
      [&engine, result](const platform::backend::Error& error) {
        engine.log().Error("{}", error.message);
        if (result) result(-1);
      });
}

}  // namespace Backend
