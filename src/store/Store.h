// Store: the lobby's store and inventory screen. It turns the backend's loaded
// stores into item cards sorted into tabs, sells items for "GM" and "VM"
// through a confirmation dialog, shows what the player owns (also without a
// connection, from the offline file "OfflineItems"), lets the player choose a
// skin and a physics-gun colour among owned items, shows the chosen skin on
// the lobby's turntable and pays currency for a watched rewarded advert.
//
// The rest of the game learns the choices through the preferences "Skin" and
// "PhysicGunColor" (read by the session when it spawns the player) and the
// owned emotes through LocalStoreDatabase::temporyAnimationData.
//
// Beyond the bare flow: one purchase or advert reward is under way at a time
// (a burst of clicks buys once), every refusal is told to the player on
// `purchaseNotice`, not only logged, and a catalogue loading that gave up
// says so on the loading indicator.
//
// Contents: ConfirmPurchase | Store: fields | operations | hooks and callbacks
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backend/AccountInfo.h"
#include "backend/LocalStoreDatabase.h"
#include "backend/ServiceManager.h"
#include "backend/StoreItemClass.h"
#include "foundation/Singletons.h"
#include "lobby/LobbySkinRotation.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Transform.h"
#include "platform/scene/AnimatorController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "player/SkinDatabase.h"
#include "store/HandlerSlot.h"
#include "store/StoreItemEntity.h"

// The store's purchase confirmation dialog (its widgets are set in the scene).
struct ConfirmPurchase {
  template <class T>
  using Ref = platform::engine::Ref<T>;

  Ref<platform::engine::GameObject> panel;
  Ref<platform::ui::Text> itemNameText;
  Ref<platform::ui::Text> priceText;
  Ref<platform::ui::Image> itemIconImage;
  Ref<platform::ui::Image> priceIcon;
  platform::engine::AssetRef<platform::engine::Picture> gmIcon;
  platform::engine::AssetRef<platform::engine::Picture> vmIcon;
  std::function<void(bool)> result;  // the pending answer; none while no dialog is open

  void Open(platform::engine::Engine& engine, const std::string& name, int32_t price, const std::string& vcCode,
            std::function<void(bool)> confirmResult);
  void Confirm(bool confirm);
};

class Store : public ComponentSingleton<Store> {
 public:
  template <class T>
  using Ref = platform::engine::Ref<T>;
  using Cards = std::vector<Ref<platform::engine::GameObject>>;
  using Categories = std::array<Cards, kStoreItemClassCount>;

  using ConfirmPurchase = ::ConfirmPurchase;

  // --- fields ------------------------------------------------------------------------
  platform::engine::AssetRef<LocalStoreDatabase> localStoreDatabase{LocalStoreDatabase::kAssetName};
  ConfirmPurchase confirmPurchase;
  Ref<platform::ui::Text> cashText;
  Ref<platform::ui::Text> zorbixText;
  Ref<platform::engine::Transform> storeRoot;
  Ref<platform::engine::Transform> inventoryRoot;
  platform::engine::AssetRef<platform::engine::GameObject> storeItemEntityTemplate;
  Ref<platform::ui::Button> storeButton;
  Ref<platform::engine::GameObject> storeLoadingIndicator;
  Ref<LobbySkinRotation> lobbySkinRotation;
  platform::engine::AssetRef<SkinDatabase> skinDatabase;
  Ref<platform::engine::Transform> skinRoot;
  platform::engine::AssetRef<platform::scene::AnimatorController> animatorController;  // none: previews stand still
  Ref<platform::ui::Text> storeCategory;
  Ref<platform::engine::GameObject> purchasingPanel;
  // The two pages of the screen, and the line that tells the player why a
  // purchase or a reward did not happen.
  Ref<platform::engine::GameObject> storePage;
  Ref<platform::engine::GameObject> inventoryPage;
  Ref<platform::ui::Text> purchaseNotice;

  std::vector<Ref<platform::engine::GameObject>> visualSkins;  // previews made so far (and those authored under skinRoot)
  Cards inventoryStoreItems;
  Ref<StoreItemEntity> previousSelectedSkin;
  Ref<StoreItemEntity> previousSelectedPhysicGunColor;
  Ref<Backend::ServiceManager> serviceManager;
  Backend::InventoryItems offlineItems;
  Backend::InventoryItems lastUpdatedInventoryItems;
  Categories storeCategories;
  Categories inventoryCategories;

  // The loaded local item list (null when the asset is missing).
  LocalStoreDatabase* database();

  // --- operations ----------------------------------------------------------------------
  void ActiveStoreCategory(const std::string& name);
  void ActiveInventoryCategory(const std::string& name);
  void ConfirmPurchaseButton(bool value);
  // 0 pays 500 "GM", any other value 1 "VM", once the advert was watched to the end.
  void ShowRewardVideo(int32_t moneyType);
  void BuyChest();
  void SetStoreSkin(const std::string& name);
  void SetPhysicGunColor(const std::string& name);
  void ActiveVisiualSkin(const std::string& name);
  void UpdateInventory(Backend::InventoryItems inventoryItems, bool offline);
  void UpdateVirtualCurrencyUI();
  void MakePurchase(const std::string& name, int32_t price, const std::string& virtualCurrency,
                    const std::string& storeID, StoreItemEntity* itemEntity);
  // Shows the store page or the inventory page of the screen.
  void ShowStorePage(bool store);

  // True while a purchase or an advert reward is under way.
  bool busy() const { return busy_; }
  // What the player was last told on purchaseNotice.
  std::string notice() const;

  // --- hooks and callbacks -----------------------------------------------------------------
  void Awake() override;
  void OnEnable() override;
  void Start() override;
  // Only while the catalogue loads: tells when the loading gave up.
  void Update() override;
  void OnDestroy() override;

 private:
  void OnLoggedInCallback(bool loggedIn);
  void DatabaseStartLoadingCallback();
  void DatabaseLoadedCallback();
  void ShowOfflineInventory();
  void SaveOfflineItems(const Backend::InventoryItems& items);
  void LoadStore();
  void AddToStore(const std::vector<platform::backend::StoreItem>& storeItems, const std::string& storeID);
  void MirrorPurchase(const std::string& name, int32_t price, const std::string& virtualCurrency,
                      const std::vector<platform::backend::ItemInstance>& granted);
  void Discard(platform::engine::GameObject* card);
  platform::engine::GameObject* MakeCard(platform::engine::Transform* parent, const std::string& name);
  void Tell(const std::string& text);
  void SetBusy(bool busy);
  static void ShowCategory(Categories& categories, const std::string& name);
  static std::string RefusalText(const platform::backend::Error& error, const std::string& name,
                                 const std::string& virtualCurrency);

  bool busy_ = false;
  bool storeBuilt_ = false;
  bool loading_ = false;  // the catalogue loads; the indicator is shown
  uint64_t rewardAttempt_ = 0;  // a finished advert pays only for the attempt it belongs to
  Cards storeCards_;
  store::HandlerSlot<bool> loggedIn_;
  store::HandlerSlot<> startLoading_;
  store::HandlerSlot<> loaded_;
};
