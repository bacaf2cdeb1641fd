// The scene-wide render settings of one engine: fog, ambient light and the sky
// material. `engine.Service<RenderSettings>()`; a scene sets them with a
// SceneRenderSettings component on one of its objects.
#pragma once

#include <memory>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/Material.h"
#include "platform/scene/SceneTypes.h"

namespace platform::scene {

class Light;

enum class FogMode { Linear, Exponential, ExponentialSquared };

struct RenderSettings {
  bool fog = false;
  Color fogColor{0.5f, 0.5f, 0.5f, 1};
  FogMode fogMode = FogMode::ExponentialSquared;
  float fogDensity = 0.01f;       // per metre (exponential modes)
  float fogStartDistance = 0;     // m (linear mode)
  float fogEndDistance = 300;     // m (linear mode)
  Color ambientLight{0.21f, 0.23f, 0.26f, 1};
  float ambientIntensity = 1;
  std::shared_ptr<Material> skybox;  // null: the camera's background colour
  engine::Ref<Light> sun;            // the light the procedural sky follows
};

// Applies its values to the engine's RenderSettings when it wakes (when the
// scene it is part of loads).
class SceneRenderSettings : public engine::Component {
 public:
  void Awake() override;
  void Apply();

  bool fog = false;
  Color fogColor{0.5f, 0.5f, 0.5f, 1};
  FogMode fogMode = FogMode::ExponentialSquared;
  float fogDensity = 0.01f;
  float fogStartDistance = 0;
  float fogEndDistance = 300;
  Color ambientLight{0.21f, 0.23f, 0.26f, 1};
  float ambientIntensity = 1;
  engine::AssetRef<Material> skybox;
  engine::Ref<Light> sun;
};

}  // namespace platform::scene
