/*
 * Fills one card's widgets from a catalogue record or an owned instance and passes clicks to the
 * handler given to Init. Both Init overloads first secure the button, then set picture, texts and
 * rarity colour, and subscribe the handler last. Purchased later switches a store card to its
 * owned look, using the catalogue record that the first overload kept. The widget references may
 * be empty, so they are tested before use.
 */
#include "store/StoreItemEntity.h"

#include "backend/ShopConstant.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "store/Store.h"

SANDBOX_COMPONENT(StoreItemEntity) {
  t.Field("icon", &StoreItemEntity::icon);
  t.Field("itemName", &StoreItemEntity::itemName);
  t.Field("downText", &StoreItemEntity::downText);
  t.Field("cashPrice", &StoreItemEntity::cashPrice);
  t.Field("zorbixPrice", &StoreItemEntity::zorbixPrice);
  t.Field("boughtIcon", &StoreItemEntity::boughtIcon);
  t.Field("downLine", &StoreItemEntity::downLine);
  t.Field("countText", &StoreItemEntity::countText);
}

std::string StoreItemEntity::PictureName(const std::string& itemId) { return "Store/" + itemId; }

void StoreItemEntity::Awake() { TakeButton(); }

// A card may be made under a hidden page, where it wakes only once shown.
void StoreItemEntity::TakeButton() {
  // Awake and both Init overloads come here, in whichever order they run; a button already held is
  // kept.
  if (!button) button.Reset(gameObject().GetComponent<platform::ui::Button>());
}

void StoreItemEntity::ShowPicture(const std::string& itemId) {
  const std::string picture = PictureName(itemId);
  if (!icon || !engine().resources().Exists(platform::engine::AssetKind::Picture, picture)) return;
  icon->SetSprite(picture);
  icon->color = platform::core::Color(1, 1, 1, 1);  // the template's colour stands for a missing picture
}

namespace {

void ShowPrice(platform::ui::Text* text, const platform::backend::PriceMap& prices, const char* currency) {
  if (!text) return;
  auto price = prices.find(currency);
  // A currency priced at 0 is treated like one with no entry: the label's whole object is hidden.
  const bool shown = price != prices.end() && price->second != 0;
  if (shown) text->SetText(std::to_string(price->second));
  text->gameObject().SetActive(shown);
}

}  // namespace

void StoreItemEntity::Init(const platform::backend::CatalogItem& item, const std::string& rarity, StoreItemClass type,
                           const platform::backend::PriceMap& prices, bool purcased, std::function<void()> OnClick) {
  TakeButton();
  itemType = type;
  catalogItem = item;
  ShowPicture(item.ItemId);
  if (itemName) itemName->SetText(item.ItemId);
  // An owned stackable item takes this branch and keeps its prices; an owned item that does not
  // stack loses them and its button stops responding.
  if (!purcased || item.IsStackable) {
    ShowPrice(cashPrice.get(), prices, Backend::ShopConstant::GameMoney);
    ShowPrice(zorbixPrice.get(), prices, Backend::ShopConstant::VipMoney);
  } else {
    if (downText) downText->SetText(kPurchased);
    if (cashPrice) cashPrice->gameObject().SetActive(false);
    if (zorbixPrice) zorbixPrice->gameObject().SetActive(false);
    if (button) button->SetInteractable(false);
  }
  SetRarity(rarity);
  if (button) button->onClick.Add(std::move(OnClick));
}

void StoreItemEntity::Init(const platform::backend::ItemInstance& item, const std::string& rarity, StoreItemClass type,
                           std::function<void()> OnClick) {
  TakeButton();
  itemType = type;
  ShowPicture(item.ItemId);
  if (itemName) itemName->SetText(item.ItemId);
  if (cashPrice) cashPrice->gameObject().SetActive(false);
  if (zorbixPrice) zorbixPrice->gameObject().SetActive(false);
  // Three remaining uses show as "x3"; a single use, or no use count at all, gives an empty text.
  if (countText) countText->SetText(item.RemainingUses && *item.RemainingUses > 1 ? "x" + std::to_string(*item.RemainingUses) : "");
  if (downText) downText->SetText(kPurchased);
  SetRarity(rarity);
  if (button) button->onClick.Add(std::move(OnClick));
}

void StoreItemEntity::SetRarity(const std::string& name) {
  Store* store = Store::Instance(engine());
  // Without a store the database asset is loaded directly, so a card can still be coloured; an
  // unknown rarity leaves the line's colour alone.
  LocalStoreDatabase* local = store ? store->database()
                                    : engine().resources().Load<LocalStoreDatabase>(LocalStoreDatabase::kAssetName);
  const StoreItemRarity* rarity = local ? local->GetStoreItemRatiry(name) : nullptr;
  if (rarity && downLine) downLine->color = rarity->downLineColor;
}

void StoreItemEntity::Purchased() {
  // An inventory card has no catalogItem, so this test does not hold it back.
  if (catalogItem && catalogItem->IsStackable) return;
  if (downText) downText->SetText(kPurchased);
  if (zorbixPrice) zorbixPrice->gameObject().SetActive(false);
  if (cashPrice) cashPrice->gameObject().SetActive(false);
  if (button) button->SetInteractable(false);
}
