// The backend's ids the game uses: currencies, stores and item classes.
#pragma once

#include <cstdint>

namespace Backend {

// The ids go to the backend as they stand, so they must match its spelling and case exactly. The
// two currency codes are also what BalanceText prints as labels.
struct ShopConstant {
  static constexpr const char* GameMoney = "GM";
  static constexpr const char* VipMoney = "VM";
  static constexpr const char* PlayerStoreID = "pStore";
  static constexpr const char* ItemsStoreID = "iStore";
  static constexpr const char* CarsStoreID = "carStore";
  static constexpr const char* ObjectsStoreID = "objStore";
  static constexpr const char* GraviColorStoreID = "clrStore";
  static constexpr const char* WeaponStoreID = "wStore";  // listed by the store, never requested
  // The item classes are a separate vocabulary from the names of StoreItemClass: the gravity
  // colour's "gColor" here is not a name ParseStoreItemClass knows.
  static constexpr const char* PlayerItemClass = "Player";
  static constexpr const char* WeaponItemClass = "Weapon";
  static constexpr const char* EmoteItemClass = "Emote";
  static constexpr const char* CarItemClass = "Car";
  static constexpr const char* ObjectsPackItemClass = "ObjPack";
  static constexpr const char* GraviColorItemClass = "gColor";
  static constexpr const char* GameItemClass = "Item";
  static constexpr int32_t GameMoneyAmountPerTime = 500;
};

}  // namespace Backend
