#include <gtest/gtest.h>

#include "UiFixture.h"
#include "platform/ui/Button.h"
#include "platform/ui/OnScreenControl.h"

using namespace platform::ui;
using platform::core::Quaternion;
using platform::core::Vector2;
using platform::engine::GameObject;

namespace {

class OnScreenControlTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The default layout's reference resolution: one pixel per unit.
    ui().SetScreenSize({1280, 720});
    controls_ = engine().Instantiate("UI/TouchControls", {}, Quaternion::identity());
    ASSERT_NE(controls_, nullptr);
    Frames(1);
  }
  Vector2 Centre(const std::string& control) { return driver().ScreenCenter("TouchControls(Clone)/" + control); }
  platform::engine::Input& input() { return engine().input(); }
  GameObject* controls_ = nullptr;
};

TEST_F(OnScreenControlTest, JoystickDraggedToTheRightGivesHorizontalOne) {
  const Vector2 stick = Centre("Move");
  input().TouchDown(3, stick);
  Frames(1);
  EXPECT_FLOAT_EQ(input().GetAxis("Horizontal"), 0);
  input().TouchMove(3, stick + Vector2(150, 0));
  Frames(1);
  EXPECT_FLOAT_EQ(input().GetAxis("Horizontal"), 1);
  EXPECT_FLOAT_EQ(input().GetAxis("Vertical"), 0);
  EXPECT_EQ(Get<RectTransform>("TouchControls(Clone)/Move/Knob")->anchoredPosition, Vector2(100, 0));
  // Half way up: within the circle, past the dead zone.
  input().TouchMove(3, stick + Vector2(0, 55));
  Frames(1);
  EXPECT_NEAR(input().GetAxis("Vertical"), 0.5f, 1e-4f);
  EXPECT_NEAR(input().GetAxis("Horizontal"), 0, 1e-4f);
  // The finger is followed off the stick, clamped to a full deflection.
  input().TouchMove(3, stick + Vector2(-400, -400));
  Frames(1);
  EXPECT_NEAR(input().GetAxis("Horizontal"), -0.70710678f, 1e-4f);
  EXPECT_NEAR(input().GetAxis("Vertical"), -0.70710678f, 1e-4f);
  input().TouchUp(3, stick + Vector2(-400, -400));
  Frames(1);
  EXPECT_FLOAT_EQ(input().GetAxis("Horizontal"), 0);
  EXPECT_EQ(Get<RectTransform>("TouchControls(Clone)/Move/Knob")->anchoredPosition, Vector2(0, 0));
}

TEST_F(OnScreenControlTest, FullDeflectionIsMeasuredInCanvasUnitsOnAnyScreen) {
  ui().SetScreenSize({2560, 1440});  // twice the reference: twice the pixels
  const Vector2 stick = Centre("Move");
  input().TouchDown(0, stick);
  Frames(1);
  input().TouchMove(0, stick + Vector2(100, 0));
  Frames(1);
  EXPECT_NEAR(input().GetAxis("Horizontal"), (0.5f - 0.1f) / 0.9f, 1e-4f);
  input().TouchMove(0, stick + Vector2(200, 0));
  Frames(1);
  EXPECT_FLOAT_EQ(input().GetAxis("Horizontal"), 1);
}

TEST_F(OnScreenControlTest, TouchButtonsAndThePadFeedTheirInputsWithSeveralFingersAtOnce) {
  input().TouchDown(1, Centre("Jump"));
  Frames(1);
  Frames(1);
  EXPECT_TRUE(input().GetButtonDown("Jump"));
  EXPECT_TRUE(input().GetButton("Jump"));
  EXPECT_TRUE(Get<OnScreenButton>("TouchControls(Clone)/Jump")->isPressed());

  // A second finger looks around on the pad while the first holds Jump.
  const Vector2 pad{900, 500};
  ASSERT_EQ(ui().Raycast(pad)->name(), "Look");
  input().TouchDown(2, pad);
  Frames(1);
  input().TouchMove(2, pad + Vector2(30, -10));
  Frames(1);
  EXPECT_FLOAT_EQ(input().GetAxis("Touch X"), 3);
  EXPECT_FLOAT_EQ(input().GetAxis("Touch Y"), -1);
  EXPECT_TRUE(input().GetButton("Jump"));
  Frames(1);
  EXPECT_FLOAT_EQ(input().GetAxis("Touch X"), 0);  // no movement this frame

  input().TouchUp(1, Centre("Jump"));
  Frames(2);
  EXPECT_FALSE(input().GetButton("Jump"));
  input().TouchUp(2, pad);
  Frames(1);
  EXPECT_FALSE(ui().IsPointerDown(2));
}

TEST_F(OnScreenControlTest, BotTapOnATouchButtonShowsAsOnePressOfItsInput) {
  EXPECT_TRUE(driver().Click("TouchControls(Clone)/Interact"));
  // Fed in the next frame; buttons, like keys, change state at a frame's start.
  Frames(1);
  EXPECT_FALSE(input().GetButton("Interact"));
  Frames(1);
  EXPECT_TRUE(input().GetButtonDown("Interact"));
  Frames(1);
  EXPECT_TRUE(input().GetButtonUp("Interact"));
  // Held across frames by a pointer of its own.
  int finger = driver().PressAt("TouchControls(Clone)/Reload");
  Frames(3);
  EXPECT_TRUE(input().GetButton("Reload"));
  driver().ReleasePointer(finger);
  Frames(2);
  EXPECT_FALSE(input().GetButton("Reload"));
}

TEST_F(OnScreenControlTest, PadEnabledUnderAFingerHoldingFireTakesOverTheLook) {
  auto* firePad = driver().Find("TouchControls(Clone)/Fire")->GetComponent<OnScreenTouchpad>();
  auto* lookPad = Get<OnScreenTouchpad>("TouchControls(Clone)/Look");
  firePad->SetEnabled(false);
  const Vector2 fire = Centre("Fire");
  input().TouchDown(4, fire);
  Frames(2);
  EXPECT_TRUE(input().GetButton("Fire1"));
  // What the game's fire helper does when "Fire1" goes down.
  lookPad->SetEnabled(false);
  firePad->SetEnabled(true);
  EXPECT_EQ(firePad->pointerId(), 4);
  input().TouchMove(4, fire + Vector2(-20, 0));
  Frames(1);
  EXPECT_FLOAT_EQ(input().GetAxis("Touch X"), -2);
  EXPECT_TRUE(input().GetButton("Fire1"));
  // Switched off again, the pad lets go of the finger and of the axis.
  firePad->SetEnabled(false);
  input().TouchMove(4, fire + Vector2(-40, 0));
  Frames(1);
  EXPECT_FLOAT_EQ(input().GetAxis("Touch X"), 0);
}

TEST_F(OnScreenControlTest, HidingAControlReleasesWhatItHeld) {
  const Vector2 stick = Centre("Move");
  input().TouchDown(0, stick);
  Frames(1);
  input().TouchMove(0, stick + Vector2(150, 0));
  Frames(1);
  EXPECT_FLOAT_EQ(input().GetAxis("Horizontal"), 1);
  driver().Find("TouchControls(Clone)/Move")->SetActive(false);
  Frames(1);
  EXPECT_FLOAT_EQ(input().GetAxis("Horizontal"), 0);
}

TEST_F(OnScreenControlTest, MouseInTouchModeIsOneFingerAndNoMouseButton) {
  // A button at the top left, beside the controls, counts the clicks it gets.
  Load(CanvasJson(R"({"name": "Ok", "components": [{"type": "RectTransform", "anchoredPosition": [-500, 300], "sizeDelta": [100, 40]},
      {"type": "Image"}, {"type": "Button"}]})"));
  int clicks = 0;
  Get<Button>("Screen(Clone)/Ok")->onClick.Add([&] { ++clicks; });
  const Vector2 ok = driver().ScreenCenter("Screen(Clone)/Ok");
  input().SetMouseAsTouch(true);
  input().MouseMove(ok);
  input().MouseButton(0, true);
  Frames(1);
  EXPECT_EQ(input().touchCount(), 1);
  EXPECT_FALSE(input().GetMouseButton(0));
  EXPECT_TRUE(ui().IsPointerDown(input().GetTouch(0).fingerId));
  EXPECT_TRUE(ui().IsPointerOverUI(input().GetTouch(0).fingerId));
  EXPECT_FALSE(ui().IsPointerDown(-1));
  input().MouseButton(0, false);
  Frames(2);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(input().touchCount(), 0);

  // The finger works the on-screen controls like a real one.
  const Vector2 stick = Centre("Move");
  input().MouseMove(stick);
  input().MouseButton(0, true);
  Frames(1);
  input().MouseMove(stick + Vector2(150, 0));
  Frames(1);
  EXPECT_FLOAT_EQ(input().GetAxis("Horizontal"), 1);
  EXPECT_FALSE(input().GetButton("Fire1"));
  input().MouseButton(0, false);
  Frames(1);

  // Out of touch mode the mouse clicks as itself, once.
  input().SetMouseAsTouch(false);
  input().MouseMove(ok);
  input().MouseButton(0, true);
  Frames(1);
  EXPECT_EQ(input().touchCount(), 0);
  input().MouseButton(0, false);
  Frames(1);
  EXPECT_EQ(clicks, 2);
}

}  // namespace
