// The sky controller's settings and the ambience components, without drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/EngineFixture.h"
#include "platform/engine/GameObject.h"
#include "platform/scene/Light.h"
#include "platform/scene/RenderSettings.h"
#include "sky/Ambience.h"
#include "sky/SkyboxBase.h"

namespace {

using platform::core::Color;
using platform::core::Quaternion;
using platform::core::Vector3;
using platform::engine::GameObject;
namespace scene = platform::scene;

// Runs the sky controller and the small ambience components on a live engine and reads the results
// back from the material, the lights' objects and the render settings. The tests fill the public
// fields first and then call Init or UpdateSkyboxProperties, which carry those fields over in
// bulk. Work done per frame, such as the light matrices and the texture paging, shows only after
// Frames has run, so a check on it needs a frame between the change and the read.
class SkyController : public EngineTest {
 protected:
  // The light starts away from the origin, so that finding the sun at (0, 0, 0) after Init proves
  // that the controller moved it. The flare goes on the same object because the tests never assign
  // sunFlareComponent or moonFlareComponent: the controller has to find them there.
  scene::Light& AddLight(const char* name, Quaternion rotation) {
    GameObject& go = engine().CreateGameObject(name);
    go.transform().SetPosition({5, 5, 5});
    go.transform().SetRotation(rotation);
    go.AddComponent<scene::LensFlare>();
    return go.AddComponent<scene::Light>();
  }
};

// Init writes every setting under its shader name, switches parts off by
// keyword (leaving their properties untouched), and each frame puts the
// lights' matrices into the material and the tint into the flares. Writing a
// property writes that one value at once.
TEST_F(SkyController, SettingsGoIntoTheMaterialAndTheLightsAreFollowed) {
  // The sun has to be made before the moon. This test leaves sunLight unset, and the controller
  // then takes the first light.
  scene::Light& sun = AddLight("Sun", Quaternion::Euler(40, 20, 0));
  scene::Light& moon = AddLight("Moon", Quaternion::Euler(30, 200, 0));
  auto material = std::make_shared<scene::Material>("Skybox/Procedural");
  // A marker value that differs from the starsExtinction of 3 set below: 7 survives Init only if
  // the stars' properties are skipped while they are off.
  material->SetFloat("_StarsExtinction", 7);
  auto& sky = engine().CreateGameObject("Manager").AddComponent<SkyboxBase>();
  sky.SkyboxMaterial = material;
  sky.moonLight.Reset(&moon);
  sky.topColor = Color(0.1f, 0.2f, 0.9f, 1);
  sky.starsEnabled = false;
  sky.starsExtinction = 3;
  sky.moonFlare = false;
  // The alpha of 0.5 matters here: it scales the flare, giving the brightness of 0.5 * 0.3 = 0.15
  // checked after the first frame.
  sky.sunTint = Color(1, 0.9f, 0.8f, 0.5f);
  sky.Init();
  EXPECT_EQ(sky.SunLight(), &sun) << "the first light is the sun";
  EXPECT_EQ(sun.transform().position(), Vector3(0, 0, 0));
  EXPECT_TRUE(sky.isInit);
  EXPECT_EQ(material->GetColor("_TopColor"), Color(0.1f, 0.2f, 0.9f, 1));
  // middleColor and the exposure were not set above, so these two lines check that the defaults,
  // grey and 1, are written too.
  EXPECT_EQ(material->GetColor("_MiddleColor"), SkyboxBase::Grey());
  EXPECT_FLOAT_EQ(material->GetFloat("_Exposure"), 1);
  EXPECT_TRUE(material->IsKeywordEnabled("STARS_OFF"));
  EXPECT_FLOAT_EQ(material->GetFloat("_StarsExtinction"), 7) << "stars off leaves their properties untouched";
  EXPECT_FALSE(material->IsKeywordEnabled("SUN_OFF"));
  EXPECT_FALSE(material->IsKeywordEnabled("MOON_OFF"));
  EXPECT_TRUE(sky.sunFlareComponent->enabled());
  EXPECT_FALSE(sky.moonFlareComponent->enabled()) << "moonFlare off";
  EXPECT_EQ(engine().Service<scene::RenderSettings>().skybox, material);

  Frames(1);
  EXPECT_EQ(material->GetMatrix("sunMatrix"), sun.transform().worldToLocalMatrix());
  EXPECT_EQ(material->GetMatrix("moonMatrix"), moon.transform().worldToLocalMatrix());
  EXPECT_FLOAT_EQ(sky.sunFlareComponent->brightness, 0.5f * 0.3f);
  // Turning the light does not touch the material by itself; the new matrix arrives with the next
  // frame.
  sun.transform().SetRotation(Quaternion::Euler(10, 90, 0));
  Frames(1);
  EXPECT_EQ(material->GetMatrix("sunMatrix"), sun.transform().worldToLocalMatrix()) << "turning the light moves the disc";

  // No frame runs between these setters and the checks, so a setter that waited for the next
  // update would fail here.
  sky.SetExposure(1.7f);
  sky.SetMoonSize(2.5f);
  sky.SetCloudsTint(Color(0.2f, 0.3f, 0.4f, 1));
  EXPECT_FLOAT_EQ(material->GetFloat("_Exposure"), 1.7f);
  EXPECT_FLOAT_EQ(material->GetFloat("_MoonSize"), 2.5f);
  EXPECT_EQ(material->GetColor("_CloudsTint"), Color(0.2f, 0.3f, 0.4f, 1));
  sky.SetSunFlare(false);
  EXPECT_FALSE(sky.sunFlareComponent->enabled());
  // middleColor is assigned as a plain field before the switch goes on, because SetAdjustFogColor
  // takes the fog colour from it during the call.
  sky.middleColor = Color(0.9f, 0.4f, 0.2f, 1);
  sky.SetAdjustFogColor(true);
  EXPECT_EQ(engine().Service<scene::RenderSettings>().fogColor, Color(0.9f, 0.4f, 0.2f, 1));
}

// Without a material only the warning; without lights their warnings, and
// the sun switched off takes its light's object out.
TEST_F(SkyController, MissingMaterialOrLightsAreWarnedAbout) {
  auto& sky = engine().CreateGameObject("Manager").AddComponent<SkyboxBase>();
  sky.Init();
  EXPECT_TRUE(log_->Contains("SkyboxController: Skybox material is not assigned."));
  // A frame without a material has to pass as well, since the per-frame work has nothing to write
  // its matrices into.
  Frames(1);
  sky.SkyboxMaterial = std::make_shared<scene::Material>("Skybox/Procedural");
  // The scene still holds no light at all, so there is no first light to fall back on and both
  // warnings are due.
  sky.UpdateSkyboxProperties();
  EXPECT_TRUE(log_->Contains("SkyboxController: Sun light object is not assigned."));
  EXPECT_TRUE(log_->Contains("SkyboxController: Moon light object is not assigned."));

  scene::Light& sun = AddLight("Sun", Quaternion::Euler(40, 20, 0));
  // This light was made after Init, so it is handed over explicitly. sunEnabled is a plain field
  // and takes effect only through the update call below.
  sky.sunLight.Reset(&sun);
  sky.sunEnabled = false;
  sky.UpdateSkyboxProperties();
  EXPECT_TRUE(sky.SkyboxMaterial->IsKeywordEnabled("SUN_OFF"));
  EXPECT_FALSE(sun.gameObject().activeSelf());
}

// A map's own sky keeps its values; its switches decide which lights are up.
TEST_F(SkyController, AMapsSkyKeepsItsValuesAndItsSwitchesMoveTheLights) {
  scene::Light& sun = AddLight("Sun", Quaternion::Euler(40, 20, 0));
  scene::Light& moon = AddLight("Moon", Quaternion::Euler(30, 200, 0));
  auto& sky = engine().CreateGameObject("Manager").AddComponent<SkyboxBase>();
  sky.SkyboxMaterial = std::make_shared<scene::Material>("Skybox/Procedural");
  sky.moonLight.Reset(&moon);
  sky.Init();
  auto night = std::make_shared<scene::Material>("Skybox/Procedural");
  night->SetColor("_TopColor", Color(0.01f, 0.02f, 0.07f, 1));
  // The map's material carries its switches as keywords: SUN_OFF is present, so the sun counts as
  // disabled, while the absent MOON_OFF leaves the moon enabled.
  night->EnableKeyword("SUN_OFF");
  sky.SetSkybox(night);
  EXPECT_EQ(night->GetColor("_TopColor"), Color(0.01f, 0.02f, 0.07f, 1)) << "not overwritten";
  // The new material was given only a top colour, so a middle colour on it would mean that the
  // controller's own settings had been written over the map's.
  EXPECT_FALSE(night->HasProperty("_MiddleColor"));
  EXPECT_FALSE(sky.SunEnabled());
  EXPECT_TRUE(sky.MoonEnabled());
  EXPECT_FALSE(sun.gameObject().activeSelf());
  EXPECT_TRUE(moon.gameObject().activeSelf());
  // The per-frame matrices must now go into the map's material and no longer just into the one
  // given to Init.
  Frames(1);
  EXPECT_EQ(night->GetMatrix("moonMatrix"), moon.transform().worldToLocalMatrix());
}

// Speed 2 with 4 textures: texture 0 for the first half second, then 1, and
// back to 0 after 2 s. A light bar at speed 4 turns its rotors 180 degrees a
// second and shows its lights only while on.
TEST_F(SkyController, TextureAnimatorPagesFramesAndTheLightBarTurns) {
  auto material = std::make_shared<scene::Material>("Standard");
  auto& animator = engine().CreateGameObject("Screen").AddComponent<TextureAnimator>();
  animator.material = material;
  animator.speed = 2;
  animator.textures = {"t0", "t1", "t2", "t3"};
  auto& normals = engine().CreateGameObject("Water").AddComponent<TextureNormalAnimator>();
  // Both animators share one material without clashing: one pages the main texture, the other the
  // normal map in _BumpMap.
  normals.material = material;
  normals.speed = 2;
  normals.textures = {"n0", "n1", "n2", "n3"};
  Frames(1, 0.2f);
  EXPECT_EQ(material->mainTexture(), "t0");
  EXPECT_EQ(material->GetTexture("_BumpMap"), "n0");
  // Three frames of 0.2 s make 0.6 s, and 0.6 * 2 = 1.2 gives texture 1. The seven frames after
  // that reach 2 s, where 2 * 2 = 4 wraps to 0 with four textures.
  Frames(2, 0.2f);
  EXPECT_EQ(material->mainTexture(), "t1");
  Frames(7, 0.2f);
  EXPECT_EQ(material->mainTexture(), "t0") << "wrapped after 2 s";

  GameObject& bar = engine().CreateGameObject("Lightbar");
  GameObject& rotor = engine().CreateGameObject("Rotor");
  GameObject& lamp = engine().CreateGameObject("Lamp");
  auto& demo = bar.AddComponent<LightbarDemo>();
  // Both lists hold references, so an empty one is added and then pointed at its target: the
  // transform for a rotor, the whole object for a lamp.
  demo.rotor.emplace_back();
  demo.rotor.back().Reset(&rotor.transform());
  demo.lights.emplace_back();
  demo.lights.back().Reset(&lamp);
  demo.speed = 4;
  Frames(1);
  EXPECT_FALSE(lamp.activeSelf()) << "off at the start";
  demo.Lightbar = true;
  // Five frames of 0.1 s at 180 degrees a second turn the rotor by 90 degrees; the tolerance takes
  // up rounding.
  Frames(5, 0.1f);
  EXPECT_TRUE(lamp.activeSelf());
  EXPECT_NEAR(rotor.transform().eulerAngles().y, 90, 0.5f);
  demo.Lightbar = false;
  Frames(1);
  EXPECT_FALSE(lamp.activeSelf());
}

}  // namespace
