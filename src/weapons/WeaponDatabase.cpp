/*
 * Registers the fields of the two weapon assets by name and turns the catalogue's references into
 * loaded entries on first request. Find searches the list that Entries builds, so whichever of the
 * two runs first does the loading, and later calls read the same cached list.
 */
#include "weapons/WeaponDatabase.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"

// Defined here so that the types' identity lives in this library: code that
// only casts to them still links it (and so registers them).
WeaponData::~WeaponData() = default;
WeaponDatabase::~WeaponDatabase() = default;

SANDBOX_DATA_ASSET(WeaponData) {
  t.Field("localWeapon", &WeaponData::localWeapon);
  t.Field("networkWeapon", &WeaponData::networkWeapon);
  t.Field("fireSound", &WeaponData::fireSound);
  t.Field("reloadSound", &WeaponData::reloadSound);
  t.Field("drawSound", &WeaponData::drawSound);
  t.Field("fireRate", &WeaponData::fireRate).Positive();
  t.Field("distance", &WeaponData::distance).NonNegative();
  t.Field("clipSize", &WeaponData::clipSize).NonNegative();
  t.Field("damage", &WeaponData::damage).NonNegative();
  t.Field("inaccuracy", &WeaponData::inaccuracy).NonNegative();
  t.Field("icon", &WeaponData::icon);
  t.Field("animatorWeaponIndex", &WeaponData::animatorWeaponIndex);
  t.Field("correctBoneRotation", &WeaponData::correctBoneRotation);
  t.Field("correctedBoneRotation", &WeaponData::correctedBoneRotation);
}

SANDBOX_DATA_ASSET(WeaponDatabase) { t.Field("weapons", &WeaponDatabase::weapons); }

// Searches for the last slash, so nested folders drop out too: "A/B/Pistol" gives "Pistol", and a
// name without a slash comes back whole.
std::string WeaponData::Name() const {
  const std::string& full = assetName();
  size_t slash = full.find_last_of('/');
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

// The flag is set before the loop, so a failed entry is neither retried nor logged again. After
// the first call, changes to `weapons` and a different `engine` have no effect.
const std::vector<const WeaponData*>& WeaponDatabase::Entries(platform::engine::Engine& engine) const {
  if (loaded_) return entries_;
  loaded_ = true;
  for (const auto& ref : weapons) {
    if (const auto* entry = engine.resources().Load<WeaponData>(ref.name)) entries_.push_back(entry);
    else engine.log().Error("weapon catalogue: the entry \"{}\" does not load", ref.name);
  }
  return entries_;
}

// The match is exact, including case. If two assets in different folders share a last segment, the
// earlier one in the catalogue wins.
const WeaponData* WeaponDatabase::Find(platform::engine::Engine& engine, std::string_view name) const {
  for (const WeaponData* entry : Entries(engine))
    if (entry->Name() == name) return entry;
  return nullptr;
}
