// Light: a directional, point or spot light, and LensFlare, the flare drawn
// where a light sits in the sky (the sun's and moon's discs).
#pragma once

#include "platform/engine/Component.h"
#include "platform/scene/SceneTypes.h"

namespace platform::scene {

enum class LightType { Spot, Directional, Point };
enum class LightShadows { None, Hard, Soft };

class Light : public engine::Component {
 public:
  void OnEnable() override;
  void OnDisable() override;

  // The first enabled light of the scene (in enabling order), or null.
  static Light* First(engine::Engine& engine);

  LightType type = LightType::Directional;  // "lightType" in files
  Color color = Color::white();
  float intensity = 1;      // multiplier of `color`
  float range = 10;         // m, point and spot lights
  float spotAngle = 30;     // degrees, full cone of a spot light
  LightShadows shadows = LightShadows::None;
  float shadowStrength = 1; // 0..1
  CullingMask cullingMask;  // layers lit
};

class LensFlare : public engine::Component {
 public:
  float brightness = 1;  // multiplier of the flare's size and strength
  Color color = Color::white();
  float fadeSpeed = 3;   // per second
};

}  // namespace platform::scene
