// Small ambience components on props and maps: TextureAnimator and
// TextureNormalAnimator page a material's main or normal texture through a
// list of frames; LightbarDemo flashes a light bar (rotating rotors, lights
// shown while it is on).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/Material.h"

class TextureAnimator : public platform::engine::Component {
 public:
  float speed = 1;  // frames per second
  platform::engine::AssetRef<platform::scene::Material> materialName;
  std::shared_ptr<platform::scene::Material> material;
  std::vector<std::string> textures;
  float frameTime = 0;

  void Awake() override;
  void Update() override;

 protected:
  // The frame shown for the current frameTime.
  size_t FrameIndex() const;
  virtual const char* Property() const { return "_MainTex"; }
};

class TextureNormalAnimator : public TextureAnimator {
 protected:
  const char* Property() const override { return "_BumpMap"; }
};

class LightbarDemo : public platform::engine::Component {
 public:
  std::vector<platform::engine::Ref<platform::engine::Transform>> rotor;
  std::vector<platform::engine::Ref<platform::engine::GameObject>> lights;
  bool Lightbar = false;
  bool lightOn = false;
  int32_t speed = 4;

  void Start() override;
  void Update() override;

 private:
  void ShowLights(bool on);
};
