// The lobby on the real assets with an account on an in-process backend (the
// shipped seed), driven through the store screen's widgets the way a player
// drives it. The offline inventory file lives in the engine's data folder,
// written by the level files' writer as in the game.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "account/AccountFixture.h"
#include "backend/ServiceManager.h"
#include "platform/ui/UIDriver.h"
#include "store/Store.h"

namespace storetest {

using accounttest::FaultyTransport;
using Backend::AccountInfo;
using Backend::BackendDatabase;
using namespace platform::backend;

// Widget paths of the store screen.
inline const std::string kScreen = "Canvas/Store";
inline const std::string kStoreCards = "Canvas/Store/StorePage/Scroll/Items";
inline const std::string kInventoryCards = "Canvas/Store/InventoryPage/Scroll/Items";
inline const std::string kBuy = "Canvas/Store/Confirm/Box/Buy";
inline const std::string kStoreButton = "Canvas/MainMenu/Shop/Store";

class StoreTest : public accounttest::AccountTest {
 public:
  std::filesystem::path AssetsDir() const override { return SANDBOX_ASSETS_DIR; }
  void TearDown() override {
    ui_.reset();
    accounttest::AccountTest::TearDown();
  }

  // The account (on `transport`, the in-process backend by default), then the lobby.
  void OpenLobby(std::unique_ptr<Transport> transport = nullptr, bool withAccount = true) {
    if (withAccount) MakeAccount(std::move(transport));
    ASSERT_TRUE(engine().LoadScene("Lobby"));
    ui_ = std::make_unique<platform::ui::UIDriver>(engine());
    Frames(1);
  }
  // Signed in and the store built from the loaded catalogue.
  void OpenLoadedStore() {
    OpenLobby();
    ASSERT_TRUE(FramesUntil([&] { return CatalogueLoaded() && ui_->IsInteractable(kStoreButton); }));
    ASSERT_TRUE(ui_->Click(kStoreButton)) << ui_->lastError();
    Frames(1);
  }
  Store& store() { return *Store::Instance(engine()); }
  platform::ui::UIDriver& ui() { return *ui_; }

  std::string Card(const std::string& root, const std::string& item) { return root + "/" + item; }
  StoreItemEntity* Entity(const std::string& root, const std::string& item) {
    auto* card = ui_->Find(Card(root, item));
    return card ? card->GetComponent<StoreItemEntity>() : nullptr;
  }
  // The names of the cards under `root`, in their order (those going away left out).
  std::vector<std::string> Cards(const std::string& root) {
    std::vector<std::string> names;
    if (auto* parent = ui_->Find(root))
      for (platform::engine::Transform* child : parent->transform().children())
        if (!child->gameObject().isDestroying()) names.push_back(child->gameObject().name());
    return names;
  }
  void ClickCard(const std::string& item) { ASSERT_TRUE(ui_->Click(Card(kStoreCards, item))) << ui_->lastError(); }
  // Confirms in the open dialog, then waits for the backend's answer.
  void ConfirmAndWait() {
    ASSERT_TRUE(ui_->Click(kBuy)) << ui_->lastError();
    ASSERT_TRUE(FramesUntil([&] { return !store().busy(); }));
  }
  // Clicks a store card and confirms in the dialog, then waits for the answer.
  void Buy(const std::string& item) {
    ASSERT_NO_FATAL_FAILURE(ClickCard(item));
    ASSERT_NO_FATAL_FAILURE(ConfirmAndWait());
  }
  void SaveOfflineFile(const levels::InventoryList& items) {
    files_.Save(items, "OfflineItems", engine().application().persistentDataPath().string() + "/");
  }
  int32_t BackendBalance(const std::string& currency) {
    auto info = BackendView();
    auto it = info.UserVirtualCurrency.find(currency);
    return it == info.UserVirtualCurrency.end() ? -1 : it->second;
  }
  // How many inventory items of `id` the backend holds, and the uses of the first.
  std::pair<int, int> BackendHolds(const std::string& id) {
    int count = 0, uses = 0;
    for (const ItemInstance& item : BackendView().UserInventory)
      if (item.ItemId == id) {
        if (count++ == 0) uses = item.RemainingUses.value_or(0);
      }
    return {count, uses};
  }
  // Buys on the backend behind the mirror's back (another device of the player).
  void BuyElsewhere(const std::string& item, int32_t price, const std::string& storeId) {
    auto login = service_->LoginWithCustomId("sandbox", {engine().application().deviceUniqueIdentifier(), false});
    ASSERT_TRUE(login.ok());
    auto bought = service_->PurchaseItem(login->SessionTicket, {item, price, "GM", storeId, ""});
    ASSERT_TRUE(bought.ok()) << bought.error().ReportText();
  }
  std::vector<std::string> FileItems() {
    std::vector<std::string> ids;
    for (const ItemInstance& item : OfflineFile()) ids.push_back(item.ItemId);
    return ids;
  }

  std::unique_ptr<platform::ui::UIDriver> ui_;
};

}  // namespace storetest
