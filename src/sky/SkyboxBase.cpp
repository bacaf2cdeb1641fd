#include "sky/SkyboxBase.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/RenderSettings.h"

using platform::scene::Light;
using platform::scene::RenderSettings;

SANDBOX_COMPONENT(SkyboxBase) {
  t.Field("SkyboxMaterial", &SkyboxBase::skyboxMaterialName);
  t.Field("moonLight", &SkyboxBase::moonLight);
  t.CopyOnly(&SkyboxBase::SkyboxMaterial);
}

void SkyboxBase::Awake() {
  if (!SkyboxMaterial && !skyboxMaterialName.empty())
    SkyboxMaterial = platform::scene::LoadMaterial(engine(), skyboxMaterialName);
}

void SkyboxBase::Init() {
  sunLight.Reset(Light::First(engine()));
  if (sunLight) sunLight->transform().SetPosition({0, 0, 0});
  UpdateSkyboxProperties();
  isInit = true;
}

void SkyboxBase::SetSkybox(std::shared_ptr<platform::scene::Material> material) {
  SkyboxMaterial = std::move(material);
  engine().Service<RenderSettings>().skybox = SkyboxMaterial;
}

void SkyboxBase::UpdateSkyboxProperties() {
  if (!SkyboxMaterial) {
    engine().log().Warning("SkyboxController: Skybox material is not assigned.");
    return;
  }
  auto& settings = engine().Service<RenderSettings>();
  settings.skybox = SkyboxMaterial;
  settings.sun = sunLight;
}
