// StoreItemEntity: one item card of the store screen, in the store tabs and
// the inventory tabs alike: the item's picture and id, its prices or its owned
// state, the use count of a stacked item, the bottom line coloured by rarity
// and the mark the store sets on the chosen skin and colour.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "backend/StoreItemClass.h"
#include "platform/backend/Records.h"
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

class StoreItemEntity : public platform::engine::Component {
 public:
  // The text an owned item's card shows (kept as the players know it).
  static constexpr const char* kPurchased = "Purcased";
  // Item pictures are resources "Store/<name>", one per item (sandbox-catalogue draws them).
  static std::string PictureName(const std::string& itemId);
  // What a picture's place shows while there is no picture.
  static constexpr platform::core::Color kNoPictureColor{0.26f, 0.3f, 0.38f, 1};

  platform::engine::Ref<platform::ui::Image> icon;
  platform::engine::Ref<platform::ui::Text> itemName;
  platform::engine::Ref<platform::ui::Text> downText;
  platform::engine::Ref<platform::ui::Text> cashPrice;    // "GM"; its object shows only with such a price
  platform::engine::Ref<platform::ui::Text> zorbixPrice;  // "VM"; likewise
  platform::engine::Ref<platform::engine::GameObject> boughtIcon;
  platform::engine::Ref<platform::ui::Image> downLine;
  platform::engine::Ref<platform::ui::Text> countText;
  platform::engine::Ref<platform::ui::Button> button;  // the card's own

  StoreItemClass itemType = StoreItemClass::Default;
  std::optional<platform::backend::CatalogItem> catalogItem;  // store cards only
  int32_t count = 1;

  void Awake() override;

  // A store card: prices unless owned (a stackable item stays on sale).
  void Init(const platform::backend::CatalogItem& item, const std::string& rarity, StoreItemClass type,
            const platform::backend::PriceMap& prices, bool purcased, std::function<void()> OnClick);
  // An inventory card: owned, with the use count of a stack.
  void Init(const platform::backend::ItemInstance& item, const std::string& rarity, StoreItemClass type,
            std::function<void()> OnClick);
  void SetRarity(const std::string& name);
  // Shows the card as bought after a purchase (a stackable item stays on sale).
  void Purchased();

 private:
  void ShowPicture(const std::string& itemId);
  void TakeButton();
};
