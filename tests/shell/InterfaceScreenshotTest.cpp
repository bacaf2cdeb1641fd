// In a window: the full in-game interface over the first map, in the mouse
// layout and in the touch layout (the on-screen controls over it), and the
// pause screen with the settings. The pictures are kept for a look:
// <temp>/sandbox-interface-{mouse,touch,pause}.png (the README shows copies).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/render/Window.h"
#include "platform/ui/RectTransform.h"
#include "weapons/WeaponsFixture.h"

namespace weaponstest {
namespace {

class InterfaceScreenshotTest : public WeaponsTest {
 protected:
  void TearDown() override {
    window_.reset();
    WeaponsTest::TearDown();
  }
  bool Open(Client& c) {
    platform::render::WindowOptions options;
    options.width = 1280;
    options.height = 720;
    options.display = platform::render::DisplayMode::Offscreen;
    window_ = platform::render::Window::Open(*c.engine, options, error_);
    return window_ != nullptr;
  }
  void Draw(int frames) {
    for (int i = 0; i < frames; ++i) window_->Frame(0.02f);
  }
  // The picture's colour at a point given from the top left, in pixels.
  static platform::core::Color At(const platform::engine::Picture& p, int x, int y) {
    const uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
    return {px[0] / 255.f, px[1] / 255.f, px[2] / 255.f, 1};
  }
  platform::engine::Picture Shot(const std::string& name) {
    platform::engine::Picture picture = window_->ReadPixels();
    std::filesystem::path file = std::filesystem::temp_directory_path() / ("sandbox-interface-" + name + ".png");
    EXPECT_TRUE(window_->SaveScreenshot(file, error_)) << error_;
    return picture;
  }
  std::unique_ptr<platform::render::Window> window_;
  std::string error_;
};

TEST_F(InterfaceScreenshotTest, TheInterfaceIsDrawnInTheMouseAndTheTouchLayout) {
  Client& c = Offline("solo");
  if (!Open(c)) GTEST_SKIP() << "no OpenGL context could be made: " << error_;
  UIController& ui = *UIController::Instance(*c.engine);
  Health(c)->TakeDamage(40);
  Draw(10);
  platform::engine::Picture mouse = Shot("mouse");
  ASSERT_EQ(mouse.width, 1280);
  // The health bar (bottom left) is red up to 60 of 100 and dark beyond.
  auto hp = ui.hpSlider->gameObject().GetComponent<platform::ui::RectTransform>()->screenRect();
  const int y = mouse.height - static_cast<int>(hp.y + hp.height / 2);
  platform::core::Color filled = At(mouse, static_cast<int>(hp.x + hp.width * 0.3f), y);
  platform::core::Color empty = At(mouse, static_cast<int>(hp.x + hp.width * 0.9f), y);
  EXPECT_GT(filled.r, 0.6f);
  EXPECT_LT(filled.g, 0.4f);
  EXPECT_LT(empty.r, 0.4f);

  // Touch: the on-screen controls over the same interface.
  c.engine->input().SetMouseAsTouch(true);
  ASSERT_NE(c.engine->Instantiate("UI/TouchControls", Vector3::zero(), Quaternion::identity()), nullptr);
  Draw(5);
  platform::engine::Picture touch = Shot("touch");
  size_t changed = 0;
  for (size_t i = 0; i < touch.rgba.size(); i += 4)
    if (touch.rgba[i] != mouse.rgba[i] || touch.rgba[i + 1] != mouse.rgba[i + 1]) ++changed;
  EXPECT_GT(changed, touch.rgba.size() / 4 / 20) << "the on-screen controls cover part of the picture";

  // The pause screen with the settings.
  ui.SetPause(true);
  Draw(5);
  Shot("pause");
}

}  // namespace
}  // namespace weaponstest
