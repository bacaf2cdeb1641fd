// LocalStoreDatabase: the game's own list of the backend items it knows how to
// show (what kind each is, how rare, which every player owns for free) and the
// rarity styles of the item cards. Loaded by name from the resource store, so
// the lobby's store and a room's emotions menu see the same object:
// `temporyAnimationData`, filled by the store's inventory in the lobby, is
// still there in a room.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Reflect.h"

namespace Old {

// One item the game can show.
struct StoreItem {
  std::string name;       // the backend item id; also its picture's and (skins, colours) its skin's or colour's name
  std::string rarity;     // a StoreItemRarity's name; empty: the default (first) one
  std::string itemClass;  // a StoreItemClass value's name
  bool localItem = false; // every player owns it without buying it
};

}  // namespace Old

struct StoreItemRarity {
  std::string name;
  platform::core::Color downLineColor{1, 1, 1, 1};  // the card's bottom line
};

class LocalStoreDatabase : public platform::engine::DataAsset {
 public:
  static constexpr const char* kAssetName = "LocalStoreDatabase";

  std::vector<Old::StoreItem> storeItems;
  std::vector<StoreItemRarity> storeItemRarities;  // the first is the default
  // The emotes the player owns; empty in the asset, filled at run time.
  std::vector<Old::StoreItem> temporyAnimationData;

  bool Contains(const std::string& id) const;
  bool ContainsInLocal(const std::string& id) const;
  // The entry named `id`, or null.
  const Old::StoreItem* Find(const std::string& id) const;
  // Empty name: the first rarity (even when another one is named ""); otherwise
  // the first with that name; null when there is none.
  const StoreItemRarity* GetStoreItemRatiry(const std::string& name) const;
};
