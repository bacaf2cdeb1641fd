// The skins a player can wear. Each skin is a template whose root carries a
// SkinData; the template's object name is the skin's name. The skins are
// generated content (apps/sandbox-assetgen), all on the one humanoid skeleton.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Transform.h"
#include "platform/scene/AnimatorController.h"
#include "platform/scene/Material.h"

class SkinData : public platform::engine::Component {
 public:
  template <class T>
  using Ref = platform::engine::Ref<T>;

  Ref<platform::engine::Transform> weaponRoot;  // where the third-person weapons hang, in the right hand
  Ref<platform::engine::Transform> hipsRoot;    // the free-look camera's target while dead
  Ref<platform::engine::Transform> spineBone;   // aimed at the look point; carries the jetpack
  // The skeleton description the body's animator binds the clips' bones by.
  platform::engine::AssetRef<platform::scene::Avatar> avatar;
  std::vector<Ref<platform::engine::Transform>> upperBodyChain;
  // What the owner's first-person hands and sleeves are drawn in.
  platform::engine::AssetRef<platform::scene::Material> handMaterial;
  platform::engine::AssetRef<platform::scene::Material> sleeveMaterial;
};

class SkinDatabase : public platform::engine::DataAsset {
 public:
  std::vector<platform::engine::AssetRef<platform::engine::GameObject>> skins;

  // The name of the first skin, or "" when the list is empty or its template does not load.
  std::string FirstSkinName(platform::engine::Engine& engine) const;
  // The template of the skin named `name` (its root object's name), or null.
  platform::engine::GameObject* Find(platform::engine::Engine& engine, const std::string& name) const;
};
