/*
 * Ties lights to the scene registry while they are enabled and declares the fields of lights and
 * lens flares for data files, with their allowed ranges. First() reads the same registry list that
 * enabling and disabling maintain.
 */
#include "platform/scene/Light.h"

#include "platform/engine/Engine.h"
#include "platform/scene/SceneFields.h"
#include "platform/scene/SceneRegistry.h"

SANDBOX_ENUM(platform::scene::LightType, "Spot", "Directional", "Point");
SANDBOX_ENUM(platform::scene::LightShadows, "None", "Hard", "Soft");

namespace platform::scene {

void Light::OnEnable() { engine().Service<SceneRegistry>().Add(this); }
void Light::OnDisable() { engine().Service<SceneRegistry>().Remove(this); }

Light* Light::First(engine::Engine& engine) {
  const auto& lights = engine.Service<SceneRegistry>().lights();
  // The empty check must come first, because front() on an empty vector is undefined.
  return lights.empty() ? nullptr : lights.front();
}

SANDBOX_COMPONENT(Light) {
  t.Field("lightType", &Light::type);  // "type" names the component
  t.Field("color", &Light::color);
  t.Field("intensity", &Light::intensity).NonNegative();
  t.Field("range", &Light::range).NonNegative();
  // The full cone angle stays below 180 degrees, where the tangent of its half would grow without
  // bound.
  t.Field("spotAngle", &Light::spotAngle).Range(1, 179);
  t.Field("shadows", &Light::shadows);
  t.Field("shadowStrength", &Light::shadowStrength).Range(0, 1);
  t.Field("cullingMask", &Light::cullingMask);
}

SANDBOX_COMPONENT(LensFlare) {
  t.Field("brightness", &LensFlare::brightness).NonNegative();
  t.Field("color", &LensFlare::color);
  t.Field("fadeSpeed", &LensFlare::fadeSpeed).NonNegative();
}

}  // namespace platform::scene

