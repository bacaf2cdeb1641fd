#include "session/GameData.h"

#include "platform/engine/Reflect.h"

SANDBOX_RECORD(PhysicGunColor) {
  t.Field("name", &PhysicGunColor::name);
  t.Field("color", &PhysicGunColor::color);
}

SANDBOX_DATA_ASSET(GameData) { t.Field("physicGunColors", &GameData::physicGunColors); }

const PhysicGunColor* GameData::FindPhysicGunColor(const std::string& name) const {
  for (const PhysicGunColor& c : physicGunColors)
    if (c.name == name) return &c;
  return nullptr;
}
