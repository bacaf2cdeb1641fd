// In the game's own view: a toggle button, a gate and a lamp placed in front
// of the player and wired; "Interact" (E) pressed while aiming at the button
// lights the lamp, and the frame shows it lit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <memory>

#include "platform/render/Window.h"
#include "platform/scene/Camera.h"
#include "player/PlayerManager.h"
#include "wires/Lamp.h"
#include "wires/WireFixture.h"

namespace wirestest {
namespace {

// The colour of the drawn frame at a world point seen by `camera`.
platform::core::Color ColourAt(const platform::engine::Picture& picture, const platform::scene::Camera& camera,
                               Vector3 world) {
  Vector3 screen = camera.WorldToScreenPoint(world);
  int x = static_cast<int>(screen.x);
  int y = picture.height - 1 - static_cast<int>(screen.y);
  const uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
  return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, 1};
}

std::string Text(platform::core::Color c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

TEST_F(WireTest, PressingAWiredButtonWithInteractLightsTheLampInTheFrame) {
  Client& c = Offline("solo");
  platform::render::WindowOptions options;
  options.width = 640;
  options.height = 360;
  options.display = platform::render::DisplayMode::Offscreen;
  std::string error;
  std::unique_ptr<platform::render::Window> window = platform::render::Window::Open(*c.engine, options, error);
  if (!window) GTEST_SKIP() << "no OpenGL context could be made: " << error;

  // The player held still, looking along +z, on open ground.
  PlayerManager* player = c.game()->PlayerManager.get();
  ASSERT_TRUE(player && player->worldCamera);
  player->rigidbody->SetKinematic(true);
  player->UpdatePosition({40, 1, 40});
  player->transform().SetRotation(platform::core::Quaternion::identity());
  player->worldCamera->SetLocalRotation(platform::core::Quaternion::Euler({25, 0, 0}));
  Frames(2);
  const platform::engine::Transform& eye = *player->worldCamera;
  Vector3 ahead = eye.position() + eye.forward() * 1.6f;

  int32_t button = SpawnEverywhere(c, "Button", ahead - Vector3(0, 0.1f, 0), true,
                                   VariantList{Variant(VariantDict{{"Toggle", Variant(true)}})});
  int32_t gate = SpawnEverywhere(c, "LogicGate", ahead + Vector3(0.6f, -0.1f, 0.4f), true);
  int32_t lamp = SpawnEverywhere(c, "Lamp", ahead + Vector3(-0.7f, -0.1f, 0.6f), true);
  int32_t controller = SpawnEverywhere(
      c, "MonitorController", ahead + Vector3(1.2f, -0.1f, 0.9f), true,
      VariantList{Variant(VariantDict{{"Text", Variant("HELLO")}, {"Background color", Variant("Green")}})});
  int32_t monitor = SpawnEverywhere(c, "Monitor", ahead + Vector3(0, -0.3f, 2.2f), true);
  ASSERT_TRUE(button && gate && lamp && controller && monitor);
  Wire(c, button, gate);
  Wire(c, gate, lamp);
  Wire(c, button, controller);
  Wire(c, controller, monitor);
  auto* camera = eye.gameObject().GetComponent<platform::scene::Camera>();
  ASSERT_NE(camera, nullptr);
  Vector3 bulb = Get<Lamp>(c, lamp)->mesh->transform().position();

  window->Frame(0.02f);
  platform::core::Color off = ColourAt(window->ReadPixels(), *camera, bulb);
  EXPECT_FALSE(Get<Lamp>(c, lamp)->IsLit());

  // E, as the player presses it: the interaction ray finds the button.
  c.engine->input().Script().Tap(c.engine->time().frameCount + 1, "Interact");
  for (int i = 0; i < 5; ++i) window->Frame(0.02f);
  ASSERT_TRUE(Get(c, button)->Signal());
  ASSERT_TRUE(Get<Lamp>(c, lamp)->IsLit());
  // The button's model shows it pressed: its cap went down.
  for (int i = 0; i < 10; ++i) window->Frame(0.02f);
  platform::engine::Transform* cap = Get(c, button)->transform().Find("Cap");
  ASSERT_NE(cap, nullptr);
  EXPECT_NEAR(cap->localPosition().y, 0.11f, 0.005f);
  platform::core::Color on = ColourAt(window->ReadPixels(), *camera, bulb);
  // WIRES_SCREENSHOT=file.png keeps the frame for a look.
  if (const char* shot = std::getenv("WIRES_SCREENSHOT")) window->SaveScreenshot(shot, error);

  // The monitor's screen, drawn in the world, is green around its text.
  Vector3 corner = Get(c, monitor)->transform().Find("Display")->TransformPoint(Vector3(-190, 130, 0));
  platform::core::Color screen = ColourAt(window->ReadPixels(), *camera, corner);
  EXPECT_GT(screen.g, screen.r + 0.3f) << Text(screen);
  EXPECT_GT(screen.g, screen.b + 0.3f) << Text(screen);

  // The lit bulb is bright and warm; unlit it was a dull grey.
  EXPECT_GT(on.r, 0.85f) << Text(on);
  EXPECT_GT(on.g, 0.7f) << Text(on);
  EXPECT_LT(on.b, on.r - 0.2f) << Text(on);
  EXPECT_LT(off.r, 0.8f) << Text(off);
  EXPECT_LT(std::abs(off.r - off.b), 0.15f) << Text(off);
}

}  // namespace
}  // namespace wirestest
