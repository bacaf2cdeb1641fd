/*
 * Converts between StoreItemClass and text through one table whose index is the enum value, so
 * both directions agree.
 */
#include "backend/StoreItemClass.h"

#include <charconv>


namespace {

// "PhysicGunColor" stands at index 3 because its value is 3; a new kind needs its name at the same
// position as its value.
constexpr const char* kNames[kStoreItemClassCount] = {"Default", "Skin",     "Animation",   "PhysicGunColor", "Case",
                                                      "ForMoney", "Weapon", "ObjectsPack", "Cars",           "UseItems"};

}  // namespace

StoreItemClass ParseStoreItemClass(std::string_view text) {
  for (int i = 0; i < kStoreItemClassCount; ++i)
    if (text == kNames[i]) return static_cast<StoreItemClass>(i);
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text and lie in range: "7" gives ObjectsPack, while "7a", "10"
  // and "-1" give Default.
  if (!text.empty() && error == std::errc() && end == text.data() + text.size() && value >= 0 &&
      value < kStoreItemClassCount)
    return static_cast<StoreItemClass>(value);
  return StoreItemClass::Default;
}

const char* StoreItemClassName(StoreItemClass kind) {
  int value = static_cast<int>(kind);
  return value >= 0 && value < kStoreItemClassCount ? kNames[value] : kNames[0];
}
