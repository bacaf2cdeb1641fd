// SkyboxBase: the sky controller beside the session manager. It owns the sky
// material of the map and hands it to the scene's render settings.
//
// For now it keeps the material, finds the sun and installs the sky; writing
// the band colours, stars, sun, moon and clouds into the material and the
// per-frame sun and moon matrices come with the sky's own work.
#pragma once

#include <memory>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/Light.h"
#include "platform/scene/Material.h"

class SkyboxBase : public platform::engine::Component {
 public:
  // Finds the sun (the first light of the scene), moves its object to the
  // world origin and applies the settings.
  void Init();
  // Makes `material` the scene's sky. The settings are not written into it: a
  // map's own sky material keeps the values stored in it.
  void SetSkybox(std::shared_ptr<platform::scene::Material> material);
  void UpdateSkyboxProperties();

  void Awake() override;

  // The sky material the template names, used until a map gives its own.
  platform::engine::AssetRef<platform::scene::Material> skyboxMaterialName;
  std::shared_ptr<platform::scene::Material> SkyboxMaterial;
  platform::engine::Ref<platform::scene::Light> sunLight;
  platform::engine::Ref<platform::scene::Light> moonLight;
  bool isInit = false;
};
