#include "weapons/WeaponDatabase.h"

// Defined here so that the types' identity lives in this library: code that
// only casts to them still links it (and so registers them).
WeaponData::~WeaponData() = default;
WeaponDatabase::~WeaponDatabase() = default;

SANDBOX_DATA_ASSET(WeaponData) {
  t.Field("fireRate", &WeaponData::fireRate).Positive();
  t.Field("distance", &WeaponData::distance).NonNegative();
  t.Field("clipSize", &WeaponData::clipSize).NonNegative();
  t.Field("damage", &WeaponData::damage).NonNegative();
  t.Field("inaccuracy", &WeaponData::inaccuracy).NonNegative();
  t.Field("animatorWeaponIndex", &WeaponData::animatorWeaponIndex);
}

SANDBOX_DATA_ASSET(WeaponDatabase) { t.Field("weapons", &WeaponDatabase::weapons); }
