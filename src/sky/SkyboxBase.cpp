/*
 * Keeps sky settings in fields and mirrors them into one shared material, which the render
 * settings also point to. Values flow two ways: UpdateSkyboxProperties and the setters push fields
 * into the material, while SetSkybox takes a finished material and reads its keywords back into
 * the enabled switches. Awake only loads a material; Init or SetSkybox puts it on the scene.
 * Update does nothing until Init has run and a material exists, then refreshes fog, light matrices
 * and flare brightness.
 */
#include "sky/SkyboxBase.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/RenderSettings.h"

using platform::scene::LensFlare;
using platform::scene::Light;
using platform::scene::Material;
using platform::scene::RenderSettings;

SANDBOX_COMPONENT(SkyboxBase) {
  // The field name "SkyboxMaterial" is bound to the asset reference skyboxMaterialName. The member
  // spelled SkyboxMaterial is the loaded material, which has no field name of its own and is
  // listed last.
  t.Field("SkyboxMaterial", &SkyboxBase::skyboxMaterialName);
  t.Field("topColor", &SkyboxBase::topColor);
  t.Field("middleColor", &SkyboxBase::middleColor);
  t.Field("bottomColor", &SkyboxBase::bottomColor);
  t.Field("topExponent", &SkyboxBase::topExponent);
  t.Field("bottomExponent", &SkyboxBase::bottomExponent);
  t.Field("starsEnabled", &SkyboxBase::starsEnabled);
  t.Field("starsCubemap", &SkyboxBase::starsCubemap);
  t.Field("starsTint", &SkyboxBase::starsTint);
  t.Field("starsExtinction", &SkyboxBase::starsExtinction);
  t.Field("starsTwinklingSpeed", &SkyboxBase::starsTwinklingSpeed);
  t.Field("sunEnabled", &SkyboxBase::sunEnabled);
  t.Field("sunTexture", &SkyboxBase::sunTexture);
  t.Field("sunLight", &SkyboxBase::sunLight);
  t.Field("sunTint", &SkyboxBase::sunTint);
  t.Field("sunSize", &SkyboxBase::sunSize);
  t.Field("sunHalo", &SkyboxBase::sunHalo);
  t.Field("sunFlare", &SkyboxBase::sunFlare);
  t.Field("sunFlareBrightness", &SkyboxBase::sunFlareBrightness);
  t.Field("moonEnabled", &SkyboxBase::moonEnabled);
  t.Field("moonTexture", &SkyboxBase::moonTexture);
  t.Field("moonLight", &SkyboxBase::moonLight);
  t.Field("moonTint", &SkyboxBase::moonTint);
  t.Field("moonSize", &SkyboxBase::moonSize);
  t.Field("moonHalo", &SkyboxBase::moonHalo);
  t.Field("moonFlare", &SkyboxBase::moonFlare);
  t.Field("moonFlareBrightness", &SkyboxBase::moonFlareBrightness);
  t.Field("cloudsEnabled", &SkyboxBase::cloudsEnabled);
  t.Field("cloudsCubemap", &SkyboxBase::cloudsCubemap);
  t.Field("cloudsTint", &SkyboxBase::cloudsTint);
  t.Field("cloudsHeight", &SkyboxBase::cloudsHeight);
  t.Field("cloudsRotation", &SkyboxBase::cloudsRotation);
  t.Field("exposure", &SkyboxBase::exposure);
  t.Field("adjustFogColor", &SkyboxBase::adjustFogColor);
  t.CopyOnly(&SkyboxBase::SkyboxMaterial);
}

// --- properties ------------------------------------------------------------------------

void SkyboxBase::SetTopColor(Color v) {
  // The setters store the field before writing, so a value set while there is no material is kept
  // and reaches it with the next UpdateSkyboxProperties.
  topColor = v;
  Write([&](Material& m) { m.SetColor("_TopColor", topColor); });
}

void SkyboxBase::SetMiddleColor(Color v) {
  // This does not touch the fog itself. With adjustFogColor on, the next active Update copies the
  // new colour there.
  middleColor = v;
  Write([&](Material& m) { m.SetColor("_MiddleColor", middleColor); });
}

void SkyboxBase::SetBottomColor(Color v) {
  bottomColor = v;
  Write([&](Material& m) { m.SetColor("_BottomColor", bottomColor); });
}

void SkyboxBase::SetTopExponent(float v) {
  topExponent = v;
  Write([&](Material& m) { m.SetFloat("_TopExponent", topExponent); });
}

void SkyboxBase::SetBottomExponent(float v) {
  bottomExponent = v;
  Write([&](Material& m) { m.SetFloat("_BottomExponent", bottomExponent); });
}

void SkyboxBase::SetStarsTint(Color v) {
  starsTint = v;
  Write([&](Material& m) { m.SetColor("_StarsTint", starsTint); });
}

void SkyboxBase::SetStarsCubemap(std::string v) {
  starsCubemap = std::move(v);
  // Reads the field, not v, because v has been moved from by now. The other texture setters do the
  // same.
  Write([&](Material& m) { m.SetTexture("_StarsTex", starsCubemap); });
}

void SkyboxBase::SetStarsExtinction(float v) {
  starsExtinction = v;
  Write([&](Material& m) { m.SetFloat("_StarsExtinction", starsExtinction); });
}

void SkyboxBase::SetStarsTwinklingSpeed(float v) {
  starsTwinklingSpeed = v;
  Write([&](Material& m) { m.SetFloat("_StarsTwinklingSpeed", starsTwinklingSpeed); });
}

void SkyboxBase::SetSunTexture(std::string v) {
  sunTexture = std::move(v);
  Write([&](Material& m) { m.SetTexture("_SunTex", sunTexture); });
}

void SkyboxBase::SetSunTint(Color v) {
  sunTint = v;
  Write([&](Material& m) { m.SetColor("_SunTint", sunTint); });
}

void SkyboxBase::SetSunSize(float v) {
  sunSize = v;
  Write([&](Material& m) { m.SetFloat("_SunSize", sunSize); });
}

void SkyboxBase::SetSunHalo(float v) {
  sunHalo = v;
  Write([&](Material& m) { m.SetFloat("_SunHalo", sunHalo); });
}

void SkyboxBase::SetMoonTexture(std::string v) {
  moonTexture = std::move(v);
  Write([&](Material& m) { m.SetTexture("_MoonTex", moonTexture); });
}

void SkyboxBase::SetMoonTint(Color v) {
  moonTint = v;
  Write([&](Material& m) { m.SetColor("_MoonTint", moonTint); });
}

void SkyboxBase::SetMoonSize(float v) {
  moonSize = v;
  Write([&](Material& m) { m.SetFloat("_MoonSize", moonSize); });
}

void SkyboxBase::SetMoonHalo(float v) {
  moonHalo = v;
  Write([&](Material& m) { m.SetFloat("_MoonHalo", moonHalo); });
}

void SkyboxBase::SetCloudsCubemap(std::string v) {
  cloudsCubemap = std::move(v);
  Write([&](Material& m) { m.SetTexture("_CloudsTex", cloudsCubemap); });
}

void SkyboxBase::SetCloudsTint(Color v) {
  cloudsTint = v;
  Write([&](Material& m) { m.SetColor("_CloudsTint", cloudsTint); });
}

void SkyboxBase::SetCloudsRotation(float v) {
  cloudsRotation = v;
  Write([&](Material& m) { m.SetFloat("_CloudsRotation", cloudsRotation); });
}

void SkyboxBase::SetCloudsHeight(float v) {
  cloudsHeight = v;
  Write([&](Material& m) { m.SetFloat("_CloudsHeight", cloudsHeight); });
}

void SkyboxBase::SetExposure(float v) {
  exposure = v;
  Write([&](Material& m) { m.SetFloat("_Exposure", exposure); });
}

void SkyboxBase::SetSunFlare(bool v) {
  // The flag is kept even when no flare has been found yet; ApplyBody and SetSkybox use it once
  // they look one up.
  sunFlare = v;
  if (sunFlareComponent) sunFlareComponent->SetEnabled(v);
}

void SkyboxBase::SetMoonFlare(bool v) {
  moonFlare = v;
  if (moonFlareComponent) moonFlareComponent->SetEnabled(v);
}

void SkyboxBase::SetAdjustFogColor(bool v) {
  adjustFogColor = v;
  // Switching the option off leaves the fog at its last colour, as the earlier one is not saved.
  if (v) engine().Service<RenderSettings>().fogColor = middleColor;
}

// --- operations ------------------------------------------------------------------------

void SkyboxBase::Init() {
  // Replaces whatever sunLight held, so a light given through SetSunLight before Init is dropped.
  // The moon's light is not searched for and has to be assigned.
  sunLight.Reset(Light::First(engine()));
  if (sunLight) sunLight->transform().SetPosition({0, 0, 0});
  UpdateSkyboxProperties();
  // Opens the gate in Update. It is set even when UpdateSkyboxProperties found no material; Update
  // checks for that separately.
  isInit = true;
}

void SkyboxBase::SetSkybox(std::shared_ptr<Material> material) {
  // The component and the render settings share this material, so a setter called afterwards
  // changes the sky on show, including one that a map brought.
  SkyboxMaterial = std::move(material);
  auto& settings = engine().Service<RenderSettings>();
  settings.skybox = SkyboxMaterial;
  // A null material clears the scene's sky and stops here: the switches, lights, flares and
  // settings.sun keep their previous state.
  if (!SkyboxMaterial) return;
  // The sky shown decides which bodies are up: their lights and flares follow.
  starsEnabled = !SkyboxMaterial->IsKeywordEnabled("STARS_OFF");
  // The keywords are negative, so a material that lacks SUN_OFF counts as having a sun.
  sunEnabled = !SkyboxMaterial->IsKeywordEnabled("SUN_OFF");
  moonEnabled = !SkyboxMaterial->IsKeywordEnabled("MOON_OFF");
  cloudsEnabled = !SkyboxMaterial->IsKeywordEnabled("CLOUDS_OFF");
  // Without a light the flare is left alone. Otherwise the light's object follows the switch, and
  // the flare needs both the switch and its own option: sun on with sunFlare false gives light but
  // no flare. The flare is looked up only when none is held yet.
  auto follow = [](Ref<Light>& light, Ref<LensFlare>& flareComponent, bool enabled, bool flare) {
    if (!light) return;
    light->gameObject().SetActive(enabled);
    if (!flareComponent) flareComponent.Reset(light->GetComponent<LensFlare>());
    if (flareComponent) flareComponent->SetEnabled(enabled && flare);
  };
  follow(sunLight, sunFlareComponent, sunEnabled, sunFlare);
  follow(moonLight, moonFlareComponent, moonEnabled, moonFlare);
  // With the sun off, an empty reference takes the place of the previous sun in the render
  // settings.
  settings.sun = sunEnabled ? sunLight : Ref<Light>();
}

// Applies one body's switch to the keyword, the light's object and the flare. It dereferences
// SkyboxMaterial unchecked, so the caller must have made sure that there is one, as
// UpdateSkyboxProperties does.
void SkyboxBase::ApplyBody(bool enabled, const char* keyword, Ref<Light>& light, Ref<LensFlare>& flareComponent,
                           bool flare, const char* missingWarning) {
  if (!enabled) {
    SkyboxMaterial->EnableKeyword(keyword);
    // Turning off the object takes the flare on it out of use too, so the flare's own enabled
    // state is not changed on this path.
    if (light) light->gameObject().SetActive(false);
    return;
  }
  SkyboxMaterial->DisableKeyword(keyword);
  if (light) {
    light->gameObject().SetActive(true);
    // Looked up afresh on each call, unlike in SetSkybox, so that after the light has been
    // replaced the flare belongs to the new one.
    flareComponent.Reset(light->GetComponent<LensFlare>());
  } else {
    // Only a warning: the keyword has already been cleared, so the material still has the body
    // switched on, and a flare found earlier is still switched below.
    engine().log().Warning("{}", missingWarning);
  }
  if (flareComponent) flareComponent->SetEnabled(flare);
}

// Writes the whole set of fields into the material and makes it the scene's sky. This overwrites
// the values stored in the material, so calling it after SetSkybox replaces a map's own sky values
// with this component's fields.
void SkyboxBase::UpdateSkyboxProperties() {
  if (!SkyboxMaterial) {
    engine().log().Warning("SkyboxController: Skybox material is not assigned.");
    return;
  }
  Material& m = *SkyboxMaterial;
  m.SetColor("_TopColor", topColor);
  m.SetColor("_MiddleColor", middleColor);
  m.SetColor("_BottomColor", bottomColor);
  m.SetFloat("_TopExponent", topExponent);
  m.SetFloat("_BottomExponent", bottomExponent);
  // Values of a part that is off are not written here. After changing one of the enabled fields
  // directly, call this method again to bring both the keyword and the values up to date.
  if (starsEnabled) {
    m.DisableKeyword("STARS_OFF");
    m.SetTexture("_StarsTex", starsCubemap);
    m.SetColor("_StarsTint", starsTint);
    m.SetFloat("_StarsExtinction", starsExtinction);
    m.SetFloat("_StarsTwinklingSpeed", starsTwinklingSpeed);
  } else {
    m.EnableKeyword("STARS_OFF");
  }
  if (sunEnabled) {
    m.SetTexture("_SunTex", sunTexture);
    m.SetFloat("_SunSize", sunSize);
    m.SetFloat("_SunHalo", sunHalo);
    m.SetColor("_SunTint", sunTint);
  }
  // Called for both states, since it has to set the keyword and hide the light when the sun is off
  // as well.
  ApplyBody(sunEnabled, "SUN_OFF", sunLight, sunFlareComponent, sunFlare,
            "SkyboxController: Sun light object is not assigned.");
  if (moonEnabled) {
    m.SetTexture("_MoonTex", moonTexture);
    m.SetFloat("_MoonSize", moonSize);
    m.SetFloat("_MoonHalo", moonHalo);
    m.SetColor("_MoonTint", moonTint);
  }
  ApplyBody(moonEnabled, "MOON_OFF", moonLight, moonFlareComponent, moonFlare,
            "SkyboxController: Moon light object is not assigned.");
  if (cloudsEnabled) {
    m.DisableKeyword("CLOUDS_OFF");
    m.SetTexture("_CloudsTex", cloudsCubemap);
    m.SetColor("_CloudsTint", cloudsTint);
    m.SetFloat("_CloudsRotation", cloudsRotation);
    m.SetFloat("_CloudsHeight", cloudsHeight);
  } else {
    m.EnableKeyword("CLOUDS_OFF");
  }
  m.SetFloat("_Exposure", exposure);
  auto& settings = engine().Service<RenderSettings>();
  settings.skybox = SkyboxMaterial;
  settings.sun = sunLight;
}

// --- hooks -------------------------------------------------------------------------------

void SkyboxBase::Awake() {
  // A material that is already present wins over the name. Loading does not show it yet; that
  // takes Init or SetSkybox.
  if (!SkyboxMaterial && !skyboxMaterialName.empty())
    SkyboxMaterial = platform::scene::LoadMaterial(engine(), skyboxMaterialName);
}

void SkyboxBase::Update() {
  if (!SkyboxMaterial || !isInit) return;
  // Repeated each frame, so while the option is on, a fog colour set elsewhere lasts only until
  // the next Update.
  if (adjustFogColor) engine().Service<RenderSettings>().fogColor = middleColor;
  // Handles one body per call. A body that is off is skipped, so its matrix and brightness stay at
  // their last values until it is on again.
  auto follow = [&](bool enabled, Ref<Light>& light, const char* matrix, bool flare, Ref<LensFlare>& flareComponent,
                    const Color& tint, float brightness) {
    if (!enabled) return;
    // The matrix takes world directions into the light's own space. It is sent again each frame so
    // that a turning light carries its disc with it.
    if (light) SkyboxMaterial->SetMatrix(matrix, light->transform().worldToLocalMatrix());
    // The tint's alpha scales the strength: with brightness 0.3, alpha 1 gives 0.3 and alpha 0.5
    // gives 0.15.
    if (flare && flareComponent) flareComponent->brightness = tint.a * brightness;
  };
  follow(sunEnabled, sunLight, "sunMatrix", sunFlare, sunFlareComponent, sunTint, sunFlareBrightness);
  follow(moonEnabled, moonLight, "moonMatrix", moonFlare, moonFlareComponent, moonTint, moonFlareBrightness);
}
