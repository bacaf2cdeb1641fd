// The weapon catalogue: one WeaponData asset per weapon (its asset name is the
// weapon's name), listed by the WeaponDatabase asset "WeaponDatabase".
//
// For now the records carry the numbers of a weapon; the first- and
// third-person templates, sounds and icons come with the weapons' own work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/DataAsset.h"
#include "platform/engine/Reflect.h"

class WeaponData : public platform::engine::DataAsset {
 public:
  ~WeaponData() override;
  float fireRate = 1;     // shots per second
  float distance = 100;   // m of ray
  int32_t clipSize = 0;
  int32_t damage = 0;
  float inaccuracy = 0;   // spread factor
  float animatorWeaponIndex = 0;  // the body animation's "WeaponType"
};

class WeaponDatabase : public platform::engine::DataAsset {
 public:
  ~WeaponDatabase() override;
  std::vector<platform::engine::AssetRef<WeaponData>> weapons;
};
