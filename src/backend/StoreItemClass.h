// StoreItemClass: the game's kind of a store item, which decides the tab its
// card goes to and what choosing an owned one does. The values are kept in
// files and authored data (the local item list names them), so their order
// never changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class StoreItemClass : int32_t {
  Default = 0,
  Skin = 1,
  Animation = 2,  // emotes
  PhysicGunColor = 3,
  Case = 4,
  ForMoney = 5,
  Weapon = 6,
  ObjectsPack = 7,
  Cars = 8,
  UseItems = 9,
};

inline constexpr int kStoreItemClassCount = 10;

// Reads a kind by its exact name, or a decimal number as the value; text that
// names no kind gives Default.
StoreItemClass ParseStoreItemClass(std::string_view text);
const char* StoreItemClassName(StoreItemClass kind);
