// BackendDatabase: the backend's catalogue and five of its stores, loaded once
// per run after the sign-in, one request after the other. Each request has a
// time limit and is sent again a few times; after the last try the loading
// stops and `unavailable()` says so (the store shows it is unavailable).
// Also the consumption of usable items, which keeps the account's inventory
// mirror and the offline inventory file in step.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/Singletons.h"
#include "platform/backend/Records.h"
#include "platform/engine/Component.h"

namespace Backend {

class BackendDatabase
    : public Singleton<BackendDatabase, platform::engine::Component, SingletonLifetime::SurvivesSceneLoads> {
 public:
  struct LoadingState {
    bool GameItemsCatalog = false;
    bool ItemsStore = false;
    bool WeaponStore = false;
    bool PlayersStore = false;
    bool CarsStore = false;
    bool ObjectsStore = false;
    bool GraviColorStore = false;
  };

  // Seconds one request may take before it is sent again, and how often.
  double requestTimeLimit = 10;
  int requestTries = 3;

  std::vector<platform::backend::CatalogItem> gameItemsCatalog;
  std::vector<platform::backend::StoreItem> itemsStore;
  std::vector<platform::backend::StoreItem> weaponStore;
  std::vector<platform::backend::StoreItem> playerStore;
  std::vector<platform::backend::StoreItem> carsStore;
  std::vector<platform::backend::StoreItem> objectPacksStore;
  std::vector<platform::backend::StoreItem> graviColorStore;
  LoadingState loadingState;
  std::map<std::string, const platform::backend::CatalogItem*> ItemsByID;

  std::vector<std::function<void()>> OnDatabaseStartLoading;
  std::vector<std::function<void()>> OnDatabaseLoaded;

  bool IsLoaded() const { return isLoaded_; }
  // The loading gave up on a request after its last try.
  bool unavailable() const { return unavailable_; }

  // Clears the lists and loads them again.
  void LoadDatabase();

  static const platform::backend::CatalogItem* GetItemByID(platform::engine::Engine& engine, const std::string& id);
  static bool InInventory(platform::engine::Engine& engine, const std::string& itemID);
  // Uses up `amount` units of the inventory item with instance id `id`.
  // `result` gets the remaining uses, or -1 when the backend refused or could
  // not be reached (nothing changes then).
  static void ConsumeItem(platform::engine::Engine& engine, const std::string& id, int32_t amount,
                          std::function<void(int32_t)> result);

 public:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void SendStep();
  void Answered(uint64_t attempt);
  void Failed(uint64_t attempt, const platform::backend::Error& error);
  void Raise(std::vector<std::function<void()>>& handlers);

  bool isLoaded_ = false;
  bool unavailable_ = false;
  bool loading_ = false;
  int step_ = 0;       // 0 catalogue, 1..5 the stores
  int tries_ = 0;
  uint64_t attempt_ = 0;
  double waited_ = 0;
  platform::core::ListenerId sceneLoads_ = 0;
};

}  // namespace Backend
