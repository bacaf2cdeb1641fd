// The settings screen and what applies it in a game scene.
//
// BoolSetting binds one toggle to one boolean setting of GlobalSettings;
// SensitivitySlider binds the look sensitivity ("Sensivity", shown with one
// decimal). SettingsManager applies the settings: the scene light's shadows
// ("Shadows"), the fog ("Fog"), the outline and bloom effects it adds to every
// camera when the local player spawns ("Outline", "Post Processing"), the
// interface's visibility ("Invisible UI") and the local player's hands
// ("Invisible Hands"); it follows every later change while enabled.
#pragma once

#include <string>
#include <vector>

#include "foundation/Singletons.h"
#include "platform/core/Variant.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/scene/Effects.h"
#include "platform/scene/Light.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"

// On a toggle.
class BoolSetting : public platform::engine::Component {
 public:
  std::string settingName;
  bool defaultValue = false;  // the toggle's state when the key was never written

  void Awake() override;
  void SetValue(bool value);
};

class SensitivitySlider : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::ui::Text> valueText;
  platform::engine::Ref<platform::ui::Slider> slider;

  void Awake() override;
  // Stores "Sensivity" and shows it with one decimal.
  void SetValue(float value);
};

class SettingsManager : public ComponentSingleton<SettingsManager> {
 public:
  platform::engine::Ref<platform::scene::Light> light;
  std::vector<platform::engine::Ref<platform::scene::OutlineEffect>> outlineEffects;
  std::vector<platform::engine::Ref<platform::scene::OutlineAnimation>> outlineAnimations;
  std::vector<platform::engine::Ref<platform::scene::Bloom>> blooms;

  void Awake() override;
  void Start() override;
  void OnDisable() override;
  // The local player has spawned: the cameras get their effects, the interface
  // and the hands follow their settings.
  void OnPlayerSpawned();
  void AddOutline(platform::scene::Outline* outline);
  void RemoveOutline(platform::scene::Outline* outline);
  void OnSettingChange(const std::string& key, const platform::core::Variant& value);

 private:
  void ApplySceneSettings();
  void PrepareCameras();
  void SetShadows(bool on);
  void SetFog(bool on);
  void SetOutline(bool on);
  void SetBloom(bool on);
  bool listening_ = false;
};
