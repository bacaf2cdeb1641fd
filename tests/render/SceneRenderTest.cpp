// What the renderer draws for the scene facilities' state, read back from the
// offscreen frame and compared with what the rule gives.
#include <algorithm>
#include <cmath>

#include "RenderFixture.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Layers.h"
#include "platform/render/Showcase.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Effects.h"
#include "platform/scene/Light.h"
#include "platform/scene/LineRenderer.h"
#include "platform/scene/Material.h"
#include "platform/scene/MeshFilter.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/ParticleSystem.h"
#include "platform/scene/RenderSettings.h"
#include "platform/scene/SkinnedMeshRenderer.h"

using namespace platform;
using core::Color;
using core::Quaternion;
using core::Vector3;
using engine::GameObject;

namespace {

// Builds small scenes from shapes, cameras and lights, draws them, and compares chosen pixels with
// colours worked out by hand. A test first opens the window, then places objects, calls Grab to
// draw a frame, and reads pixels either at fixed screen positions or through At, which projects a
// world point with the camera. Grab replaces the shared frame, so pixels must be read before the
// next one. Most tolerances are a few steps of 1/255, which leaves room for rounding to bytes.
// Many tests change one setting in a loop and draw the same scene again.
std::shared_ptr<scene::Material> MaterialOf(const char* shader, Color color) {
  auto m = std::make_shared<scene::Material>(shader);
  m->SetColor(color);
  return m;
}

class SceneRender : public RenderTest {
 protected:
  // The mesh name doubles as the object's name. The library's error text is not checked here, so a
  // misspelt mesh name shows up only through the pixels. Passing the same material to several
  // shapes makes them share it, which the tint and batching tests rely on.
  GameObject& Shape(const char* mesh, Vector3 position, Vector3 scale, std::shared_ptr<scene::Material> material,
                    int layer = engine::Layers::Default) {
    GameObject& go = engine().CreateGameObject(mesh);
    std::string error;
    go.AddComponent<scene::MeshFilter>().SetSharedMesh(engine().Service<scene::MeshLibrary>().Get(mesh, error));
    go.AddComponent<scene::MeshRenderer>().SetSharedMaterial(std::move(material));
    go.transform().SetPosition(position);
    go.transform().SetLocalScale(scale);
    go.SetLayer(layer);
    return go;
  }
  // A solid clear colour gives every pixel that no object covers a known value. The sky test
  // switches clearFlags back to Skybox afterwards.
  scene::Camera& AddCamera(Vector3 position, Vector3 lookAt, Color background) {
    GameObject& go = engine().CreateGameObject("Camera");
    go.transform().SetPosition(position);
    go.transform().LookAt(lookAt);
    auto& camera = go.AddComponent<scene::Camera>();
    camera.clearFlags = scene::CameraClearFlags::SolidColor;
    camera.backgroundColor = background;
    return camera;
  }
  scene::Light& AddSun(Quaternion rotation, Color color = Color::white()) {
    GameObject& go = engine().CreateGameObject("Sun");
    go.transform().SetRotation(rotation);
    auto& light = go.AddComponent<scene::Light>();
    light.type = scene::LightType::Directional;
    light.color = color;
    return light;
  }
  // Draws one frame and keeps its pixels.
  const Pixels& Grab() {
    Frames(1);
    frame_ = window().ReadPixels();
    // pixels_ only points into frame_, so frame_ has to be filled first and must stay alive and
    // unchanged while pixels_ is read. The returned reference is the same object on each call: a
    // second Grab changes what an earlier reference shows.
    pixels_ = {frame_.width, frame_.height, frame_.rgba.data()};
    return pixels_;
  }
  // Reads the last grabbed frame, so call Grab after moving the camera or objects. The point has
  // to be in view, since nothing clamps its position to the picture. What is read is whatever was
  // drawn at that pixel, which is the surface at the point only if nothing stands in front.
  Color At(const scene::Camera& camera, Vector3 world) {
    Vector3 s = camera.WorldToScreenPoint(world);
    return pixels_.At(static_cast<int>(s.x), static_cast<int>(s.y));
  }
  engine::Picture frame_;
  Pixels pixels_;
};

}  // namespace

// --- cameras -----------------------------------------------------------------------------------

TEST_F(SceneRender, CamerasDrawByDepthIntoTheirViewportsWithTheirCullingMasks) {
  OPEN_OR_SKIP(320, 240);
  Shape("Cube", {0, 0, 0}, {1, 1, 1}, MaterialOf("Unlit/Color", Color::white()));
  // Slightly larger and at the same place, this cube would hide the white one if the main camera
  // drew its layer too.
  Shape("Cube", {0, 0, 0}, {1.01f, 1.01f, 1.01f}, MaterialOf("Unlit/Color", Color::green()),
        engine::Layers::TransparentFX);
  scene::Camera& main = AddCamera({0, 0, -4}, {0, 0, 0}, Color::red());
  main.cullingMask = scene::CullingMask(~engine::LayerMask::Of(engine::Layers::TransparentFX));
  scene::Camera& inset = AddCamera({0, 0, -4}, {0, 0, 0}, Color::blue());
  // The upper right quarter: x from 160 to 320 and y from 120 to 240 in a 320 x 240 window. Its
  // centre is (240, 180), and (315, 235) is near its outer corner, clear of the cube. The main
  // camera's probe at (150, 110) lies just outside it but still on the cube at the screen's
  // centre.
  inset.rect = {0.5f, 0.5f, 0.5f, 0.5f};
  inset.cullingMask = scene::CullingMask(engine::LayerMask::Of(engine::Layers::TransparentFX));

  struct Case {
    float insetDepth;
    Color insetCentre, insetCorner;
  } cases[] = {
      {1, Color::green(), Color::blue()},   // drawn after the main camera, over it
      {-1, Color::red(), Color::red()},     // drawn first, then cleared over by the main camera
  };
  for (const Case& c : cases) {
    inset.SetDepth(c.insetDepth);
    const Pixels& px = Grab();
    EXPECT_LT(ColorDistance(px.At(150, 110), Color::white()), 0.02f) << "main camera sees only the Default layer";
    EXPECT_LT(ColorDistance(px.At(5, 5), Color::red()), 0.02f);
    EXPECT_LT(ColorDistance(px.At(240, 180), c.insetCentre), 0.02f) << "inset depth " << c.insetDepth;
    EXPECT_LT(ColorDistance(px.At(315, 235), c.insetCorner), 0.02f) << "inset depth " << c.insetDepth;
  }
}

// --- lighting and shadows --------------------------------------------------------------------------

TEST_F(SceneRender, SunShadowFollowsTheLightsShadowModeAndStrength) {
  OPEN_OR_SKIP(320, 240);
  auto& settings = engine().Service<scene::RenderSettings>();
  settings.ambientLight = Color(0.2f, 0.2f, 0.2f, 1);
  auto groundMaterial = MaterialOf("Standard", Color(0.5f, 0.5f, 0.5f, 1));
  // Without gloss there is no highlight, so the ground's colour is simply albedo * (ambient +
  // sun).
  groundMaterial->SetFloat("_Glossiness", 0);
  Shape("Plane", {0, 0, 0}, {2, 1, 2}, groundMaterial);
  Shape("Cube", {0, 2, 0}, {1.5f, 0.2f, 1.5f}, MaterialOf("Standard", Color::white()));
  scene::Light& sun = AddSun(Quaternion::Euler(90, 0, 0));  // straight down
  scene::Camera& camera = AddCamera({0, 7, -6}, {0, 0, 0}, Color::black());

  // 0.5 * 1.2 = 0.6 in full sun. Full shadow leaves ambient only, 0.5 * 0.2 = 0.1, and strength
  // 0.5 lets half the sun through: 0.5 * 0.7 = 0.35. The sun shines straight down, so the angle to
  // the ground takes nothing away.
  const float lit = 0.5f * (0.2f + 1.f);
  struct Case {
    scene::LightShadows mode;
    float strength;
    float underBoard;
  } cases[] = {
      {scene::LightShadows::None, 1, lit},
      {scene::LightShadows::Hard, 1, 0.5f * 0.2f},
      {scene::LightShadows::Soft, 1, 0.5f * 0.2f},
      {scene::LightShadows::Hard, 0.5f, 0.5f * (0.2f + 0.5f)},
  };
  for (const Case& c : cases) {
    sun.shadows = c.mode;
    sun.shadowStrength = c.strength;
    Grab();
    // The board covers x and z from -0.75 to 0.75 at height 2. The line of sight from the camera
    // to this point crosses that height at about z = -1.6, in front of the board, so the pixel
    // shows the shaded ground and not the board itself.
    EXPECT_NEAR(At(camera, {0, 0, 0.2f}).r, c.underBoard, 3.f / 255) << "under the board, mode " << int(c.mode);
    EXPECT_NEAR(At(camera, {5, 0, 3}).r, lit, 3.f / 255) << "in the open, mode " << int(c.mode);
  }
}

TEST_F(SceneRender, LightsLightOnlyTheLayersOfTheirCullingMask) {
  OPEN_OR_SKIP(320, 240);
  engine().Service<scene::RenderSettings>().ambientLight = Color(0.1f, 0.1f, 0.1f, 1);
  // Both cubes share this material, so a difference between them can only come from their layers.
  auto matte = MaterialOf("Standard", Color(0.8f, 0.8f, 0.8f, 1));
  matte->SetFloat("_Glossiness", 0);
  Shape("Cube", {-1, 0, 0}, {1, 1, 1}, matte);
  Shape("Cube", {1, 0, 0}, {1, 1, 1}, matte, engine::Layers::Water);
  scene::Light& sun = AddSun(Quaternion::Euler(90, 0, 0));
  sun.cullingMask = scene::CullingMask(~engine::LayerMask::Of(engine::Layers::Water));
  // The small z offset keeps the view from being exactly parallel to the up axis, where LookAt has
  // no definite roll. The camera then sees the top faces, which meet the sun head on: 0.8 * 1.1 =
  // 0.88 when lit and 0.8 * 0.1 = 0.08 with ambient alone.
  scene::Camera& camera = AddCamera({0, 6, -0.01f}, {0, 0, 0}, Color::black());
  Grab();
  EXPECT_NEAR(At(camera, {-1, 0.5f, 0}).r, 0.8f * (0.1f + 1), 3.f / 255);
  EXPECT_NEAR(At(camera, {1, 0.5f, 0}).r, 0.8f * 0.1f, 3.f / 255) << "the Water layer is not in the sun's mask";
}

// The surface is white and the fog blue, so red equals the visible share while blue stays 1 in any
// mix. At 40 m linear fog gives (60 - 40) / (60 - 20) = 0.5, exponential exp(-0.8), about 0.449,
// and squared exp(-0.64), about 0.527.
TEST_F(SceneRender, FogBlendsSurfacesIntoItsColourByDistance) {
  OPEN_OR_SKIP(320, 240);
  Shape("Quad", {0, 0, 40}, {40, 40, 1}, MaterialOf("Unlit/Color", Color::white()));
  scene::Camera& camera = AddCamera({0, 0, 0}, {0, 0, 1}, Color::black());
  auto& settings = engine().Service<scene::RenderSettings>();
  settings.fog = true;
  settings.fogColor = Color(0, 0, 1, 1);
  struct Case {
    scene::FogMode mode;
    float density, start, end;
    float visible;  // of the surface, straight ahead at 40 m
  } cases[] = {
      {scene::FogMode::Linear, 0, 20, 60, 0.5f},
      {scene::FogMode::Exponential, 0.02f, 0, 0, std::exp(-0.02f * 40)},
      {scene::FogMode::ExponentialSquared, 0.02f, 0, 0, std::exp(-0.8f * 0.8f)},
  };
  for (const Case& c : cases) {
    settings.fogMode = c.mode;
    settings.fogDensity = c.density;
    settings.fogStartDistance = c.start;
    settings.fogEndDistance = c.end;
    Grab();
    Color centre = At(camera, {0, 0, 40});
    EXPECT_NEAR(centre.r, c.visible, 3.f / 255) << "fog mode " << int(c.mode);
    EXPECT_NEAR(centre.b, 1.f, 3.f / 255);
  }
}

// --- materials -----------------------------------------------------------------------------------

TEST_F(SceneRender, TransparentAndAdditiveMaterialsBlendOverWhatIsBehind) {
  OPEN_OR_SKIP(320, 240);
  // The backdrop's front face is at z = 1.5, behind the pane at z = 0. Its pure blue makes each
  // blend easy to read: red at alpha 0.25 gives 0.25 red and 0.75 blue, while the additive green
  // leaves the blue at 1.
  Shape("Cube", {0, 0, 2}, {4, 4, 1}, MaterialOf("Unlit/Color", Color(0, 0, 1, 1)));
  scene::Camera& camera = AddCamera({0, 0, -3}, {0, 0, 0}, Color::black());
  struct Case {
    const char* shader;
    Color color;
    Color expected;
  } cases[] = {
      {"Unlit/Transparent", Color(1, 0, 0, 0.5f), Color(0.5f, 0, 0.5f, 1)},
      {"Unlit/Color", Color(1, 0, 0, 0.25f), Color(0.25f, 0, 0.75f, 1)},  // alpha below one blends too
      {"Legacy Shaders/Particles/Additive", Color(0, 0.5f, 0, 1), Color(0, 0.5f, 1, 1)},
  };
  for (const Case& c : cases) {
    GameObject& pane = Shape("Quad", {0, 0, 0}, {2, 2, 1}, MaterialOf(c.shader, c.color));
    Grab();
    EXPECT_LT(ColorDistance(At(camera, {0, 0, 0}), c.expected), 3.f / 255)
        << c.shader << ": " << Describe(At(camera, {0, 0, 0}));
    // The pane must be gone before the next case, or the next one would blend over it as well as
    // over the backdrop.
    engine().DestroyImmediate(&pane);
  }
}

TEST_F(SceneRender, EmissionAddsToTheLitColour) {
  OPEN_OR_SKIP(320, 240);
  // With black ambient and no light in the scene, any colour on the cube has to come from
  // emission.
  engine().Service<scene::RenderSettings>().ambientLight = Color(0, 0, 0, 1);
  auto glowing = MaterialOf("Standard", Color(0.5f, 0.5f, 0.5f, 1));
  glowing->SetColor("_EmissionColor", Color(0, 0.4f, 0, 1));
  Shape("Cube", {0, 0, 0}, {1, 1, 1}, glowing);
  scene::Camera& camera = AddCamera({0, 0, -3}, {0, 0, 0}, Color::black());
  Grab();
  EXPECT_LT(ColorDistance(At(camera, {0, 0, -0.5f}), Color(0, 0, 0, 1)), 2.f / 255) << "no light, no emission keyword";
  // The emission colour was already set for the first frame; the keyword alone switches it on.
  glowing->EnableKeyword("_EMISSION");
  Grab();
  EXPECT_LT(ColorDistance(At(camera, {0, 0, -0.5f}), Color(0, 0.4f, 0, 1)), 2.f / 255);
}

// The grey is a weighted brightness: 0.299 * 0.2 + 0.587 * 0.4 + 0.114 * 0.8 is about 0.386.
// Saturation mixes between it and the material's colour, so 0.5 turns red 0.2 into 0.293, and the
// tint then multiplies the result: 0.386 * 0.5 = 0.193.
TEST_F(SceneRender, RendererTintGreysItsMaterialsWithoutChangingThem) {
  OPEN_OR_SKIP(320, 240);
  auto shared = MaterialOf("Unlit/Color", Color(0.2f, 0.4f, 0.8f, 1));
  GameObject& greyed = Shape("Cube", {-1, 0, 0}, {1, 1, 1}, shared);
  Shape("Cube", {1, 0, 0}, {1, 1, 1}, shared);
  scene::Camera& camera = AddCamera({0, 0, -4}, {0, 0, 0}, Color::black());
  auto* renderer = greyed.GetComponent<scene::MeshRenderer>();
  struct Case {
    float saturation;
    Color tint;
    Color expected;
  } cases[] = {
      {1, Color::white(), Color(0.2f, 0.4f, 0.8f, 1)},
      {0, Color::white(), Color(0.386f, 0.386f, 0.386f, 1)},  // the blue's brightness, as grey
      {0, Color(0.5f, 0.5f, 0.5f, 1), Color(0.193f, 0.193f, 0.193f, 1)},
      {0.5f, Color::white(), Color(0.293f, 0.393f, 0.593f, 1)},
  };
  for (const Case& c : cases) {
    renderer->saturation = c.saturation;
    renderer->tint = c.tint;
    Grab();
    EXPECT_LT(ColorDistance(At(camera, {-1, 0, -0.5f}), c.expected), 3.f / 255)
        << c.saturation << ": " << Describe(At(camera, {-1, 0, -0.5f}));
    EXPECT_LT(ColorDistance(At(camera, {1, 0, -0.5f}), Color(0.2f, 0.4f, 0.8f, 1)), 3.f / 255)
        << "the other renderer of the material is drawn as it is";
  }
  EXPECT_EQ(shared->color(), Color(0.2f, 0.4f, 0.8f, 1));
  // The tint has to be applied while drawing. Giving the renderer its own copy of the material
  // would produce the same pixels but fail here.
  EXPECT_FALSE(renderer->HasOwnMaterial());
}

// --- sky -----------------------------------------------------------------------------------------

TEST_F(SceneRender, SkySunDiscSitsWhereItsLightShinesFromAndKeywordsTurnPartsOff) {
  OPEN_OR_SKIP(320, 240);
  auto sky = std::make_shared<scene::Material>("Skybox/Procedural");
  sky->SetColor("_TopColor", Color(0.1f, 0.2f, 0.6f, 1));
  sky->SetColor("_MiddleColor", Color(0.5f, 0.6f, 0.7f, 1));
  sky->SetColor("_BottomColor", Color(0.3f, 0.3f, 0.3f, 1));
  sky->SetFloat("_SunHalo", 0);
  sky->SetColor("_SunTint", Color(0.5f, 0.5f, 0.5f, 1));
  // With these parts and the halo off, a pixel holds only the colour bands and the sun disc, so it
  // can be computed exactly.
  for (const char* keyword : {"STARS_OFF", "MOON_OFF", "CLOUDS_OFF"}) sky->EnableKeyword(keyword);
  engine().Service<scene::RenderSettings>().skybox = sky;
  scene::Light& sun = AddSun(Quaternion::Euler(30, 40, 0));
  // The sky learns the sun's direction through this matrix, so the test sets it again after each
  // rotation of the light.
  sky->SetMatrix("sunMatrix", sun.transform().worldToLocalMatrix());
  // A light shines along its forward axis, so the sun stands the opposite way. With the camera at
  // the origin, this unit vector also serves as a world point that projects to the middle of the
  // screen.
  Vector3 towardsSun = -sun.transform().forward();
  scene::Camera& camera = AddCamera({0, 0, 0}, towardsSun, Color::black());
  camera.clearFlags = scene::CameraClearFlags::Skybox;
  // The bands alone for a direction (exponents 1).
  auto bands = [&](Vector3 d, float exposure) {
    float top = std::max(d.y, 0.f), bottom = std::max(-d.y, 0.f);
    return (sky->GetColor("_TopColor") * top + sky->GetColor("_MiddleColor") * (1 - top - bottom) +
            sky->GetColor("_BottomColor") * bottom) *
           exposure;
  };

  Grab();
  EXPECT_GT(At(camera, towardsSun).r, 0.97f) << "the sun disc is where the light comes from";

  // Turning the light moves the disc across the sky.
  sun.transform().SetRotation(Quaternion::Euler(30, 70, 0));
  sky->SetMatrix("sunMatrix", sun.transform().worldToLocalMatrix());
  Grab();
  EXPECT_LT(ColorDistance(At(camera, towardsSun), bands(towardsSun, 1)), 3.f / 255);
  Vector3 moved = -sun.transform().forward();
  // The 30 degree turn may carry the disc past the right edge of the view, where there is no pixel
  // to read; the check runs only when it is still inside.
  if (camera.WorldToViewportPoint(moved).x < 1) EXPECT_GT(At(camera, moved).r, 0.97f);

  sun.transform().SetRotation(Quaternion::Euler(30, 40, 0));
  sky->SetMatrix("sunMatrix", sun.transform().worldToLocalMatrix());
  sky->EnableKeyword("SUN_OFF");
  sky->SetFloat("_Exposure", 1.5f);
  Grab();
  EXPECT_LT(ColorDistance(At(camera, towardsSun), bands(towardsSun, 1.5f)), 3.f / 255)
      << "SUN_OFF leaves the bands, times the exposure";
}

// --- skinning, lines, particles ----------------------------------------------------------------------

TEST_F(SceneRender, SkinnedBodyFollowsItsBonesNotItsObject) {
  OPEN_OR_SKIP(320, 240);
  GameObject& body = engine().CreateGameObject("Body");
  GameObject* bones[3];
  const char* names[3] = {"Hips", "Chest", "Head"};
  // Each height is relative to the parent bone, so the hips, chest and head stand at -0.5, 0.2 and
  // 0.7 in the world.
  const float heights[3] = {-0.5f, 0.7f, 0.5f};
  for (int i = 0; i < 3; ++i) {
    bones[i] = &engine().CreateGameObject(names[i]);
    bones[i]->transform().SetParent(i == 0 ? &body.transform() : &bones[i - 1]->transform(), false);
    bones[i]->transform().SetLocalPosition({0, heights[i], 0});
  }
  auto& skin = body.AddComponent<scene::SkinnedMeshRenderer>();
  skin.SetSharedMesh(engine().Service<scene::MeshLibrary>().Add(render::MakePlaceholderBodyMesh()));
  skin.bones = {&bones[0]->transform(), &bones[1]->transform(), &bones[2]->transform()};
  skin.SetSharedMaterial(MaterialOf("Unlit/Color", Color::red()));
  scene::Camera& camera = AddCamera({0, 0, -6}, {0, 0, 0}, Color::black());

  // Averages the x of all red pixels. Without any it returns -1, far from the expected middle of
  // the screen, so an empty frame fails instead of passing by chance.
  auto redCentre = [&](const Pixels& px) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < px.height; ++y)
      for (int x = 0; x < px.width; ++x)
        if (px.At(x, y).r > 0.5f) sum += x, ++count;
    return count ? sum / count : -1.0;
  };
  double before = redCentre(Grab());
  EXPECT_NEAR(before, camera.WorldToScreenPoint({0, 0, 0}).x, 2);
  // Only x changes, by 1.5. The other bones are children of the hips and move along, so the whole
  // figure's centre should shift by that much while the body object stays at the origin.
  bones[0]->transform().SetLocalPosition({1.5f, -0.5f, 0});  // the hips carry the chest and head
  double after = redCentre(Grab());
  EXPECT_NEAR(after, camera.WorldToScreenPoint({1.5f, 0, 0}).x, 2);
  EXPECT_NEAR(camera.WorldToScreenPoint(body.transform().position()).x, camera.WorldToScreenPoint({0, 0, 0}).x, 0.01);
}

TEST_F(SceneRender, LineTextureCrawlsWithTheMaterialOffset) {
  OPEN_OR_SKIP(320, 240);
  GameObject& go = engine().CreateGameObject("Beam");
  auto& line = go.AddComponent<scene::LineRenderer>();
  line.SetPositions({{-2, 0, 0}, {2, 0, 0}});
  line.startWidth = line.endWidth = 0.8f;
  auto material = MaterialOf("Unlit/Transparent", Color::white());
  material->SetMainTexture("checker:FF0000:0000FF:2");
  line.SetSharedMaterial(material);
  scene::Camera& camera = AddCamera({0, 0, -4}, {0, 0, 0}, Color::black());
  // A quarter along the line and a quarter across it: one cell of the checker.
  const Vector3 probe(-1, -0.2f, 0);
  Grab();
  Color before = At(camera, probe);
  material->SetMainTextureOffset({0.5f, 0});
  Grab();
  Color after = At(camera, probe);
  // Which colour comes first depends on how the texture is laid along the line, so either is
  // accepted; the last check requires that the two differ.
  auto isRedOrBlue = [](Color c) {
    return ColorDistance(c, Color::red()) < 0.1f || ColorDistance(c, Color::blue()) < 0.1f;
  };
  EXPECT_TRUE(isRedOrBlue(before)) << Describe(before);
  EXPECT_TRUE(isRedOrBlue(after)) << Describe(after);
  EXPECT_GT(ColorDistance(before, after), 0.8f) << "half a texture's offset moves the next cell under the probe";
}

TEST_F(SceneRender, ParticlesAreDrawnWhileTheirRendererIsEnabled) {
  OPEN_OR_SKIP(320, 240);
  GameObject& go = engine().CreateGameObject("Sparks");
  auto& particles = go.AddComponent<scene::ParticleSystem>();
  // Zero speed and a 10 second lifetime keep the particles in place and alive through both frames,
  // which advance only 0.02 s each. The second count can then drop to zero only because the system
  // was disabled.
  particles.startSpeed = 0;
  particles.startSize = 0.6f;
  particles.startLifetime = 10;
  particles.shape = scene::ParticleShape::Sphere;
  particles.startColor = Color(1, 1, 0, 1);
  particles.SetSharedMaterial(MaterialOf("Particles/Alpha Blended", Color(0.5f, 0.5f, 0.5f, 1)));
  particles.Emit(30);
  AddCamera({0, 0, -5}, {0, 0, 0}, Color::black());
  auto yellow = [](const Pixels& px) {
    int n = 0;
    for (int y = 0; y < px.height; ++y)
      for (int x = 0; x < px.width; ++x)
        if (Color c = px.At(x, y); c.r > 0.5f && c.g > 0.5f && c.b < 0.2f) ++n;
    return n;
  };
  EXPECT_GT(yellow(Grab()), 200);
  particles.SetEnabled(false);
  EXPECT_EQ(yellow(Grab()), 0);
}

// --- effects -------------------------------------------------------------------------------------

TEST_F(SceneRender, BloomGlowsAroundBrightSurfacesAndOutlineRingsTheOutlinedRenderer) {
  OPEN_OR_SKIP(320, 240);
  auto bright = MaterialOf("Unlit/Color", Color::black());
  bright->EnableKeyword("_EMISSION");
  // The base colour is black, so all the brightness comes from this emission, well above 1. The
  // other cube stays dark at 0.2, which keeps a strong glow from being mistaken for its outline.
  bright->SetColor("_EmissionColor", Color(3, 3, 3, 1));
  Shape("Cube", {-1.2f, 0, 0}, {0.6f, 0.6f, 0.6f}, bright);
  GameObject& held = Shape("Cube", {1.2f, 0, 0}, {0.6f, 0.6f, 0.6f}, MaterialOf("Unlit/Color", Color(0.2f, 0.2f, 0.2f, 1)));
  held.AddComponent<scene::Outline>().color = 1;
  scene::Camera& camera = AddCamera({0, 0, -4}, {0, 0, 0}, Color::black());
  auto& bloom = camera.gameObject().AddComponent<scene::Bloom>();
  auto& outline = camera.gameObject().AddComponent<scene::OutlineEffect>();
  outline.lineColor1 = Color(0, 1, 0, 1);
  outline.lineThickness = 3;
  outline.fillAmount = 0;
  // Just outside each cube's silhouette on its left, in screen pixels.
  auto beside = [&](Vector3 centre, float pixels) {
    float edge = std::min(camera.WorldToScreenPoint(centre + Vector3(-0.3f, 0, -0.3f)).x,
                          camera.WorldToScreenPoint(centre + Vector3(-0.3f, 0, 0.3f)).x);
    return pixels_.At(static_cast<int>(edge - pixels), static_cast<int>(camera.WorldToScreenPoint(centre).y));
  };

  Grab();
  float glow = beside({-1.2f, 0, 0}, 3).r;
  // Two pixels out is within the line thickness of 3, so the probe lands on the ring itself.
  Color ring = beside({1.2f, 0, 0}, 2);
  EXPECT_GT(glow, 0.05f) << "bloom spills light past the bright cube";
  EXPECT_GT(ring.g, 0.8f) << "outline: " << Describe(ring);
  EXPECT_LT(ring.r, 0.1f);
  EXPECT_LT(At(camera, {0, 1.5f, 0}).g, 0.02f) << "nothing away from both";

  bloom.SetEnabled(false);
  outline.SetEnabled(false);
  // The same probes must turn dark with both effects off, which shows that the light there came
  // from the effects and not from the cubes.
  Grab();
  EXPECT_LT(beside({-1.2f, 0, 0}, 3).r, 0.01f);
  EXPECT_LT(beside({1.2f, 0, 0}, 2).g, 0.01f);
}

// --- batching ----------------------------------------------------------------------------------

TEST_F(SceneRender, DrawCallsGrowFarSlowerThanTheNumberOfProps) {
  OPEN_OR_SKIP(320, 240);
  AddCamera({0, 30, -30}, {0, 0, 0}, Color::black());
  AddSun(Quaternion::Euler(50, 30, 0)).shadows = scene::LightShadows::Soft;
  std::vector<std::shared_ptr<scene::Material>> palette = {
      MaterialOf("Standard", Color::red()), MaterialOf("Standard", Color::green()),
      MaterialOf("Standard", Color::blue())};
  const char* meshes[3] = {"Cube", "Sphere", "Cylinder"};
  // Mesh follows i % 3 and material (i / 3) % 3, so nine props in a row cover all nine pairs. The
  // first 30 already contain each pair, and the other 370 add only more of the same, laid out in
  // rows of 20.
  auto addProps = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      Shape(meshes[i % 3], {(i % 20 - 10) * 1.5f, 0.5f, (i / 20 - 10) * 1.5f}, {1, 1, 1}, palette[(i / 3) % 3]);
  };
  addProps(0, 30);
  Grab();
  const int few = window().stats().drawCalls;
  addProps(30, 400);
  Grab();
  const int many = window().stats().drawCalls;
  // Guards the limits below: few draw calls prove nothing if most props were culled, so over 300
  // renderers must have been counted.
  EXPECT_GT(window().stats().renderers, 300);
  EXPECT_LE(many, 400 / 10) << "draw calls for 400 props";
  EXPECT_LE(many - few, 12) << few << " draw calls for 30 props, " << many << " for 400";
}
