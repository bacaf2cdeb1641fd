/*
 * Small ambience components that change with game time. TextureAnimator adds scaled frame time to
 * frameTime and turns the total into a list index; its subclass only swaps the texture property
 * written. LightbarDemo spins its rotors while Lightbar is set.
 */
#include "sky/Ambience.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"

SANDBOX_COMPONENT(TextureAnimator) {
  t.Field("speed", &TextureAnimator::speed);
  t.Field("material", &TextureAnimator::materialName);
  t.Field("textures", &TextureAnimator::textures);
  t.CopyOnly(&TextureAnimator::material);
}

SANDBOX_COMPONENT_BASE(TextureNormalAnimator, TextureAnimator) {}

SANDBOX_COMPONENT(LightbarDemo) {
  t.Field("rotor", &LightbarDemo::rotor);
  t.Field("lights", &LightbarDemo::lights);
  t.Field("Lightbar", &LightbarDemo::Lightbar);
  t.Field("speed", &LightbarDemo::speed);
}

void TextureAnimator::Awake() {
  if (!material && !materialName.empty()) material = platform::scene::LoadMaterial(engine(), materialName);
}

size_t TextureAnimator::FrameIndex() const {
  // Wraps the whole part of frameTime: with 3 textures, 7.4 gives 7, then index 1. abs keeps the
  // index non-negative when speed is negative. The list must not be empty, which Update checks
  // first.
  return static_cast<size_t>(std::fmod(std::floor(std::abs(frameTime)), static_cast<float>(textures.size())));
}

void TextureAnimator::Update() {
  if (textures.empty()) return;
  frameTime += engine().time().deltaTime * speed;
  if (material) material->SetTexture(Property(), textures[FrameIndex()]);
}

void LightbarDemo::ShowLights(bool on) {
  for (auto& light : lights)
    if (light) light->SetActive(on);
  lightOn = on;
}

void LightbarDemo::Start() {
  if (!Lightbar) ShowLights(false);
}

void LightbarDemo::Update() {
  if (Lightbar) {
    if (!lightOn) ShowLights(true);
    // At speed 4 the angle grows by 180 per second, so by 3 in a 1/60 s frame.
    float angle = engine().time().deltaTime * static_cast<float>(speed) * 45.f;
    for (auto& r : rotor)
      if (r) r->Rotate({0, angle, 0}, platform::engine::Space::Self);
  } else if (lightOn) {
    ShowLights(false);
  }
}
