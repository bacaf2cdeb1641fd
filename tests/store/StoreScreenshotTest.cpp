// In a window: the store screen with its cards, signed in, after a purchase,
// drawn offscreen. The picture is kept for a look:
// <temp>/sandbox-store.png and sandbox-store-colours.png (the README shows a copy).
#include <filesystem>
#include <memory>

#include "StoreFixture.h"
#include "platform/render/Window.h"
#include "platform/ui/RectTransform.h"

namespace storetest {
namespace {

class StoreScreenshotTest : public StoreTest {
 protected:
  void TearDown() override {
    window_.reset();
    StoreTest::TearDown();
  }
  static platform::core::Color At(const platform::engine::Picture& p, platform::core::Vector2 screen) {
    const int x = static_cast<int>(screen.x), y = p.height - 1 - static_cast<int>(screen.y);
    const uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
    return {px[0] / 255.f, px[1] / 255.f, px[2] / 255.f, 1};
  }
  platform::core::Vector2 Center(const std::string& path) { return ui().ScreenCenter(path); }
  std::unique_ptr<platform::render::Window> window_;
  std::string error_;
};

TEST_F(StoreScreenshotTest, TheStoreIsDrawnWithItsCardsPicturesAndBalances) {
  ASSERT_NO_FATAL_FAILURE(OpenLoadedStore());
  platform::render::WindowOptions options;
  options.width = 1280;
  options.height = 720;
  options.display = platform::render::DisplayMode::Offscreen;
  window_ = platform::render::Window::Open(engine(), options, error_);
  if (!window_) GTEST_SKIP() << "no OpenGL context could be made: " << error_;
  ASSERT_NO_FATAL_FAILURE(Buy("Builder"));
  for (int i = 0; i < 5; ++i) window_->Frame(0.02f);
  platform::engine::Picture shot = window_->ReadPixels();
  const auto file = std::filesystem::temp_directory_path() / "sandbox-store.png";
  EXPECT_TRUE(window_->SaveScreenshot(file, error_)) << error_;
  ASSERT_EQ(shot.width, 1280);

  // The Robot card's picture is the Robot drawn by the catalogue program:
  // its middle is the robot's light grey, not the picture's dark backdrop.
  const platform::core::Color robot = At(shot, Center(Card(kStoreCards, "Robot") + "/Icon"));
  EXPECT_GT(robot.r, 0.45f) << robot.r << " " << robot.g << " " << robot.b;
  EXPECT_GT(robot.g, 0.45f) << robot.r << " " << robot.g << " " << robot.b;
  // The rarity line of a card is the default rarity's grey.
  const platform::core::Color line = At(shot, Center(Card(kStoreCards, "Soldier") + "/DownLine"));
  EXPECT_NEAR(line.r, 0.6f, 0.05f);
  EXPECT_NEAR(line.b, 0.7f, 0.05f);
  EXPECT_EQ(ui().ReadText("Canvas/Store/Balances/Cash"), "500");
  EXPECT_EQ(ui().ReadText(Card(kStoreCards, "Builder") + "/DownText"), "Purcased");

  // The colours' tab: each card shows its beam, Red's middle is red.
  ASSERT_TRUE(ui().Click("Canvas/Store/StorePage/Tabs/PhysicGunColor"));
  for (int i = 0; i < 3; ++i) window_->Frame(0.02f);
  shot = window_->ReadPixels();
  EXPECT_TRUE(window_->SaveScreenshot(std::filesystem::temp_directory_path() / "sandbox-store-colours.png", error_));
  const platform::core::Color red = At(shot, Center(Card(kStoreCards, "Red") + "/Icon"));
  EXPECT_GT(red.r, red.b + 0.3f) << red.r << " " << red.g << " " << red.b;
}

}  // namespace
}  // namespace storetest
