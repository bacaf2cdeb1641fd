/*
 * Checks scene-wide state and the components that feed it. Loading a scene fills the render
 * settings and registers its cameras, lights and listeners, which the tests then read back through
 * the engine's services. The camera test places one camera by hand and converts points between
 * world, viewport and screen. The last two tests cover outlines and lines, where enabling,
 * disabling or deactivating an object must change the list that others read, without a separate
 * call to refresh it.
 */
#include <gtest/gtest.h>

#include "SceneFixture.h"
#include "platform/engine/Engine.h"
#include "platform/scene/Audio.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Effects.h"
#include "platform/scene/Light.h"
#include "platform/scene/LineRenderer.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/RenderSettings.h"
#include "platform/scene/SceneRegistry.h"

using namespace platform::scene;
using platform::core::Color;
using platform::core::Quaternion;
using platform::core::Vector3;
using platform::engine::LayerMask;
using platform::engine::Layers::FirstView;
using platform::engine::Layers::LocalPlayer;

namespace {

class SceneSettingsTest : public SceneTest {};

TEST_F(SceneSettingsTest, SceneFileSetsFogSkyAndSunAndItsLightsAndCamerasRegister) {
  ASSERT_TRUE(engine().LoadScene("Foggy"));
  const RenderSettings& settings = engine().Service<RenderSettings>();
  EXPECT_TRUE(settings.fog);
  EXPECT_EQ(settings.fogColor, Color(0.6f, 0.7f, 0.8f, 1));
  EXPECT_FLOAT_EQ(settings.fogDensity, 0.02f);
  ASSERT_TRUE(settings.skybox);
  EXPECT_EQ(settings.skybox->name(), "Materials/Sky");
  ASSERT_TRUE(settings.sun);
  EXPECT_EQ(settings.sun->shadows, LightShadows::Soft);
  // The settings and the light lookup must lead to the same object; the shadow change at the end
  // of this test relies on it.
  EXPECT_EQ(Light::First(engine()), settings.sun.get());
  EXPECT_FLOAT_EQ(settings.sun->GetComponent<LensFlare>()->brightness, 0.3f);

  auto& scene = engine().Service<SceneRegistry>();
  ASSERT_EQ(scene.cameras().size(), 2u);
  EXPECT_EQ(scene.cameras()[0]->gameObject().name(), "Hands Camera") << "drawn in depth order";
  Camera* main = Camera::main(engine());
  ASSERT_TRUE(main);
  EXPECT_EQ(main->gameObject().name(), "Main Camera");
  EXPECT_TRUE(main->cullingMask.Contains(LocalPlayer));
  EXPECT_FALSE(main->cullingMask.Contains(FirstView));
  EXPECT_EQ(scene.cameras()[0]->clearFlags, CameraClearFlags::Depth);
  EXPECT_EQ(scene.audioListeners().size(), 1u);
  EXPECT_TRUE(main->GetComponent<OutlineEffect>()->enabled());
  EXPECT_FALSE(main->GetComponent<Bloom>()->enabled());

  // Hiding the hands: the culling mask is a plain mask at run time.
  main->cullingMask = CullingMask(LayerMask::All());
  // The list is kept in depth order after loading too: the new depth moves the main camera ahead
  // of the hands camera, which was first until now.
  main->SetDepth(-1);
  EXPECT_EQ(scene.cameras()[0], main);

  // Shadows switched off the way the settings screen does it.
  settings.sun->shadows = LightShadows::None;
  EXPECT_EQ(Light::First(engine())->shadows, LightShadows::None);
}

TEST_F(SceneSettingsTest, CameraMapsViewportScreenAndWorldPoints) {
  // The resolution comes first because the aspect ratio and the screen coordinates follow from it:
  // 800 by 600 gives 4/3.
  engine().Service<Screen>().SetResolution(800, 600);
  auto& go = engine().CreateGameObject("Camera");
  go.transform().SetPositionAndRotation({1, 2, 3}, Quaternion::Euler(0, 90, 0));  // looking along +x
  Camera& cam = go.AddComponent<Camera>();
  cam.fieldOfView = 90;

  Ray centre = cam.ViewportPointToRay({0.5f, 0.5f, 0});
  EXPECT_TRUE(platform::core::Approximately(centre.direction, {1, 0, 0}));
  // Rays start on the near plane, not at the camera's position, hence the offset along x.
  EXPECT_TRUE(platform::core::Approximately(centre.origin, {1 + cam.nearClipPlane, 2, 3}));

  Vector3 ahead{11, 2, 3};
  // The third component is the distance along the view direction in world units: the camera stands
  // at x = 1 and the point at x = 11, so it is 10.
  EXPECT_TRUE(platform::core::Approximately(cam.WorldToViewportPoint(ahead), {0.5f, 0.5f, 10}));
  EXPECT_TRUE(platform::core::Approximately(cam.WorldToScreenPoint(ahead), {400, 300, 10}));
  // x and y scale with the resolution, 0.25 * 800 = 200 and 1 * 600 = 600, while the depth passes
  // through unchanged.
  EXPECT_TRUE(platform::core::Approximately(cam.ViewportToScreenPoint({0.25f, 1, 4}), {200, 600, 4}));

  // With a 90 degree vertical view, a point 10 m ahead and 10 m up sits on the top edge.
  Vector3 top = cam.WorldToViewportPoint({11, 12, 3});
  EXPECT_NEAR(top.y, 1, 1e-4f);
  // The three points lie 10, 4 and 19 units in front of the camera, so the round trip is tried at
  // different depths and off centre.
  for (Vector3 world : {Vector3(11, 4, 6), Vector3(5, 0, 0), Vector3(20, -3, 1)}) {
    Vector3 back = cam.ViewportToWorldPoint(cam.WorldToViewportPoint(world));
    EXPECT_TRUE(platform::core::Approximately(back, world, 1e-3f)) << back.ToString();
  }
  Ray corner = cam.ScreenPointToRay({800, 600, 0});
  // Every point along the ray through a screen corner must project back to that corner, so the
  // distance of 50 is arbitrary.
  Vector3 viewportOfRay = cam.WorldToViewportPoint(corner.GetPoint(50));
  EXPECT_NEAR(viewportOfRay.x, 1, 1e-4f);
  EXPECT_NEAR(viewportOfRay.y, 1, 1e-4f);
  EXPECT_NEAR(cam.aspect(), 800.f / 600.f, 1e-6f);
}

TEST_F(SceneSettingsTest, OutlineFollowsItsEnabledFlagAndTheEffectsRegistration) {
  auto* lamp = engine().Instantiate("Props/Lamp", {}, {});
  auto& camera = engine().CreateGameObject("Camera");
  auto& effect = camera.AddComponent<OutlineEffect>();
  EXPECT_TRUE(effect.outlines().empty());

  // What a held prop does: an outline on each renderer, enabled and disabled.
  std::vector<Outline*> added;
  for (auto* r : lamp->GetComponentsInChildren<MeshRenderer>()) added.push_back(&r->gameObject().AddComponent<Outline>());
  EXPECT_EQ(effect.outlines().size(), 2u);
  // The lamp's own renderer comes first in the search, ahead of the one on its child, so added[0]
  // belongs to the root.
  EXPECT_EQ(added[0]->renderer(), lamp->GetComponent<MeshRenderer>());
  for (auto* o : added) o->SetEnabled(false);
  EXPECT_TRUE(effect.outlines().empty());
  added[1]->SetEnabled(true);
  EXPECT_EQ(effect.outlines(), std::vector<Outline*>{added[1]});

  auto& anim = camera.AddComponent<OutlineAnimation>();
  anim.speed = 0.5f;
  Frames(2, 0.25f);  // a quarter pulse
  // Two frames of 0.25 s at speed 0.5 make 0.25 of a pulse, where the alpha stands halfway between
  // its minimum and maximum.
  EXPECT_NEAR(effect.lineColor0.a, anim.minAlpha + (anim.maxAlpha - anim.minAlpha) * 0.5f, 1e-4f);
}

TEST_F(SceneSettingsTest, LineRendererKeepsPointsWidthsAndColours) {
  auto& go = engine().CreateGameObject("Beam");
  go.transform().SetPosition({0, 10, 0});
  auto& line = go.AddComponent<LineRenderer>();
  line.SetPositionCount(3);
  line.SetPosition(1, {1, 0, 0});
  line.SetPosition(2, {2, 0, 0});
  // Index 7 is outside the three points: the write must neither grow the line nor fail, and
  // reading it back gives zero.
  line.SetPosition(7, {9, 9, 9});
  line.startColor = Color::red();
  line.endColor = Color::blue();
  line.startWidth = 0.2f;
  line.endWidth = 0.0f;
  EXPECT_EQ(line.positionCount(), 3);
  EXPECT_EQ(line.GetPosition(7), Vector3::zero());
  EXPECT_EQ(line.ColorAt(0.5f), Color(0.5f, 0, 0.5f, 1));
  EXPECT_FLOAT_EQ(line.WidthAt(0.5f), 0.1f);
  EXPECT_EQ(line.WorldPositions()[2], Vector3(2, 0, 0));
  line.useWorldSpace = false;
  // The same stored point is now taken as local, so the object's height is added: (2,0,0) becomes
  // (2,10,0). In world space it was returned as stored.
  EXPECT_EQ(line.WorldPositions()[2], Vector3(2, 10, 0));
  EXPECT_EQ(line.bounds().max(), Vector3(2, 10, 0));
  EXPECT_EQ(engine().Service<SceneRegistry>().renderers().back(), &line);
  go.SetActive(false);
  // Deactivating the object must take its renderer off the registry at once, with no frame in
  // between.
  EXPECT_TRUE(engine().Service<SceneRegistry>().renderers().empty());
}

}  // namespace
