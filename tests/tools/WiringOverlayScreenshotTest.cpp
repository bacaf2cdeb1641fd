// In the game's own view: a button and a lamp placed and wired with the tool
// gun; with the Wire tool in hand the overlay's line is drawn between them,
// and with another tool it is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/render/Window.h"
#include "platform/scene/Camera.h"
#include "player/PlayerManager.h"
#include "spawnmenu/SpawnMenu.h"
#include "tools/ToolManager.h"
#include "weapons/WeaponsFixture.h"
#include "wires/WireComponent.h"

namespace {

using platform::core::Color;
using platform::core::Quaternion;
using platform::core::Vector3;

// The brightest colour of the drawn frame within a few pixels of a world point seen by `camera`.
Color BrightestNear(const platform::engine::Picture& picture, const platform::scene::Camera& camera, Vector3 world) {
  Vector3 screen = camera.WorldToScreenPoint(world);
  int cx = static_cast<int>(screen.x);
  int cy = picture.height - 1 - static_cast<int>(screen.y);
  Color best{0, 0, 0, 1};
  for (int y = std::max(0, cy - 4); y <= std::min(picture.height - 1, cy + 4); ++y)
    for (int x = std::max(0, cx - 4); x <= std::min(picture.width - 1, cx + 4); ++x) {
      const uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
      Color c{p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, 1};
      if (c.r + c.g + c.b > best.r + best.g + best.b) best = c;
    }
  return best;
}

std::string Text(Color c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

class WiringOverlayScreenshotTest : public weaponstest::WeaponsTest {};

TEST_F(WiringOverlayScreenshotTest, TheWireToolDrawsTheLineBetweenTwoWiredDevices) {
  Client& c = Offline("solo");
  platform::render::WindowOptions options;
  options.width = 640;
  options.height = 360;
  options.display = platform::render::DisplayMode::Offscreen;
  std::string error;
  std::unique_ptr<platform::render::Window> window = platform::render::Window::Open(*c.engine, options, error);
  if (!window) GTEST_SKIP() << "no OpenGL context could be made: " << error;

  PlayerManager* player = Player(c);
  ASSERT_TRUE(player && player->worldCamera);
  player->rigidbody->SetKinematic(true);
  player->UpdatePosition({40, 1, 40});
  player->transform().SetRotation(Quaternion::identity());
  player->worldCamera->SetLocalRotation(Quaternion::Euler({35, 0, 0}));
  Frames(2);
  const platform::engine::Transform& eye = *player->worldCamera;
  auto* camera = eye.gameObject().GetComponent<platform::scene::Camera>();
  ASSERT_NE(camera, nullptr);
  SpawnMenu* menu = SpawnMenu::Instance(*c.engine);
  ASSERT_NE(menu, nullptr);
  auto click = [&] {
    HoldFire(c, true);
    window->Frame(0.02f);
    HoldFire(c, false);
    window->Frame(0.02f);
  };
  Vector3 ahead = eye.position() + eye.forward() * 2.2f;
  ahead.y = eye.position().y - 1.6f;
  // Placed with the tool gun: a button to the left, a lamp to the right.
  auto place = [&](const std::string& tool, Vector3 at) {
    menu->ActiveToolCategory(tool);
    window->Frame(0.02f);
    Aim(c, at);
    click();
    for (int i = 0; i < 3; ++i) window->Frame(0.02f);
  };
  place("Button", ahead + Vector3(-0.8f, 0, 0));
  place("Lamp", ahead + Vector3(0.8f, 0, 0.3f));
  WireComponent* button = nullptr;
  WireComponent* lamp = nullptr;
  for (const auto& [id, prop] : c.registry()->GetWireConponents()) {
    if (prop->gameObject().name() == "Button") button = dynamic_cast<WireComponent*>(prop.get());
    if (prop->gameObject().name() == "Lamp") lamp = dynamic_cast<WireComponent*>(prop.get());
  }
  ASSERT_TRUE(button && lamp);
  Vector3 middle = (button->transform().position() + lamp->transform().position()) * 0.5f;

  menu->ActiveToolCategory("Remove");
  for (int i = 0; i < 2; ++i) window->Frame(0.02f);
  Color floor = BrightestNear(window->ReadPixels(), *camera, middle);

  menu->ActiveToolCategory("Wire");
  window->Frame(0.02f);
  Aim(c, button->transform().position() + Vector3(0, 0.1f, 0));
  click();
  Aim(c, lamp->transform().position() + Vector3(0, 0.3f, 0));
  click();
  ASSERT_EQ(button->connectedIds, std::vector<int32_t>{lamp->ViewId()});
  // The view back where the line's middle was measured.
  player->worldCamera->SetLocalRotation(Quaternion::Euler({35, 0, 0}));
  for (int i = 0; i < 3; ++i) window->Frame(0.02f);
  Color line = BrightestNear(window->ReadPixels(), *camera, middle);
  // TOOLS_SCREENSHOT=file.png keeps the frame for a look.
  if (const char* shot = std::getenv("TOOLS_SCREENSHOT")) window->SaveScreenshot(shot, error);

  menu->ActiveToolCategory("Remove");
  for (int i = 0; i < 2; ++i) window->Frame(0.02f);
  Color after = BrightestNear(window->ReadPixels(), *camera, middle);

  // The unlit line is bright (yellow fading to cyan) where the floor is dull.
  EXPECT_GT(line.g, 0.7f) << Text(line) << " floor " << Text(floor);
  EXPECT_GT(line.g + line.r + line.b, floor.g + floor.r + floor.b + 0.5f) << Text(line) << " floor " << Text(floor);
  EXPECT_LT(std::abs(after.g - floor.g), 0.05f) << Text(after) << " floor " << Text(floor);
}

}  // namespace
