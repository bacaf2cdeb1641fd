/*
 * Copies a scene component's fog, ambient, sky and sun values into the engine's RenderSettings
 * service, on waking and on each call of Apply. The copy goes one way, so a later change to the
 * component's fields has no effect until Apply runs again. Every setting is overwritten, so when
 * several components apply, the last one wins outright.
 */
#include "platform/scene/RenderSettings.h"

#include "platform/engine/Engine.h"
#include "platform/scene/Light.h"
#include "platform/scene/SceneFields.h"

SANDBOX_ENUM(platform::scene::FogMode, "Linear", "Exponential", "ExponentialSquared");

namespace platform::scene {

void SceneRenderSettings::Awake() { Apply(); }

void SceneRenderSettings::Apply() {
  RenderSettings& settings = engine().Service<RenderSettings>();
  settings.fog = fog;
  settings.fogColor = fogColor;
  settings.fogMode = fogMode;
  settings.fogDensity = fogDensity;
  settings.fogStartDistance = fogStartDistance;
  settings.fogEndDistance = fogEndDistance;
  settings.ambientLight = ambientLight;
  settings.ambientIntensity = ambientIntensity;
  // The asset reference is turned into a material here, so users of the settings get the material
  // itself.
  settings.skybox = LoadMaterial(engine(), skybox);
  settings.sun = sun;
}

SANDBOX_COMPONENT(SceneRenderSettings) {
  t.Field("fog", &SceneRenderSettings::fog);
  t.Field("fogColor", &SceneRenderSettings::fogColor);
  t.Field("fogMode", &SceneRenderSettings::fogMode);
  t.Field("fogDensity", &SceneRenderSettings::fogDensity).NonNegative();
  t.Field("fogStartDistance", &SceneRenderSettings::fogStartDistance).NonNegative();
  t.Field("fogEndDistance", &SceneRenderSettings::fogEndDistance).NonNegative();
  t.Field("ambientLight", &SceneRenderSettings::ambientLight);
  t.Field("ambientIntensity", &SceneRenderSettings::ambientIntensity).NonNegative();
  t.Field("skybox", &SceneRenderSettings::skybox);
  t.Field("sun", &SceneRenderSettings::sun);
}

}  // namespace platform::scene
