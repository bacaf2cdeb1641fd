// The weapon catalogue: one WeaponData asset per weapon (its asset name is the
// weapon's name: "Weapons/Pistol" is the weapon "Pistol"), listed by the
// WeaponDatabase asset "WeaponDatabase".
//
// An entry names its first-person template (a LocalWeapon at its root), its
// third-person template (a NetworkWeapon at its root), its three sounds and
// its bar icon, and carries the numbers the weapon manager shoots with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"

class WeaponData : public platform::engine::DataAsset {
 public:
  ~WeaponData() override;
  platform::engine::AssetRef<platform::engine::GameObject> localWeapon;    // first-person template
  platform::engine::AssetRef<platform::engine::GameObject> networkWeapon;  // third-person template
  std::string fireSound, reloadSound, drawSound;  // audio clip names
  float fireRate = 1;     // shots per second
  float distance = 100;   // m of ray
  int32_t clipSize = 0;
  int32_t damage = 0;
  float inaccuracy = 0;   // spread factor
  std::string icon;       // picture of the weapon bar's slot
  float animatorWeaponIndex = 0;  // the body animation's "WeaponType"
  bool correctBoneRotation = false;
  platform::core::Vector3 correctedBoneRotation;  // Euler degrees of the spine while held

  // The weapon's name: the last segment of the asset name.
  std::string Name() const;
};

class WeaponDatabase : public platform::engine::DataAsset {
 public:
  ~WeaponDatabase() override;
  std::vector<platform::engine::AssetRef<WeaponData>> weapons;

  // The entries in catalogue order, loaded through `engine`'s store (an entry
  // that does not load is logged once and left out).
  const std::vector<const WeaponData*>& Entries(platform::engine::Engine& engine) const;
  // The entry named `name`, or null.
  const WeaponData* Find(platform::engine::Engine& engine, std::string_view name) const;

 private:
  mutable std::vector<const WeaponData*> entries_;
  mutable bool loaded_ = false;
};
