/*
 * Runs the lobby's shop and inventory: it builds cards from the catalogue and the player's items,
 * takes a purchase through the dialog to the backend, and applies the chosen skin and colour.
 * Start picks the offline file or the account's mirror, and the sign-in and catalogue handlers
 * refresh the screens later. LoadStore makes the shop cards and UpdateInventory the owned ones;
 * both file them by tab for ShowCategory. Purchases and adverts share busy_, and a set
 * confirmPurchase.result means the dialog is waiting, so either one blocks a new start. A finished
 * inventory rebuild is also saved as the offline file.
 */
#include "store/Store.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "ads/Advertising.h"
#include "backend/BackendDatabase.h"
#include "backend/ShopConstant.h"
#include "levels/SaveLoadManager.h"
#include "platform/engine/Engine.h"
#include "platform/scene/Animator.h"

using Backend::AccountInfo;
using Backend::BackendDatabase;
using Backend::ShopConstant;
using platform::backend::ErrorCode;
using platform::backend::ItemInstance;
using platform::engine::GameObject;
using platform::engine::Ref;

SANDBOX_RECORD(ConfirmPurchase) {
  t.Field("panel", &ConfirmPurchase::panel);
  t.Field("itemNameText", &ConfirmPurchase::itemNameText);
  t.Field("priceText", &ConfirmPurchase::priceText);
  t.Field("itemIconImage", &ConfirmPurchase::itemIconImage);
  t.Field("priceIcon", &ConfirmPurchase::priceIcon);
  t.Field("gmIcon", &ConfirmPurchase::gmIcon);
  t.Field("vmIcon", &ConfirmPurchase::vmIcon);
}

SANDBOX_COMPONENT(Store) {
  t.Field("localStoreDatabase", &Store::localStoreDatabase);
  t.Field("confirmPurchase", &Store::confirmPurchase);
  t.Field("cashText", &Store::cashText);
  t.Field("zorbixText", &Store::zorbixText);
  t.Field("storeRoot", &Store::storeRoot);
  t.Field("inventoryRoot", &Store::inventoryRoot);
  t.Field("storeItemEntityTemplate", &Store::storeItemEntityTemplate);
  t.Field("storeButton", &Store::storeButton);
  t.Field("storeLoadingIndicator", &Store::storeLoadingIndicator);
  t.Field("lobbySkinRotation", &Store::lobbySkinRotation);
  t.Field("skinDatabase", &Store::skinDatabase);
  t.Field("skinRoot", &Store::skinRoot);
  t.Field("animatorController", &Store::animatorController);
  t.Field("storeCategory", &Store::storeCategory);
  t.Field("purchasingPanel", &Store::purchasingPanel);
  t.Field("storePage", &Store::storePage);
  t.Field("inventoryPage", &Store::inventoryPage);
  t.Field("purchaseNotice", &Store::purchaseNotice);
}

namespace {

// Loading and saving must use the same key and folder, or the saved inventory is not found again.
constexpr const char* kOfflineItemsKey = "OfflineItems";
constexpr const char* kDefaultSkin = "Prisoner";
constexpr const char* kDefaultColor = "Blue";
constexpr const char* kLoadingText = "Loading the store...";
constexpr const char* kUnavailableText = "The store is unavailable now";

std::string OfflineFolder(platform::engine::Engine& engine) {
  return engine.application().persistentDataPath().string() + "/";
}

// The tab of a store card, by the catalogue item's class; Default: no tab.
StoreItemClass TabOfItemClass(const std::string& itemClass) {
  if (itemClass == ShopConstant::PlayerItemClass) return StoreItemClass::Skin;
  if (itemClass == ShopConstant::WeaponItemClass) return StoreItemClass::Weapon;
  if (itemClass == ShopConstant::EmoteItemClass) return StoreItemClass::Animation;
  if (itemClass == ShopConstant::CarItemClass) return StoreItemClass::Cars;
  if (itemClass == ShopConstant::GraviColorItemClass) return StoreItemClass::PhysicGunColor;
  if (itemClass == ShopConstant::ObjectsPackItemClass) return StoreItemClass::ObjectsPack;
  if (itemClass == ShopConstant::GameItemClass) return StoreItemClass::UseItems;
  return StoreItemClass::Default;
}

// The caption over the cards: the tab's name as its button shows it, not the item class.
std::string CategoryCaption(const std::string& name) {
  // Tabs not listed keep their own name: "Skin" is shown as "Skins", while "Weapon" and "All" stay
  // as they are.
  static constexpr std::pair<const char*, const char*> kCaptions[] = {
      {"Skin", "Skins"},   {"Animation", "Emotes"}, {"PhysicGunColor", "Colours"},
      {"UseItems", "Items"}, {"ObjectsPack", "Packs"},
  };
  for (const auto& [tab, caption] : kCaptions)
    if (name == tab) return caption;
  return name;
}

// Null whenever the account has no mirror yet, so the caller has to test it.
platform::backend::PlayerCombinedInfo* MutableInfo(platform::engine::Engine& engine) {
  // The account hands its mirror out read-only; the store keeps it in step
  // with what a confirmed purchase granted, as the account does for grants.
  return const_cast<platform::backend::PlayerCombinedInfo*>(AccountInfo::Info(engine));
}

}  // namespace

// --- ConfirmPurchase -------------------------------------------------------------------------

void ConfirmPurchase::Open(platform::engine::Engine& engine, const std::string& name, int32_t price,
                           const std::string& vcCode, std::function<void(bool)> confirmResult) {
  const std::string picture = StoreItemEntity::PictureName(name);
  // Without a picture the dialog shows none, rather than the last item's.
  if (itemIconImage) {
    const bool found = engine.resources().Exists(platform::engine::AssetKind::Picture, picture);
    itemIconImage->SetSprite(found ? picture : "");
    // The dialog's image is reused, so the tint is set in both cases; otherwise the no-picture
    // colour would stay on the next item that has a picture.
    itemIconImage->color = found ? platform::core::Color(1, 1, 1, 1) : StoreItemEntity::kNoPictureColor;
  }
  if (priceText) priceText->SetText(fmt::format("Price: {}", price));
  if (itemNameText) itemNameText->SetText(name);
  if (priceIcon) {
    if (vcCode == ShopConstant::GameMoney) priceIcon->SetSprite(gmIcon.name);
    else if (vcCode == ShopConstant::VipMoney) priceIcon->SetSprite(vmIcon.name);
  }
  if (panel) panel->SetActive(true);
  // From here until Confirm a set result marks the dialog as open. Opening it again would replace
  // this handler without calling it, which is why MakePurchase tests result first.
  result = std::move(confirmResult);
}

void ConfirmPurchase::Confirm(bool confirm) {
  // The handler is taken out before it runs, so one that opens the dialog again does not get its
  // new handler wiped. The explicit null is needed because a moved-from std::function has no
  // defined content. A second click finds nothing to call.
  auto answer = std::move(result);
  result = nullptr;
  if (panel) panel->SetActive(false);
  if (answer) answer(confirm);
}

// --- hooks and callbacks ---------------------------------------------------------------------

LocalStoreDatabase* Store::database() {
  // Null when no list is named; callers test the result before use.
  if (localStoreDatabase.empty()) return nullptr;
  return engine().resources().Load<LocalStoreDatabase>(localStoreDatabase.name);
}

void Store::Awake() {
  Singleton::Awake();
  serviceManager.Reset(Backend::ServiceManager::Instance(engine()));
  // Hidden until the catalogue reports: the start of loading shows the button greyed out, and the
  // end makes it usable.
  if (storeButton) storeButton->gameObject().SetActive(false);
  if (purchasingPanel) purchasingPanel->SetActive(false);
  if (confirmPurchase.panel) confirmPurchase.panel->SetActive(false);
  // Previews authored under the turntable count as made already.
  if (skinRoot)
    for (int i = 0; i < skinRoot->childCount(); ++i) visualSkins.emplace_back(&skinRoot->GetChild(i)->gameObject());

  auto& prefs = engine().prefs();
  // Has to follow the loop above: ActiveVisiualSkin looks in visualSkins first and would otherwise
  // create a second copy of a preview already under skinRoot.
  if (prefs.HasKey("Skin")) {
    ActiveVisiualSkin(prefs.GetString("Skin"));
  } else {
    prefs.SetString("Skin", kDefaultSkin);
    ActiveVisiualSkin(kDefaultSkin);
  }
  // Only stored here. The mark on the colour's card is set by UpdateInventory once that card
  // exists.
  if (!prefs.HasKey("PhysicGunColor")) prefs.SetString("PhysicGunColor", kDefaultColor);
}

void Store::OnEnable() {
  // The account and the catalogue may outlive this store, so the handlers hold a Ref and test it
  // instead of using `this`.
  Ref<Store> self(this);
  if (AccountInfo* account = AccountInfo::Instance(engine()); account && !loggedIn_.attached())
    loggedIn_.Attach(*account, account->OnLoggedIn, [self](bool loggedIn) {
      if (self) self->OnLoggedInCallback(loggedIn);
    });
  // OnEnable can run more than once; attached() keeps the handlers from being added again. Testing
  // loaded_ covers startLoading_ too, as the two are attached together. If the catalogue is not
  // there yet, a later enable tries again.
  if (BackendDatabase* catalogue = BackendDatabase::Instance(engine()); catalogue && !loaded_.attached()) {
    startLoading_.Attach(*catalogue, catalogue->OnDatabaseStartLoading, [self] {
      if (self) self->DatabaseStartLoadingCallback();
    });
    loaded_.Attach(*catalogue, catalogue->OnDatabaseLoaded, [self] {
      if (self) self->DatabaseLoadedCallback();
    });
  }
}

// Empties the handlers in the lists of the account and the catalogue, which would otherwise keep
// them for a store that is gone.
void Store::OnDestroy() {
  loggedIn_.Release();
  startLoading_.Release();
  loaded_.Release();
}

void Store::Start() {
  AccountInfo* account = AccountInfo::Instance(engine());
  // Without a backend to sign in to (or with only the file's inventory in the
  // mirror) the inventory comes from the offline file, as without internet.
  if (!account || !account->client() || account->offline() || !AccountInfo::CheckInternetConnection(engine())) {
    ShowOfflineInventory();
    return;
  }
  // The account signed in, or the catalogue loaded, before this lobby's store
  // was there to hear it.
  if (BackendDatabase* catalogue = BackendDatabase::Instance(engine()); catalogue && catalogue->IsLoaded()) {
    // The loaded callback also fills the inventory and the balances, so the sign-in branch is
    // needed only while there is no catalogue. storeBuilt_ prevents a second build when the event
    // arrived between OnEnable and Start.
    if (!storeBuilt_) DatabaseLoadedCallback();
  } else if (AccountInfo::Info(engine())) {
    OnLoggedInCallback(true);
  }
}

void Store::ShowOfflineInventory() {
  auto& files = SaveLoadManager::Files(engine());
  const std::string folder = OfflineFolder(engine());
  // Cleared before reading, so a missing or unreadable file means an empty list. UpdateInventory
  // then still adds the free items.
  offlineItems.clear();
  try {
    if (files.SaveExists(kOfflineItemsKey, folder)) offlineItems = files.Load<levels::InventoryList>(kOfflineItemsKey, folder);
  } catch (const std::exception& e) {
    engine().log().Warning("Store: the offline inventory was not read: {}", e.what());
  }
  UpdateInventory(offlineItems, true);
}

void Store::SaveOfflineItems(const Backend::InventoryItems& items) {
  try {
    // A failed save is logged and goes no further; the cards already on screen stay usable.
    SaveLoadManager::Files(engine()).Save(items, kOfflineItemsKey, OfflineFolder(engine()));
  } catch (const std::exception& e) {
    engine().log().Warning("Store: the offline inventory was not saved: {}", e.what());
  }
}

void Store::OnLoggedInCallback(bool loggedIn) {
  if (!loggedIn) {
    ShowOfflineInventory();
    return;
  }
  // Without a mirror the cards are left as they are.
  if (const auto* info = AccountInfo::Info(engine())) UpdateInventory(info->UserInventory, false);
  UpdateVirtualCurrencyUI();
}

void Store::DatabaseStartLoadingCallback() {
  if (storeButton) {
    storeButton->gameObject().SetActive(true);
    storeButton->SetInteractable(false);
  }
  if (storeLoadingIndicator) {
    storeLoadingIndicator->SetActive(true);
    if (auto* text = storeLoadingIndicator->GetComponent<platform::ui::Text>()) text->SetText(kLoadingText);
  }
  // Makes Update watch for a catalogue that turns out to be unavailable.
  loading_ = true;
  engine().log().Info("[Databse loading start...]");
}

void Store::Update() {
  if (!loading_) return;
  BackendDatabase* catalogue = BackendDatabase::Instance(engine());
  if (!catalogue || !catalogue->unavailable()) return;
  // Cleared so the text is set once. The indicator stays on screen with the new text, and the
  // button stays disabled until a catalogue does load.
  loading_ = false;
  if (storeLoadingIndicator)
    if (auto* text = storeLoadingIndicator->GetComponent<platform::ui::Text>()) text->SetText(kUnavailableText);
}

void Store::DatabaseLoadedCallback() {
  if (storeButton) {
    storeButton->gameObject().SetActive(true);
    storeButton->SetInteractable(true);
  }
  if (storeLoadingIndicator) storeLoadingIndicator->SetActive(false);
  loading_ = false;
  LoadStore();
  engine().log().Info("[Databse loading successfuly]");
  // When the catalogue arrives before the sign-in there is no mirror yet, and OnLoggedInCallback
  // fills the inventory later.
  if (const auto* info = AccountInfo::Info(engine())) UpdateInventory(info->UserInventory, false);
  UpdateVirtualCurrencyUI();
}

// --- operations ------------------------------------------------------------------------------

void Store::UpdateVirtualCurrencyUI() {
  if (cashText) cashText->SetText(std::to_string(AccountInfo::GetVirtualCurrency(engine(), ShopConstant::GameMoney)));
  if (zorbixText) zorbixText->SetText(std::to_string(AccountInfo::GetVirtualCurrency(engine(), ShopConstant::VipMoney)));
}

// A card goes at the end of the frame; until then it leaves the screen so the
// new cards (of the same names) are the only ones found there.
void Store::Discard(GameObject* card) {
  // A card that is already gone arrives as null from its Ref.
  if (!card) return;
  card->SetActive(false);
  card->transform().SetParent(nullptr, false);
  engine().Destroy(card);
}

GameObject* Store::MakeCard(platform::engine::Transform* parent, const std::string& name) {
  GameObject* prototype =
      storeItemEntityTemplate.empty() ? nullptr : engine().resources().LoadTemplate(storeItemEntityTemplate.name);
  if (!prototype) {
    engine().log().Error("Store: no card template \"{}\"", storeItemEntityTemplate.name);
    return nullptr;
  }
  GameObject* card = engine().Instantiate(*prototype, parent);
  // The object name is the item's id; CardNamed finds the card by it, so it must not be changed to
  // a display text.
  if (card) card->SetName(name);
  return card;
}

void Store::LoadStore() {
  // Built once per lobby; a second "loaded" (the lobby entered again) rebuilds.
  for (auto& card : storeCards_) Discard(card.get());
  storeCards_.clear();
  // The tabs refer to the same cards as storeCards_, so both are emptied together.
  storeCategories = {};
  BackendDatabase* catalogue = BackendDatabase::Instance(engine());
  if (!catalogue) return;
  AddToStore(catalogue->playerStore, ShopConstant::PlayerStoreID);
  AddToStore(catalogue->weaponStore, ShopConstant::WeaponStoreID);
  AddToStore(catalogue->carsStore, ShopConstant::CarsStoreID);
  AddToStore(catalogue->graviColorStore, ShopConstant::GraviColorStoreID);
  AddToStore(catalogue->objectPacksStore, ShopConstant::ObjectsStoreID);
  AddToStore(catalogue->itemsStore, ShopConstant::ItemsStoreID);
  // Reached only with a catalogue; without one the flag keeps its value and Start can still build
  // later.
  storeBuilt_ = true;
}

void Store::AddToStore(const std::vector<platform::backend::StoreItem>& storeItems, const std::string& storeID) {
  LocalStoreDatabase* local = database();
  for (const platform::backend::StoreItem& storeItem : storeItems) {
    const platform::backend::CatalogItem* item = BackendDatabase::GetItemByID(engine(), storeItem.ItemId);
    // A store item the catalogue does not hold cannot be described: no card.
    if (!item || !local || !local->Contains(storeItem.ItemId)) continue;
    GameObject* card = MakeCard(storeRoot.get(), storeItem.ItemId);
    auto* entity = card ? card->GetComponent<StoreItemEntity>() : nullptr;
    if (!entity) continue;
    // An item counts as owned when the account holds it or when the local list counts it as local.
    const bool owned = BackendDatabase::InInventory(engine(), item->ItemId) || local->ContainsInLocal(item->ItemId);
    const std::string id = item->ItemId;
    // The click handler gets its own copies of the id and the prices, so it does not depend on the
    // catalogue's lists staying in place. The card is held by Ref because a rebuild may discard it
    // before the purchase ends.
    const platform::backend::PriceMap prices = storeItem.VirtualCurrencyPrices;
    Ref<StoreItemEntity> entityRef(entity);
    entity->Init(*item, "", StoreItemClass::Skin, prices, owned, [this, id, prices, storeID, entityRef] {
      auto gm = prices.find(ShopConstant::GameMoney);
      if (gm == prices.end()) return;
      // A game-money price other than zero wins; zero means the item is sold for the other
      // currency. Prices of 50 and 2 charge 50 GameMoney, while 0 and 2 charge 2 VipMoney.
      if (gm->second != 0) {
        MakePurchase(id, static_cast<int32_t>(gm->second), ShopConstant::GameMoney, storeID, entityRef.get());
        return;
      }
      auto vm = prices.find(ShopConstant::VipMoney);
      if (vm == prices.end()) return;
      MakePurchase(id, static_cast<int32_t>(vm->second), ShopConstant::VipMoney, storeID, entityRef.get());
    });
    storeCards_.emplace_back(card);
    StoreItemClass tab = TabOfItemClass(item->ItemClass);
    // storeCards_ holds the card in either case, so LoadStore discards it on a rebuild even when
    // it has no tab.
    if (tab != StoreItemClass::Default) storeCategories[static_cast<int>(tab)].emplace_back(card);
  }
}

void Store::MakePurchase(const std::string& name, int32_t price, const std::string& virtualCurrency,
                         const std::string& storeID, StoreItemEntity* itemEntity) {
  engine().log().Info("name {} price {} vc {}", name, price, virtualCurrency);
  // One purchase at a time: a burst of clicks opens one dialog and buys once.
  if (busy_ || confirmPurchase.result) return;
  // Tested before the dialog opens, against the account's local balance: 100 is enough for a price
  // of 100, 99 is not. The backend can still refuse for lack of funds, which RefusalText covers.
  if (AccountInfo::GetVirtualCurrency(engine(), virtualCurrency) < price) {
    engine().log().Info("No money {}", virtualCurrency);
    Tell(fmt::format("Not enough {} for {}", virtualCurrency, name));
    return;
  }
  // The manager may not have existed in Awake, or may be gone since, so it is looked up again.
  if (!serviceManager) serviceManager.Reset(Backend::ServiceManager::Instance(engine()));
  if (!serviceManager || !AccountInfo::IsConnected(engine())) {
    Tell("The store needs a connection to the backend");
    return;
  }
  // Removes the message of the previous attempt.
  Tell("");
  // The dialog and the backend answer later, when the shop may have been rebuilt or the lobby
  // left; both are therefore held by Ref and tested at each use.
  Ref<StoreItemEntity> card(itemEntity);
  Ref<Store> self(this);
  confirmPurchase.Open(engine(), name, price, virtualCurrency, [self, name, price, virtualCurrency, storeID,
                                                                      card](bool confirmed) {
    if (!self || !confirmed) return;
    // Tested again, since the manager can disappear while the dialog waits for an answer.
    if (!self->serviceManager) {
      self->Tell("The store needs a connection to the backend");
      return;
    }
    // Confirm has already emptied result, so busy_ takes over as the guard against a second
    // purchase. It is set before the call so that an answer given at once still clears it
    // afterwards.
    self->SetBusy(true);
    self->serviceManager->MakePurchase(
        name, price, virtualCurrency, storeID,
        [self, name, price, virtualCurrency, card](const std::vector<ItemInstance>& granted) {
          if (!self) return;
          if (card) card->Purchased();
          self->SetBusy(false);
          self->UpdateVirtualCurrencyUI();
          // Adds the item to the local inventory and rebuilds the cards; it leaves the balances
          // alone.
          self->MirrorPurchase(name, price, virtualCurrency, granted);
          self->Tell(fmt::format("Bought {}", name));
        },
        [self, name, virtualCurrency] {
          if (!self) return;
          self->engine().log().Info("Error when purchasing {}", name);
          self->SetBusy(false);
          // The conditional gives a temporary, which the reference keeps alive to the end of the
          // handler. If the manager is gone, a default error stands in.
          const platform::backend::Error& error =
              self->serviceManager ? self->serviceManager->lastPurchaseError : platform::backend::Error{};
          self->Tell(RefusalText(error, name, virtualCurrency));
        });
  });
}

void Store::MirrorPurchase(const std::string& name, int32_t price, const std::string& virtualCurrency,
                           const std::vector<ItemInstance>& granted) {
  platform::backend::PlayerCombinedInfo* info = MutableInfo(engine());
  if (!info) return;
  const platform::backend::CatalogItem* item = BackendDatabase::GetItemByID(engine(), name);
  // An item the catalogue does not know is treated as not stackable and gets an entry of its own.
  const bool stackable = item && item->IsStackable;
  // Only the first granted instance is read; an empty answer gives an empty id and no count.
  const std::string instanceId = granted.empty() ? std::string() : granted.front().ItemInstanceId;
  // The backend adds its uses per purchase to the stack and answers with the
  // stack; its count is the one to mirror (one use when it gives none).
  const std::optional<int32_t> grantedUses = granted.empty() ? std::nullopt : granted.front().RemainingUses;
  // The answer's count replaces the held one and is not added to it: with 3 uses held, an answer
  // of 8 makes 8, and an answer without a count makes 4.
  if (stackable && BackendDatabase::InInventory(engine(), name)) {
    if (ItemInstance* held = AccountInfo::GetInventoryItemByInstanceID(engine(), instanceId);
        held && held->RemainingUses)
      *held->RemainingUses = grantedUses ? *grantedUses : *held->RemainingUses + 1;
  } else {
    ItemInstance bought;
    bought.ItemId = name;
    bought.UnitPrice = static_cast<uint32_t>(price);
    bought.UnitCurrency = virtualCurrency;
    // The first purchase of a stackable item starts the stack with the granted count, or with 1.
    // The instance id is kept so that a later purchase can find this stack.
    if (stackable) {
      bought.ItemInstanceId = instanceId;
      bought.RemainingUses = grantedUses ? *grantedUses : 1;
    }
    info->UserInventory.push_back(std::move(bought));
  }
  UpdateInventory(info->UserInventory, false);
}

std::string Store::RefusalText(const platform::backend::Error& error, const std::string& name,
                               const std::string& virtualCurrency) {
  switch (error.code) {
    case ErrorCode::InsufficientFunds: return fmt::format("Not enough {} for {}", virtualCurrency, name);
    case ErrorCode::ItemAlreadyOwned: return fmt::format("You own {} already", name);
    case ErrorCode::WrongPrice: return fmt::format("The price of {} has changed", name);
    case ErrorCode::ConnectionFailed: return "The store could not reach the backend";
    case ErrorCode::NotAuthenticated: return "The store needs a connection to the backend";
    // Covers the codes without a text of their own, so a refusal always shows something.
    default: return fmt::format("The purchase of {} was refused", name);
  }
}

void Store::ConfirmPurchaseButton(bool value) { confirmPurchase.Confirm(value); }

// The list comes in by value: the free items added below reach the cards and the offline file, but
// not the account's mirror that callers pass in.
void Store::UpdateInventory(Backend::InventoryItems inventoryItems, bool offline) {
  for (auto& card : inventoryStoreItems) Discard(card.get());
  inventoryStoreItems.clear();
  lastUpdatedInventoryItems.clear();
  inventoryCategories = {};
  LocalStoreDatabase* local = database();
  // The old cards are gone by now, so without the local list the inventory is empty. Returning
  // here also leaves the offline file as it was.
  if (!local) {
    engine().log().Error("Store: no local store list \"{}\"", localStoreDatabase.name);
    return;
  }
  // This list belongs to the loaded asset and not to the store, so without clearing it each
  // rebuild would add the same emotes again.
  local->temporyAnimationData.clear();
  const std::string skin = engine().prefs().GetString("Skin");
  const std::string color = engine().prefs().GetString("PhysicGunColor");

  auto addFreeItems = [&](Backend::InventoryItems& items) {
    for (const Old::StoreItem& entry : local->storeItems) {
      if (!entry.localItem) continue;
      // The offline file was saved with the free items in it, so without this test they would
      // appear twice after loading.
      bool held = std::any_of(items.begin(), items.end(), [&](const ItemInstance& i) { return i.ItemId == entry.name; });
      if (held) continue;
      ItemInstance free;
      free.ItemId = entry.name;
      free.ItemClass = entry.itemClass;
      items.push_back(std::move(free));
    }
  };
  addFreeItems(inventoryItems);
  // inventoryItems is a copy, so the member needs the free items added separately.
  if (offline) addFreeItems(offlineItems);

  for (const ItemInstance& item : inventoryItems) {
    const Old::StoreItem* entry = local->Find(item.ItemId);
    // An item the local list does not know gets no card and is also left out of the saved file.
    if (!entry) continue;
    const std::string entryName = entry->name;
    GameObject* card = MakeCard(inventoryRoot.get(), entryName);
    auto* entity = card ? card->GetComponent<StoreItemEntity>() : nullptr;
    if (!entity) continue;
    const StoreItemClass kind = ParseStoreItemClass(entry->itemClass);
    // Must come before SetStoreSkin and SetPhysicGunColor below: they look the card up in this tab
    // and do nothing when it is not there.
    inventoryCategories[static_cast<int>(kind)].emplace_back(card);
    // Skins and gun colours are chosen by a click; other kinds get a handler that does nothing.
    std::function<void()> onClick;
    Ref<Store> self(this);
    if (kind == StoreItemClass::PhysicGunColor)
      onClick = [self, entryName] {
        if (self) self->SetPhysicGunColor(entryName);
      };
    else if (kind == StoreItemClass::Skin)
      onClick = [self, entryName] {
        if (self) self->SetStoreSkin(entryName);
      };
    else
      onClick = [] {};
    entity->Init(item, entry->rarity, kind, std::move(onClick));
    // Selects the saved skin again, which puts the mark on the new card and shows the preview. The
    // preference gets the same name back, so it does not change.
    if (kind == StoreItemClass::Skin && entryName == skin) SetStoreSkin(entryName);
    if (kind == StoreItemClass::Animation) local->temporyAnimationData.push_back(*entry);
    if (kind == StoreItemClass::PhysicGunColor && entryName == color) SetPhysicGunColor(entryName);
    inventoryStoreItems.emplace_back(card);
    // Recorded only once the card exists, so this list, and with it the offline file, matches the
    // cards shown.
    lastUpdatedInventoryItems.push_back(item);
  }
  SaveOfflineItems(lastUpdatedInventoryItems);
}

namespace {

// Compares object names as set by MakeCard. Null when no card matches or the match has no
// StoreItemEntity.
StoreItemEntity* CardNamed(Store::Cards& cards, const std::string& name) {
  for (auto& card : cards)
    if (card && card->name() == name) return card->GetComponent<StoreItemEntity>();
  return nullptr;
}

void MoveMark(Ref<StoreItemEntity>& previous, StoreItemEntity& chosen) {
  // Off comes before on: when the chosen card is also the previous one, the reverse order would
  // leave it unmarked. The previous card may have been discarded by a rebuild, hence the test.
  if (previous && previous->boughtIcon) previous->boughtIcon->SetActive(false);
  previous.Reset(&chosen);
  if (chosen.boughtIcon) chosen.boughtIcon->SetActive(true);
}

}  // namespace

void Store::SetStoreSkin(const std::string& name) {
  StoreItemEntity* card = CardNamed(inventoryCategories[static_cast<int>(StoreItemClass::Skin)], name);
  // A name without a card returns before the preference is written, so only a skin shown in the
  // inventory can be stored.
  if (!card) return;
  MoveMark(previousSelectedSkin, *card);
  engine().prefs().SetString("Skin", name);
  ActiveVisiualSkin(name);
}

void Store::SetPhysicGunColor(const std::string& name) {
  StoreItemEntity* card = CardNamed(inventoryCategories[static_cast<int>(StoreItemClass::PhysicGunColor)], name);
  // As with skins, the stored colour changes only when its card is there. There is no preview to
  // switch.
  if (!card) return;
  MoveMark(previousSelectedPhysicGunColor, *card);
  engine().prefs().SetString("PhysicGunColor", name);
}

void Store::ActiveVisiualSkin(const std::string& name) {
  GameObject* model = nullptr;
  // A preview made earlier is reused, so a skin is created at most once while its preview exists.
  for (auto& preview : visualSkins)
    if (preview && preview->name() == name) model = preview.get();
  if (!model) {
    const GameObject* prototype = nullptr;
    if (auto* skins = skinDatabase.empty() ? nullptr : engine().resources().Load<SkinDatabase>(skinDatabase.name))
      for (const auto& skin : skins->skins) {
        // The reference's name is a resource name, so the template is loaded to compare its object
        // name. The loop does not stop at a match; the last one counts.
        const GameObject* candidate = engine().resources().LoadTemplate(skin.name);
        if (candidate && candidate->name() == name) prototype = candidate;
      }
    if (!prototype || !skinRoot) {
      // An information line, not an error: a skin the store lists may have
      // no model yet (the default one among them), and the preview then
      // stays as it was.
      engine().log().Info("Скин не найден");
      return;
    }
    // The turn about the vertical axis is more than two full circles: -930.55 plus three times 360
    // is 149.45 degrees.
    model = engine().Instantiate(*prototype, skinRoot->position(), platform::core::Quaternion::Euler(0, -930.55f, 0));
    if (!model) return;
    // The loop at the top finds the preview by this name next time.
    model->SetName(name);
    model->transform().SetParent(skinRoot.get(), true);
    if (!animatorController.empty())
      if (auto* controller = engine().resources().Load<platform::scene::AnimatorController>(animatorController.name))
        model->AddComponent<platform::scene::Animator>().SetController(controller);
    visualSkins.emplace_back(model);
  }
  // Runs for new and reused previews alike. A new one is already in the list, so this one pass
  // shows it and hides the others.
  for (auto& preview : visualSkins)
    if (preview) preview->SetActive(preview.get() == model);
  if (lobbySkinRotation) lobbySkinRotation->SetSkin(&model->transform());
}

void Store::ShowCategory(Categories& categories, const std::string& name) {
  // Handled before parsing, because "All" stands for the whole set of tabs and not for one item
  // class.
  if (name == "All") {
    for (auto& tab : categories)
      for (auto& card : tab)
        if (card) card->SetActive(true);
    return;
  }
  const StoreItemClass kind = ParseStoreItemClass(name);
  // Hiding the cards of all tabs first means the previous tab need not be remembered. Empty Refs
  // are passed over.
  for (auto& tab : categories)
    for (auto& card : tab)
      if (card) card->SetActive(false);
  for (auto& card : categories[static_cast<int>(kind)])
    if (card) card->SetActive(true);
}

void Store::ActiveStoreCategory(const std::string& name) {
  if (storeCategory) storeCategory->SetText(CategoryCaption(name));
  // Takes the tab's own name and not the caption, since ShowCategory parses it: "Skin", not
  // "Skins".
  ShowCategory(storeCategories, name);
}

void Store::ActiveInventoryCategory(const std::string& name) {
  ShowCategory(inventoryCategories, name);
  engine().log().Info("{}", name == "All" ? std::string("All") : StoreItemClassName(ParseStoreItemClass(name)));
}

void Store::ShowStorePage(bool store) {
  if (storePage) storePage->SetActive(store);
  if (inventoryPage) inventoryPage->SetActive(!store);
}

void Store::ShowRewardVideo(int32_t moneyType) {
  if (busy_ || confirmPurchase.result) return;
  // Zero pays GameMoneyAmountPerTime of GameMoney; any other value pays 1 VipMoney.
  const std::string currency = moneyType == 0 ? ShopConstant::GameMoney : ShopConstant::VipMoney;
  const int32_t amount = moneyType == 0 ? ShopConstant::GameMoneyAmountPerTime : 1;
  SetBusy(true);
  Tell("");
  // If the counter stood at 4, this attempt is 5. The first outcome finds 5 and raises it to 6, so
  // a second report from the same advert no longer matches and returns.
  const uint64_t attempt = ++rewardAttempt_;
  Ref<Store> self(this);
  // Each outcome counts once, and only for this attempt: an advert that
  // reports twice, or late, pays nothing more.
  auto failed = [self, attempt] {
    if (!self || self->rewardAttempt_ != attempt) return;
    ++self->rewardAttempt_;
    self->SetBusy(false);
    self->engine().log().Info("Vc reward failed");
    self->Tell("The advert did not finish: nothing was paid");
  };
  auto finished = [self, attempt, currency, amount] {
    if (!self || self->rewardAttempt_ != attempt) return;
    ++self->rewardAttempt_;
    platform::engine::Engine& engine = self->engine();
    // busy_ stays set while the grant is on its way and is cleared in the answer, whether granted
    // or refused, so no purchase starts in between.
    AccountInfo::AddVirtualCurrencyRequest(
        engine, currency, amount,
        [self, currency, amount](bool granted) {
          if (!self) return;
          self->SetBusy(false);
          self->UpdateVirtualCurrencyUI();
          if (granted) {
            self->engine().log().Info("Vc reward added");
            self->Tell(fmt::format("+{} {}", amount, currency));
          } else {
            self->Tell("The reward was refused by the backend");
          }
        },
        platform::backend::GrantReason::RewardedAdvert);
  };
  Advertising* ads = Advertising::Instance(engine());
  if (!ads) {
    // Without an advert component the failure handler is called directly, which clears busy_ and
    // shows the notice just as a failed advert does.
    failed();
    return;
  }
  ads->RewardVideo(finished, failed);
}

void Store::BuyChest() {
  if (!serviceManager) serviceManager.Reset(Backend::ServiceManager::Instance(engine()));
  if (serviceManager) serviceManager->GiveBasicChest();
  else Tell("The store needs a connection to the backend");
}

void Store::SetBusy(bool busy) {
  // The flag and the panel change together here; setting busy_ elsewhere would let the panel
  // disagree with what is blocked.
  busy_ = busy;
  if (purchasingPanel) purchasingPanel->SetActive(busy);
}

void Store::Tell(const std::string& text) {
  // An empty text clears the notice.
  if (purchaseNotice) purchaseNotice->SetText(text);
}

std::string Store::notice() const { return purchaseNotice ? purchaseNotice->text : std::string(); }
