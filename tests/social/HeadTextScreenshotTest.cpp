// In a window: Bob's client draws Ann's player in front of his camera; a line
// Ann types (Return opens the chat, typing and Return sends it) shows over
// Ann's head in Bob's picture. The pictures are kept for a look:
// <temp>/sandbox-social-headtext.png and, of Bob's pause screen,
// <temp>/sandbox-social-playerlist.png.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "platform/engine/Input.h"
#include "platform/render/Window.h"
#include "platform/scene/Camera.h"
#include "platform/ui/UISystem.h"
#include "player/PlayerManager.h"
#include "social/SocialFixture.h"

namespace socialtest {
namespace {

using platform::core::Vector3;
using platform::engine::KeyCode;

class HeadTextScreenshotTest : public SocialTest {
 protected:
  void TearDown() override {
    window_.reset();
    SocialTest::TearDown();
  }
  // Frames of every client; Bob's through his window, so each is drawn.
  void WindowFrames(Client& drawn, int n) {
    for (int i = 0; i < n; ++i) {
      clock_ += 0.02;
      for (auto& c : clients_)
        if (c.get() == &drawn) window_->Frame(0.02f);
        else c->engine->Tick(0.02f);
    }
  }
  void PressReturn(Client& c, Client& drawn) {
    c.engine->input().KeyDown(KeyCode::Return);
    WindowFrames(drawn, 1);
    c.engine->input().KeyUp(KeyCode::Return);
    WindowFrames(drawn, 1);
  }
  std::unique_ptr<platform::render::Window> window_;
};

TEST_F(HeadTextScreenshotTest, ALineTypedByAnnShowsOverHerHeadInBobsPicture) {
  Client& ann = AddClient("Ann");
  Client& bob = AddClient("Bob");
  PublicRoom({&ann, &bob});

  platform::render::WindowOptions options;
  options.width = 640;
  options.height = 360;
  options.display = platform::render::DisplayMode::Offscreen;
  std::string error;
  window_ = platform::render::Window::Open(*bob.engine, options, error);
  if (!window_) GTEST_SKIP() << "no OpenGL context could be made: " << error;

  // Ann stands three metres in front of Bob's eyes, facing him.
  PlayerManager* bobPlayer = bob.game()->PlayerManager.get();
  PlayerManager* annPlayer = ann.game()->PlayerManager.get();
  ASSERT_TRUE(bobPlayer && annPlayer);
  platform::engine::Transform& eye = *bobPlayer->worldCamera;
  Vector3 forward = eye.forward();
  forward.y = 0;
  forward = forward.normalized();
  Vector3 spot = bobPlayer->transform().position() + forward * 3.f;
  annPlayer->UpdatePosition(spot);
  annPlayer->transform().SetRotation(platform::core::Quaternion::LookRotation(forward * -1.f, Vector3::up()));
  WindowFrames(bob, 40);
  PlayerManager* annOnBob = bob.registry()->GetPlayer(ann.actor());
  ASSERT_NE(annOnBob, nullptr);
  ASSERT_LT((annOnBob->transform().position() - spot).magnitude(), 0.5f) << "Ann's copy on Bob's client came over";
  platform::engine::Picture before = window_->ReadPixels();

  // On Ann's client: Return, the line, Return.
  PressReturn(ann, bob);
  ASSERT_TRUE(ann.chat()->IsOpen);
  ann.engine->Service<platform::ui::UISystem>().TypeText("Hello Bob!");
  PressReturn(ann, bob);
  EXPECT_FALSE(ann.chat()->IsOpen);
  WindowFrames(bob, 5);
  EXPECT_EQ(bob.chat()->lines().back(), Line("Ann", "Hello Bob!"));
  EXPECT_EQ(annOnBob->headCanvasTextMain->text, "Hello Bob!");
  platform::engine::Picture after = window_->ReadPixels();
  std::filesystem::path shot = std::filesystem::temp_directory_path() / "sandbox-social-headtext.png";
  ASSERT_TRUE(window_->SaveScreenshot(shot, error)) << error;

  // The bubble is drawn where Ann's head is on Bob's screen.
  auto* camera = platform::scene::Camera::main(*bob.engine);
  ASSERT_NE(camera, nullptr);
  Vector3 head = camera->WorldToScreenPoint(annOnBob->headCanvas->transform().position());
  ASSERT_GT(head.z, 0) << "Ann's head is in front of Bob's camera";
  int changed = 0;
  const int cx = static_cast<int>(head.x), cy = after.height - 1 - static_cast<int>(head.y);
  for (int y = std::max(0, cy - 40); y < std::min(after.height, cy + 40); ++y)
    for (int x = std::max(0, cx - 80); x < std::min(after.width, cx + 80); ++x) {
      size_t i = (static_cast<size_t>(y) * after.width + x) * 4;
      if (std::abs(after.rgba[i] - before.rgba[i]) + std::abs(after.rgba[i + 1] - before.rgba[i + 1]) +
              std::abs(after.rgba[i + 2] - before.rgba[i + 2]) > 60)
        ++changed;
    }
  EXPECT_GT(changed, 100) << "the picture around Ann's head did not change; see " << shot;

  // Bob's pause screen: the player list, Ann's row with the crown.
  Ui(bob).SetPause(true);
  WindowFrames(bob, 2);
  std::filesystem::path list = std::filesystem::temp_directory_path() / "sandbox-social-playerlist.png";
  ASSERT_TRUE(window_->SaveScreenshot(list, error)) << error;
  EXPECT_EQ(PlayerListManager::Instance(*bob.engine)->playerEntityList.size(), 2u);
}

}  // namespace
}  // namespace socialtest
