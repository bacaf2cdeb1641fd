/*
 * Registers the item and rarity fields with the engine's reflection and looks entries up by exact,
 * case-sensitive name in a linear search. The returned pointers lead into the vectors, so they
 * hold only until that vector changes.
 */
#include "backend/LocalStoreDatabase.h"

namespace Old {

SANDBOX_RECORD(StoreItem) {
  t.Field("name", &StoreItem::name);
  t.Field("rarity", &StoreItem::rarity);
  t.Field("itemClass", &StoreItem::itemClass);
  t.Field("localItem", &StoreItem::localItem);
}

}  // namespace Old

SANDBOX_RECORD(StoreItemRarity) {
  t.Field("name", &StoreItemRarity::name);
  t.Field("downLineColor", &StoreItemRarity::downLineColor);
}

SANDBOX_DATA_ASSET(LocalStoreDatabase) {
  t.Field("storeItems", &LocalStoreDatabase::storeItems);
  t.Field("storeItemRarities", &LocalStoreDatabase::storeItemRarities);
  t.Field("temporyAnimationData", &LocalStoreDatabase::temporyAnimationData);
}

const Old::StoreItem* LocalStoreDatabase::Find(const std::string& id) const {
  for (const Old::StoreItem& item : storeItems)
    if (item.name == id) return &item;
  return nullptr;
}

bool LocalStoreDatabase::Contains(const std::string& id) const { return Find(id) != nullptr; }

// Searches by itself and not through Find: when two entries share a name, a later one with
// localItem set still counts, while Find would stop at the first.
bool LocalStoreDatabase::ContainsInLocal(const std::string& id) const {
  for (const Old::StoreItem& item : storeItems)
    if (item.name == id && item.localItem) return true;
  return false;
}

const StoreItemRarity* LocalStoreDatabase::GetStoreItemRatiry(const std::string& name) const {
  // An item with no rarity gets the front entry, so the order of the list matters. A name that is
  // given but unknown yields null and not the default.
  if (name.empty()) return storeItemRarities.empty() ? nullptr : &storeItemRarities.front();
  for (const StoreItemRarity& rarity : storeItemRarities)
    if (rarity.name == name) return &rarity;
  return nullptr;
}
