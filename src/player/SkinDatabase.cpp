#include "player/SkinDatabase.h"

#include "platform/engine/Engine.h"

SANDBOX_COMPONENT(SkinData) {
  t.Field("weaponRoot", &SkinData::weaponRoot);
  t.Field("hipsRoot", &SkinData::hipsRoot);
  t.Field("spineBone", &SkinData::spineBone);
}

SANDBOX_DATA_ASSET(SkinDatabase) { t.Field("skins", &SkinDatabase::skins); }

std::string SkinDatabase::FirstSkinName(platform::engine::Engine& engine) const {
  if (skins.empty()) return "";
  const platform::engine::GameObject* skin = engine.resources().LoadTemplate(skins.front().name);
  return skin ? skin->name() : "";
}
