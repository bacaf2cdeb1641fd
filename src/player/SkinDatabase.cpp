/*
 * Registers the skins' fields for loading and maps between the skin list and the name each loaded
 * template's object carries.
 */
#include "player/SkinDatabase.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/scene/SceneFields.h"

SANDBOX_COMPONENT(SkinData) {
  t.Field("weaponRoot", &SkinData::weaponRoot);
  t.Field("hipsRoot", &SkinData::hipsRoot);
  t.Field("spineBone", &SkinData::spineBone);
  t.Field("avatar", &SkinData::avatar);
  t.Field("upperBodyChain", &SkinData::upperBodyChain);
  t.Field("handMaterial", &SkinData::handMaterial);
  t.Field("sleeveMaterial", &SkinData::sleeveMaterial);
}

SANDBOX_DATA_ASSET(SkinDatabase) { t.Field("skins", &SkinDatabase::skins); }

std::string SkinDatabase::FirstSkinName(platform::engine::Engine& engine) const {
  if (skins.empty()) return "";
  // The list holds asset names; the template must load before its object name, the one Find
  // compares, is known.
  const platform::engine::GameObject* skin = engine.resources().LoadTemplate(skins.front().name);
  return skin ? skin->name() : "";
}

platform::engine::GameObject* SkinDatabase::Find(platform::engine::Engine& engine, const std::string& name) const {
  // Tried in list order: an entry that does not load is passed over, and of two equal names the
  // earlier wins.
  for (const auto& entry : skins)
    if (platform::engine::GameObject* skin = engine.resources().LoadTemplate(entry.name); skin && skin->name() == name)
      return skin;
  return nullptr;
}
