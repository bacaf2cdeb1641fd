// The skins a player can wear. Each skin is a template whose root carries a
// SkinData; the template's object name is the skin's name.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Transform.h"

class SkinData : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::engine::Transform> weaponRoot;  // right hand
  platform::engine::Ref<platform::engine::Transform> hipsRoot;
  platform::engine::Ref<platform::engine::Transform> spineBone;
};

class SkinDatabase : public platform::engine::DataAsset {
 public:
  std::vector<platform::engine::AssetRef<platform::engine::GameObject>> skins;

  // The name of the first skin, or "" when the list is empty or its template does not load.
  std::string FirstSkinName(platform::engine::Engine& engine) const;
};
