// SkyboxBase: the sky controller beside the session manager. It owns the sky
// settings (three colour bands, stars, sun, moon, clouds, exposure), writes
// them into the procedural sky material under the shader's property names and
// keywords, and each frame keeps the sun's and moon's discs on their lights'
// directions (the "sunMatrix" and "moonMatrix" matrices) and their lens flares
// at the tint's strength.
//
// A map with its own sky material (MapDatabase "Skybox") brings its values in
// that material: SetSkybox installs it without writing the settings into it,
// and reads its stars/sun/moon/clouds switches so that the lights, the flares
// and the read-only switches follow the sky that is shown.
//
// Contents: SkyboxBase (fields | properties | operations | hooks)
#pragma once

#include <memory>
#include <string>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/Light.h"
#include "platform/scene/Material.h"

class SkyboxBase : public platform::engine::Component {
 public:
  using Color = platform::core::Color;
  template <class T>
  using Ref = platform::engine::Ref<T>;

  static constexpr Color Grey() { return Color{0.5f, 0.5f, 0.5f, 1}; }

  // --- fields (template settings) ------------------------------------------------------
  // The sky material the template names, used until a map gives its own.
  platform::engine::AssetRef<platform::scene::Material> skyboxMaterialName;
  std::shared_ptr<platform::scene::Material> SkyboxMaterial;
  Color topColor = Grey(), middleColor = Grey(), bottomColor = Grey();
  float topExponent = 1, bottomExponent = 1;
  bool starsEnabled = true;
  std::string starsCubemap;  // texture name; empty: the shader's own stars
  Color starsTint = Grey();
  float starsExtinction = 2;
  float starsTwinklingSpeed = 10;
  bool sunEnabled = true;
  std::string sunTexture;
  Ref<platform::scene::Light> sunLight;
  Color sunTint = Grey();
  float sunSize = 1, sunHalo = 1;
  bool sunFlare = true;
  float sunFlareBrightness = 0.3f;
  bool moonEnabled = true;
  std::string moonTexture;
  Ref<platform::scene::Light> moonLight;
  Color moonTint = Grey();
  float moonSize = 1, moonHalo = 1;
  bool moonFlare = true;
  float moonFlareBrightness = 0.3f;
  bool cloudsEnabled = true;
  std::string cloudsCubemap;
  Color cloudsTint = Grey();
  float cloudsHeight = 0, cloudsRotation = 0;
  float exposure = 1;
  bool adjustFogColor = false;
  Ref<platform::scene::LensFlare> sunFlareComponent, moonFlareComponent;
  bool isInit = false;

  // --- properties: reading returns the field, writing also writes that value
  // into the material at once --------------------------------------------------------------
  Color TopColor() const { return topColor; }
  void SetTopColor(Color v);
  Color MiddleColor() const { return middleColor; }
  void SetMiddleColor(Color v);
  Color BottomColor() const { return bottomColor; }
  void SetBottomColor(Color v);
  float TopExponent() const { return topExponent; }
  void SetTopExponent(float v);
  float BottomExponent() const { return bottomExponent; }
  void SetBottomExponent(float v);
  Color StarsTint() const { return starsTint; }
  void SetStarsTint(Color v);
  const std::string& StarsCubemap() const { return starsCubemap; }
  void SetStarsCubemap(std::string v);
  float StarsExtinction() const { return starsExtinction; }
  void SetStarsExtinction(float v);
  float StarsTwinklingSpeed() const { return starsTwinklingSpeed; }
  void SetStarsTwinklingSpeed(float v);
  const std::string& SunTexture() const { return sunTexture; }
  void SetSunTexture(std::string v);
  Color SunTint() const { return sunTint; }
  void SetSunTint(Color v);
  float SunSize() const { return sunSize; }
  void SetSunSize(float v);
  float SunHalo() const { return sunHalo; }
  void SetSunHalo(float v);
  const std::string& MoonTexture() const { return moonTexture; }
  void SetMoonTexture(std::string v);
  Color MoonTint() const { return moonTint; }
  void SetMoonTint(Color v);
  float MoonSize() const { return moonSize; }
  void SetMoonSize(float v);
  float MoonHalo() const { return moonHalo; }
  void SetMoonHalo(float v);
  const std::string& CloudsCubemap() const { return cloudsCubemap; }
  void SetCloudsCubemap(std::string v);
  Color CloudsTint() const { return cloudsTint; }
  void SetCloudsTint(Color v);
  float CloudsRotation() const { return cloudsRotation; }
  void SetCloudsRotation(float v);
  float CloudsHeight() const { return cloudsHeight; }
  void SetCloudsHeight(float v);
  float Exposure() const { return exposure; }
  void SetExposure(float v);
  // Only stored.
  platform::scene::Light* SunLight() const { return sunLight.get(); }
  void SetSunLight(platform::scene::Light* light) { sunLight.Reset(light); }
  platform::scene::Light* MoonLight() const { return moonLight.get(); }
  void SetMoonLight(platform::scene::Light* light) { moonLight.Reset(light); }
  float SunFlareBrightness() const { return sunFlareBrightness; }
  void SetSunFlareBrightness(float v) { sunFlareBrightness = v; }
  float MoonFlareBrightness() const { return moonFlareBrightness; }
  void SetMoonFlareBrightness(float v) { moonFlareBrightness = v; }
  // Stored, and the found flare switched.
  bool SunFlare() const { return sunFlare; }
  void SetSunFlare(bool v);
  bool MoonFlare() const { return moonFlare; }
  void SetMoonFlare(bool v);
  // Stored; when set the fog takes the middle band's colour at once.
  bool AdjustFogColor() const { return adjustFogColor; }
  void SetAdjustFogColor(bool v);
  // Read-only.
  bool StarsEnabled() const { return starsEnabled; }
  bool SunEnabled() const { return sunEnabled; }
  bool MoonEnabled() const { return moonEnabled; }
  bool CloudsEnabled() const { return cloudsEnabled; }

  // --- operations ------------------------------------------------------------------------
  // Finds the sun (the first light of the scene), moves its object to the
  // world origin and applies the settings.
  void Init();
  // Makes `material` the scene's sky, keeping the values stored in it.
  void SetSkybox(std::shared_ptr<platform::scene::Material> material);
  void UpdateSkyboxProperties();

  // --- hooks -------------------------------------------------------------------------------
  void Awake() override;
  void Update() override;

 private:
  // Writes one value into the material when there is one.
  template <class F>
  void Write(F&& write) {
    if (SkyboxMaterial) write(*SkyboxMaterial);
  }
  void ApplyBody(bool enabled, const char* keyword, Ref<platform::scene::Light>& light,
                 Ref<platform::scene::LensFlare>& flareComponent, bool flare, const char* missingWarning);
};
