/*
 * Finds a colour by exact name and returns a pointer into the vector, which resizing the list
 * invalidates.
 */
#include "session/GameData.h"

#include "platform/engine/Reflect.h"

SANDBOX_DATA_ASSET(GameData) { t.Field("physicGunColors", &GameData::physicGunColors); }

const PhysicGunColor* GameData::FindPhysicGunColor(const std::string& name) const {
  for (const PhysicGunColor& c : physicGunColors)
    if (c.name == name) return &c;
  return nullptr;
}
