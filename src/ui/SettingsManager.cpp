/*
 * Connects the settings widgets to GlobalSettings and applies the stored values to the scene. The
 * widgets only read and write settings; SettingsManager listens for changes and turns them into
 * light, fog, camera effect and visibility states. Shadows and fog are applied on Awake and again
 * on Start, while camera effects, interface and hands wait for OnPlayerSpawned. Until then the
 * effect lists are not filled by this code, so an outline or bloom change has nothing to act on,
 * and PrepareCameras reads the stored value later.
 */
#include "ui/SettingsManager.h"

#include <fmt/format.h>

#include "foundation/GlobalSettings.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/Camera.h"
#include "platform/scene/RenderSettings.h"
#include "platform/ui/Toggle.h"
#include "ui/UIController.h"
#include "world/Providers.h"

SANDBOX_COMPONENT(BoolSetting) {
  t.Field("settingName", &BoolSetting::settingName);
  t.Field("defaultValue", &BoolSetting::defaultValue);
}
SANDBOX_COMPONENT(SensitivitySlider) {
  t.Field("valueText", &SensitivitySlider::valueText);
  t.Field("slider", &SensitivitySlider::slider);
}
SANDBOX_COMPONENT(SettingsManager) {}

namespace {
// The key is used in this spelling for both reading and writing; another spelling would no longer
// find a stored sensitivity.
constexpr const char* kSensitivity = "Sensivity";
}

void BoolSetting::Awake() {
  auto* toggle = gameObject().GetComponent<platform::ui::Toggle>();
  if (!toggle) return;
  // The toggle takes the stored state silently and before the handler is added, so loading a
  // setting does not write it back.
  toggle->SetIsOnWithoutNotify(GlobalSettings::GetSettingValue(engine(), settingName, defaultValue));
  toggle->onValueChanged.Add([this](bool value) { SetValue(value); });
}

void BoolSetting::SetValue(bool value) { GlobalSettings::SetSettingValue(engine(), settingName, value); }

void SensitivitySlider::Awake() {
  float value = GlobalSettings::GetSettingValue(engine(), kSensitivity, 1.f);
  // Going through SetValue fills the label and also stores the value, so the default of 1 is
  // written when nothing was stored, and the label reads "1.0".
  SetValue(value);
  if (slider) {
    slider->SetValueWithoutNotify(value);
    slider->onValueChanged.Add([this](float v) { SetValue(v); });
  }
}

void SensitivitySlider::SetValue(float value) {
  GlobalSettings::SetSettingValue(engine(), kSensitivity, value);
  // Only the label is rounded: 1.37 is stored as it is and shown as "1.4".
  if (valueText) valueText->SetText(fmt::format("{:.1f}", value));
}

// --- SettingsManager ---------------------------------------------------------------------------

void SettingsManager::Awake() {
  Singleton::Awake();
  light.Reset(platform::scene::Light::First(engine()));
  GlobalSettings::OnSettingChange(engine()).Add(this, &SettingsManager::OnSettingChange);
  // Tells OnDisable that there is a subscription to remove.
  listening_ = true;
  ApplySceneSettings();
}

// Again before the first frame: the scene's own render settings may wake after
// this component in the same scene load.
void SettingsManager::Start() { ApplySceneSettings(); }

void SettingsManager::ApplySceneSettings() {
  // Awake may have found no light yet, so the search is repeated while the reference is empty.
  if (!light) light.Reset(platform::scene::Light::First(engine()));
  SetShadows(GlobalSettings::GetSettingValue(engine(), "Shadows", true));
  SetFog(GlobalSettings::GetSettingValue(engine(), "Fog", false));
}

void SettingsManager::OnDisable() {
  // The flag keeps a second disable from removing the listener again.
  if (listening_) GlobalSettings::OnSettingChange(engine()).Remove(this, &SettingsManager::OnSettingChange);
  listening_ = false;
}

void SettingsManager::OnPlayerSpawned() {
  PrepareCameras();
  if (auto* ui = UIController::Instance(engine()))
    ui->SetInvisibleUI(GlobalSettings::GetSettingValue(engine(), "Invisible UI", false));
  if (auto* player = world::Provider<world::LocalPlayer>(engine()))
    player->HideHands(GlobalSettings::GetSettingValue(engine(), "Invisible Hands", false));
}

// Gives each camera found its own outline, outline animation and bloom component and remembers
// them in the three lists. The stored switches are applied last, because SetOutline and SetBloom
// reach only what the lists hold.
void SettingsManager::PrepareCameras() {
  const bool outline = GlobalSettings::GetSettingValue(engine(), "Outline", false);
  const bool bloom = GlobalSettings::GetSettingValue(engine(), "Post Processing", false);
  for (platform::scene::Camera* camera : engine().FindObjectsOfType<platform::scene::Camera>(true)) {
    platform::engine::GameObject& go = camera->gameObject();
    outlineEffects.emplace_back(&go.AddComponent<platform::scene::OutlineEffect>());
    outlineAnimations.emplace_back(&go.AddComponent<platform::scene::OutlineAnimation>());
    blooms.emplace_back(&go.AddComponent<platform::scene::Bloom>());
  }
  SetOutline(outline);
  SetBloom(bloom);
}

void SettingsManager::AddOutline(platform::scene::Outline* outline) {
  // Passes the outline to the effects already in the list; one added before PrepareCameras has
  // filled it reaches no camera.
  for (auto& effect : outlineEffects)
    if (effect) effect->AddOutline(outline);
}

void SettingsManager::RemoveOutline(platform::scene::Outline* outline) {
  for (auto& effect : outlineEffects)
    if (effect) effect->RemoveOutline(outline);
}

void SettingsManager::OnSettingChange(const std::string& key, const platform::core::Variant& value) {
  // The keys handled here are all boolean, so a value of another type, such as the float
  // sensitivity, is ignored.
  const bool* on = value.TryGet<bool>();
  if (!on) return;
  if (key == "Shadows") SetShadows(*on);
  else if (key == "Outline") SetOutline(*on);
  else if (key == "Fog") SetFog(*on);
  else if (key == "Post Processing") SetBloom(*on);
  else if (key == "Invisible UI") {
    if (auto* ui = UIController::Instance(engine())) ui->SetInvisibleUI(*on);
  } else if (key == "Invisible Hands") {
    // Without a local player there is nothing to hide; OnPlayerSpawned applies the stored value
    // once there is one.
    if (auto* player = world::Provider<world::LocalPlayer>(engine())) player->HideHands(*on);
  }
}

void SettingsManager::SetShadows(bool on) {
  if (light) light->shadows = on ? platform::scene::LightShadows::Soft : platform::scene::LightShadows::None;
}

void SettingsManager::SetFog(bool on) { engine().Service<platform::scene::RenderSettings>().fog = on; }

void SettingsManager::SetOutline(bool on) {
  for (auto& effect : outlineEffects)
    if (effect) effect->SetEnabled(on);
  for (auto& animation : outlineAnimations)
    if (animation) animation->SetEnabled(on);
}

void SettingsManager::SetBloom(bool on) {
  for (auto& bloom : blooms)
    if (bloom) bloom->SetEnabled(on);
}
