// Each map's sky, drawn offscreen: the map's scene with the sky controller set
// up from the map database as the session does it, looked at from high above
// the map. The pixels follow the map's sky material: the colour bands, the
// sun's disc where the sun light comes from (the moon's likewise), stars only
// where the material has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "lobby/MapDatabase.h"
#include "platform/engine/GameObject.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Light.h"
#include "platform/scene/RenderSettings.h"
#include "render/RenderFixture.h"
#include "sky/SkyboxBase.h"

namespace {

using platform::core::Color;
using platform::core::Quaternion;
using platform::core::Vector3;
using platform::engine::GameObject;
namespace scene = platform::scene;

class MapSky : public RenderTest {
 protected:
  static constexpr int kWidth = 320, kHeight = 240;
  const Vector3 kEye{0, 300, 0};

  // Loads `map`'s scene and sets the sky up as the session does for a map
  // with UseSkyboxBaseManager: Init, then SetSkybox with the map's material.
  SkyboxBase& StartMap(const MapData& map) {
    EXPECT_TRUE(engine().LoadScene(map.name));
    Frames(1);
    GameObject* prototype = engine().resources().LoadTemplate("GameManager");
    EXPECT_NE(prototype, nullptr);
    GameObject& manager = engine().CreateGameObject("SkyManager");
    auto& sky = manager.AddComponent<SkyboxBase>();
    // The template's settings and its moon.
    const auto& settings = *prototype->GetComponent<SkyboxBase>();
    sky.skyboxMaterialName = settings.skyboxMaterialName;
    sky.SkyboxMaterial = scene::LoadMaterial(engine(), settings.skyboxMaterialName.name);
    sky.topColor = settings.topColor;
    sky.middleColor = settings.middleColor;
    sky.sunTint = settings.sunTint;
    sky.starsEnabled = settings.starsEnabled;
    sky.moonEnabled = settings.moonEnabled;
    sky.cloudsEnabled = settings.cloudsEnabled;
    if (GameObject* moon = prototype->transform().Find("Moon") ? &prototype->transform().Find("Moon")->gameObject() : nullptr)
      sky.moonLight.Reset(engine().Instantiate(*moon)->GetComponent<scene::Light>());
    sky.Init();
    sky.SetSkybox(scene::LoadMaterial(engine(), map.Skybox.name));
    GameObject& eye = engine().CreateGameObject("Eye");
    eye.transform().SetPosition(kEye);
    camera_ = &eye.AddComponent<scene::Camera>();
    camera_->clearFlags = scene::CameraClearFlags::Skybox;
    camera_->farClipPlane = 2000;
    return sky;
  }
  void Look(Vector3 direction) {
    camera_->transform().SetRotation(Quaternion::LookRotation(direction, std::abs(direction.y) > 0.99f ? Vector3(0, 0, 1) : Vector3(0, 1, 0)));
    Frames(1);
    frame_ = window().ReadPixels();
    pixels_ = {frame_.width, frame_.height, frame_.rgba.data()};
    if (const char* dir = std::getenv("SANDBOX_SKY_SHOTS")) {
      std::string error;
      window().SaveScreenshot(std::string(dir) + "/" + shotName_ + "-" + std::to_string(shot_++) + ".png", error);
    }
  }
  Color At(Vector3 direction) {
    Vector3 s = camera_->WorldToScreenPoint(kEye + direction.normalized() * 500.f);
    return pixels_.At(std::clamp(static_cast<int>(s.x), 0, kWidth - 1), std::clamp(static_cast<int>(s.y), 0, kHeight - 1));
  }
  // The three bands alone, as the material's values and exponents give them.
  static Color Bands(const scene::Material& m, Vector3 d) {
    d = d.normalized();
    float top = std::pow(std::max(d.y, 0.f), std::max(m.GetFloat("_TopExponent"), 1e-3f));
    float bottom = std::pow(std::max(-d.y, 0.f), std::max(m.GetFloat("_BottomExponent"), 1e-3f));
    float middle = std::max(1 - top - bottom, 0.f);
    Color c = m.GetColor("_TopColor") * top + m.GetColor("_MiddleColor") * middle + m.GetColor("_BottomColor") * bottom;
    return c * m.GetFloat("_Exposure");
  }
  // The pixel is the bands' colour, or (with clouds on) that colour mixed
  // towards the clouds' colour.
  static bool OnBandsOrUnderClouds(const scene::Material& m, Color pixel, Vector3 d) {
    Color band = Bands(m, d);
    float t = 0;
    Color cloud = m.GetColor("_CloudsTint") * 2.f;
    cloud = {std::min(cloud.r, 1.f), std::min(cloud.g, 1.f), std::min(cloud.b, 1.f), 1};
    if (!m.IsKeywordEnabled("CLOUDS_OFF")) {
      Vector3 toCloud(cloud.r - band.r, cloud.g - band.g, cloud.b - band.b);
      Vector3 toPixel(pixel.r - band.r, pixel.g - band.g, pixel.b - band.b);
      float length2 = Vector3::Dot(toCloud, toCloud);
      t = length2 > 0 ? std::clamp(Vector3::Dot(toPixel, toCloud) / length2, 0.f, 1.f) : 0.f;
    }
    Color expected(band.r + (cloud.r - band.r) * t, band.g + (cloud.g - band.g) * t, band.b + (cloud.b - band.b) * t, 1);
    return ColorDistance(pixel, expected) < 6.f / 255;
  }
  // Pixels of the current frame brighter than their ring of neighbours two
  // pixels away by `by`: points of light (stars), not bands, clouds or discs.
  int PointsOfLight(float by) const {
    int n = 0;
    auto lum = [&](int x, int y) {
      Color c = pixels_.At(x, y);
      return (c.r + c.g + c.b) / 3;
    };
    for (int y = 3; y < kHeight - 3; ++y)
      for (int x = 3; x < kWidth - 3; ++x) {
        float ring = (lum(x - 2, y) + lum(x + 2, y) + lum(x, y - 2) + lum(x, y + 2)) / 4;
        if (lum(x, y) > ring + by) ++n;
      }
    return n;
  }

  scene::Camera* camera_ = nullptr;
  platform::engine::Picture frame_;
  Pixels pixels_;
  std::string shotName_;
  int shot_ = 0;
};

TEST_F(MapSky, EachMapsSkyMatchesItsSettings) {
  OPEN_OR_SKIP(kWidth, kHeight);
  std::string error;
  auto* database = dynamic_cast<MapDatabase*>(engine().resources().LoadDataAsset("MapDatabase", error));
  ASSERT_NE(database, nullptr);
  ASSERT_GE(database->maps.size(), 3u);
  std::vector<std::string> kinds;
  for (const MapData& map : database->maps) {
    SCOPED_TRACE(map.name);
    ASSERT_TRUE(map.UseSkyboxBaseManager);
    shotName_ = map.name;
    SkyboxBase& sky = StartMap(map);
    const scene::Material& m = *sky.SkyboxMaterial;
    EXPECT_EQ(engine().Service<scene::RenderSettings>().skybox.get(), &m) << "the map's own sky is shown";
    Frames(2);
    bool sun = !m.IsKeywordEnabled("SUN_OFF"), moon = !m.IsKeywordEnabled("MOON_OFF"),
         stars = !m.IsKeywordEnabled("STARS_OFF");
    EXPECT_EQ(sky.SunEnabled(), sun);
    EXPECT_EQ(sky.MoonEnabled(), moon);
    ASSERT_NE(sky.SunLight(), nullptr);
    EXPECT_EQ(sky.SunLight()->gameObject().activeSelf(), sun) << "the sun's light is out when its disc is";
    Vector3 towardsSun = -sky.SunLight()->transform().forward();

    // Sky pixels against the bands, looking away from the sun and the moon:
    // nearly all of them match (a star may cover one).
    Vector3 away(-towardsSun.x, 0.35f, -towardsSun.z);
    if (moon && sky.MoonLight()) away = Vector3(towardsSun.x, 0.35f, towardsSun.z);
    Look(away.normalized());
    int matching = 0, samples = 0;
    for (float dy : {-0.15f, -0.05f, 0.f, 0.1f, 0.2f, 0.3f})
      for (float dx : {-0.3f, -0.15f, 0.f, 0.15f, 0.3f}) {
        Vector3 d = (away.normalized() + camera_->transform().right() * dx + Vector3(0, dy, 0)).normalized();
        ++samples;
        matching += OnBandsOrUnderClouds(m, At(d), d);
      }
    EXPECT_GE(matching * 10, samples * 9) << matching << " of " << samples << " sky pixels on the bands";

    // Stars only where the material has them, looking straight up.
    Look(Vector3(0, 1, 0));
    int points = PointsOfLight(0.12f);
    if (stars)
      EXPECT_GT(points, 20) << "a night sky shows stars";
    else
      EXPECT_EQ(points, 0) << "no stars in this sky";

    // The sun's disc where the light comes from, or only the bands there.
    if (towardsSun.y > 0.02f) {
      Look(towardsSun);
      Color centre = At(towardsSun);
      if (sun)
        EXPECT_GT(std::min({centre.r, centre.g}), 0.9f) << "the sun disc: " << Describe(centre);
      else
        EXPECT_LT(ColorDistance(centre, Bands(m, towardsSun)), 0.2f) << "no sun disc: " << Describe(centre);
    }
    if (moon) {
      ASSERT_NE(sky.MoonLight(), nullptr);
      EXPECT_TRUE(sky.MoonLight()->gameObject().activeInHierarchy());
      Vector3 towardsMoon = -sky.MoonLight()->transform().forward();
      ASSERT_GT(towardsMoon.y, 0) << "the moon is up";
      Look(towardsMoon);
      Color centre = At(towardsMoon);
      Color bands = Bands(m, towardsMoon);
      EXPECT_GT(centre.r - bands.r, 0.4f) << "the moon disc: " << Describe(centre);
    }
    kinds.push_back(stars ? "night" : sun && m.GetColor("_MiddleColor").r > m.GetColor("_MiddleColor").b ? "dusk" : "day");
  }
  // The maps do not share one sky: a day, a dusk and a night.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"day", "dusk", "night"}));
}

}  // namespace

namespace {

// A lens flare on a light in view adds a glow where the light sits and
// ghosts across the middle of the screen; switched off (or its light out)
// nothing is added.
TEST_F(MapSky, LensFlaresAreDrawnWhileEnabled) {
  OPEN_OR_SKIP(kWidth, kHeight);
  GameObject& sunObject = engine().CreateGameObject("Sun");
  sunObject.transform().SetRotation(Quaternion::Euler(20, 180, 0));
  auto& light = sunObject.AddComponent<scene::Light>();
  auto& flare = sunObject.AddComponent<scene::LensFlare>();
  flare.brightness = 0.3f;
  GameObject& eye = engine().CreateGameObject("Eye");
  Vector3 towardsSun = -sunObject.transform().forward();
  // The sun up and to the right of the middle.
  eye.transform().SetRotation(Quaternion::LookRotation((towardsSun + Vector3(-0.25f, -0.15f, 0)).normalized()));
  camera_ = &eye.AddComponent<scene::Camera>();
  camera_->clearFlags = scene::CameraClearFlags::SolidColor;
  camera_->backgroundColor = Color(0.1f, 0.1f, 0.2f, 1);
  auto grab = [&] {
    Frames(1);
    frame_ = window().ReadPixels();
    pixels_ = {frame_.width, frame_.height, frame_.rgba.data()};
  };
  Vector3 s = camera_->WorldToScreenPoint(eye.transform().position() + towardsSun * 100.f);
  ASSERT_GT(s.x, kWidth / 2 + 10);
  ASSERT_LT(s.x, kWidth - 10);
  // The light's spot and a ghost on the far side of the middle (0.8 of the way through).
  int gx = static_cast<int>(kWidth / 2 + (s.x - kWidth / 2) * 0.2f), gy = static_cast<int>(kHeight / 2 + (s.y - kHeight / 2) * 0.2f);
  auto brightness = [&](int x, int y) {
    Color c = pixels_.At(x, y);
    return c.r + c.g + c.b;
  };
  grab();
  float lit = brightness(static_cast<int>(s.x), static_cast<int>(s.y)), ghost = brightness(gx, gy);
  flare.SetEnabled(false);
  grab();
  float plainSpot = brightness(static_cast<int>(s.x), static_cast<int>(s.y)), plainGhost = brightness(gx, gy);
  EXPECT_GT(lit, plainSpot + 0.3f) << "the glow where the light sits";
  EXPECT_GT(ghost, plainGhost + 0.05f) << "a ghost across the middle";
  flare.SetEnabled(true);
  light.SetEnabled(false);
  grab();
  EXPECT_NEAR(brightness(static_cast<int>(s.x), static_cast<int>(s.y)), plainSpot, 0.02f) << "no flare of a light that is out";
}

}  // namespace
