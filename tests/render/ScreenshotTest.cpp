// The game's view with no display: a ground, props, player bodies, a camera
// with the procedural sky and the interface, saved as a PNG and read back.
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "RenderFixture.h"
#include "platform/render/Showcase.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Light.h"
#include "platform/scene/Material.h"
#include "platform/scene/RenderSettings.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

using namespace platform;
using core::Color;
using core::Vector3;

namespace {

// The sky's colour bands for a view direction, by the sky material's rule.
Color SkyBands(const scene::Material& sky, Vector3 d) {
  float top = std::pow(std::max(d.y, 0.f), sky.GetFloat("_TopExponent"));
  float bottom = std::pow(std::max(-d.y, 0.f), sky.GetFloat("_BottomExponent"));
  float middle = std::max(1 - top - bottom, 0.f);
  Color c = sky.GetColor("_TopColor") * top + sky.GetColor("_MiddleColor") * middle +
            sky.GetColor("_BottomColor") * bottom;
  return c * sky.GetFloat("_Exposure");
}

// Diffuse light on an unshadowed, upward-facing matte surface.
Color LitGround(engine::Engine& engine, const scene::Light& sun, Color albedo) {
  const auto& settings = engine.Service<scene::RenderSettings>();
  float ndl = std::max(Vector3::Dot(Vector3::up(), -sun.transform().forward()), 0.f);
  Color light = settings.ambientLight * settings.ambientIntensity + sun.color * sun.intensity * ndl;
  return {albedo.r * light.r, albedo.g * light.g, albedo.b * light.b, 1};
}

}  // namespace

// On desktop OpenGL 3.3 and on OpenGL ES 3.0 (what phones' browsers have):
// the same shaders, the same picture.
class Screenshot : public RenderTest, public ::testing::WithParamInterface<render::GraphicsApi> {};

INSTANTIATE_TEST_SUITE_P(Apis, Screenshot,
                         ::testing::Values(render::GraphicsApi::OpenGL33, render::GraphicsApi::OpenGLES30),
                         [](const auto& info) {
                           return info.param == render::GraphicsApi::OpenGL33 ? "OpenGL33" : "OpenGLES30";
                         });

TEST_P(Screenshot, ViewShowsSkyGroundAndInterfaceText) {
  if (!Open(1280, 720, GetParam())) {
    if (GetParam() == render::GraphicsApi::OpenGLES30 && Open(64, 64))
      GTEST_SKIP() << "OpenGL works here but OpenGL ES 3.0 does not: " << skipReason_;
    GTEST_SKIP() << skipReason_;
  }
  render::ShowcaseOptions options;
  options.props = 24;
  options.bodies = 2;
  options.texturedGround = false;  // a flat colour, so the ground's colour is known
  options.clouds = false;
  options.effects = false;  // bloom would brighten the sky; the effects have their own tests
  render::Showcase show = render::BuildShowcase(engine(), options);
  Frames(3);

  const auto path = TempFile("view.png");
  std::string error;
  ASSERT_TRUE(window().SaveScreenshot(path, error)) << error;
  int w = 0, h = 0, channels = 0;
  unsigned char* data = stbi_load(path.string().c_str(), &w, &h, &channels, 4);
  ASSERT_NE(data, nullptr) << "the screenshot is not a readable PNG";
  ASSERT_EQ(w, 1280);
  ASSERT_EQ(h, 720);
  Pixels png{w, h, data};

  // Not blank: many different colours.
  std::set<uint32_t> colours;
  for (int y = 0; y < h; y += 7)
    for (int x = 0; x < w; x += 7) {
      const unsigned char* p = data + (static_cast<size_t>(y) * w + x) * 4;
      colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
    }
  EXPECT_GT(colours.size(), 200u);

  // The sky at the top (between the tool bar and the spawn list), as the
  // bands give it for the direction through each pixel.
  const scene::Camera& camera = *show.camera;
  for (int x : {880, 960}) {
    for (int y : {h - 4, h - 60}) {
      Vector3 d = camera.ScreenPointToRay({x + 0.5f, y + 0.5f, 0}).direction;
      Color expected = SkyBands(*show.sky, d);
      EXPECT_LT(ColorDistance(png.At(x, y), expected), 3.f / 255)
          << "sky at " << x << "," << y << ": " << Describe(png.At(x, y)) << " expected " << Describe(expected);
    }
  }
  // The ground below, lit by the sun and the ambient light.
  Color ground = LitGround(engine(), *show.sun, show.ground->color());
  for (int x : {560, 640, 720}) {
    EXPECT_LT(ColorDistance(png.At(x, 3), ground), 4.f / 255)
        << "ground at " << x << ": " << Describe(png.At(x, 3)) << " expected " << Describe(ground);
  }

  // The title is drawn: pixels of its colour fill part of its rectangle, and
  // nowhere else in the header.
  ui::Rect title = show.title->rectTransform()->screenRect();
  int inside = 0, total = 0;
  for (int y = static_cast<int>(title.y); y < static_cast<int>(title.yMax()); ++y)
    for (int x = static_cast<int>(title.x); x < static_cast<int>(title.xMax()); ++x, ++total)
      if (ColorDistance(png.At(x, y), show.titleColor) < 0.12f) ++inside;
  EXPECT_GT(inside, total / 25) << inside << " of " << total << " pixels have the title's colour";
  int below = 0;
  for (int y = static_cast<int>(title.y) - 30; y < static_cast<int>(title.y) - 2; ++y)
    for (int x = static_cast<int>(title.x); x < static_cast<int>(title.xMax()); ++x)
      if (ColorDistance(png.At(x, y), show.titleColor) < 0.12f) ++below;
  EXPECT_EQ(below, 0) << "the title's colour shows outside its rectangle";
  stbi_image_free(data);
}

TEST_P(Screenshot, EveryEffectDrawsOnThisApi) {
  if (!Open(640, 360, GetParam())) GTEST_SKIP() << skipReason_;
  render::ShowcaseOptions options;
  options.stars = true;  // every sky part on
  render::BuildShowcase(engine(), options);
  Frames(2);
  engine::Picture frame = window().ReadPixels();
  std::set<uint32_t> colours;
  for (size_t i = 0; i < frame.rgba.size(); i += 4 * 13)
    colours.insert(frame.rgba[i] << 16 | frame.rgba[i + 1] << 8 | frame.rgba[i + 2]);
  EXPECT_GT(colours.size(), 200u);
  EXPECT_FALSE(log_->Contains("shader", core::LogLevel::Error));
  EXPECT_FALSE(log_->Contains("OpenGL error", core::LogLevel::Error));
}
