/*
 * Plays device, on-screen and scripted input into an Input object, advances it frame by frame and
 * checks what a game would read back. Events are fed between frames and take effect when
 * BeginFrame runs, so nearly every test feeds, steps and then reads. Several tests shorten the
 * readings to strings of D, H and U, which makes a run of frames comparable at once. The fixture's
 * frame counter is shared with the script calls, which schedule actions by frame number. Later
 * tests run a whole engine, share on-screen controls between holders, and suspend and resume
 * input.
 */
#include "platform/engine/Input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/engine/Component.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"

using namespace platform::engine;
using platform::core::Vector2;

namespace {

// The expected axis steps and frame counts below are worked out from this length, so changing it
// breaks them.
constexpr float kDt = 0.02f;

// Drives an Input the way the engine does: one BeginFrame per frame, numbered from 0.
class InputTest : public ::testing::Test {
 protected:
  // Names such as "Jump" mean nothing to the tests until keys are bound to them, so each test
  // starts with the default bindings.
  InputTest() { input.ResetToDefaultBindings(); }
  // The counter is raised after its value is passed on, so between calls it holds the number of
  // the coming frame. Scripting an action at that number makes it take effect at the next call.
  void Frame() { input.BeginFrame(frame++, kDt); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }

  // "D", "H", "U" for down, held, up of a named button this frame, "-" for nothing.
  std::string Button(const char* name) const {
    // The letters are appended in a fixed order, so a fresh press reads "DH", because the button
    // is both down and held, while a release reads "U" alone.
    std::string s;
    if (input.GetButtonDown(name)) s += "D";
    if (input.GetButton(name)) s += "H";
    if (input.GetButtonUp(name)) s += "U";
    return s.empty() ? "-" : s;
  }
  // Same letters for a physical key, which lets a test tell a key that is held from a named input
  // that is held without its key.
  std::string Key(KeyCode key) const {
    std::string s;
    if (input.GetKeyDown(key)) s += "D";
    if (input.GetKey(key)) s += "H";
    if (input.GetKeyUp(key)) s += "U";
    return s.empty() ? "-" : s;
  }

  Input input;
  int64_t frame = 0;
};

// ---------------------------------------------------------------------------
// Buttons and keys per frame
// ---------------------------------------------------------------------------

TEST_F(InputTest, ScriptedPressAndReleaseShowOnTheirFrames) {
  // By input name, by the name of a key bound to it, and a tap.
  struct Case {
    const char* scripted;
    bool tap;
  };
  // A tap takes its start and its length, so frame 2 with length 3 is released at frame 5, just
  // like the separate press and release. That is why the three cases share one expected row.
  for (Case c : {Case{"Jump", false}, Case{"Space", false}, Case{"Jump", true}}) {
    SCOPED_TRACE(c.scripted);
    // Each case gets its own Input, so frame numbers can start at 0 again and nothing held by the
    // previous case leaks in.
    Input in;
    in.ResetToDefaultBindings();
    if (c.tap) {
      in.Script().Tap(2, c.scripted, 3);
    } else {
      in.Script().Press(2, c.scripted);
      in.Script().Release(5, c.scripted);
    }
    std::vector<std::string> seen;
    for (int64_t f = 0; f < 7; ++f) {
      in.BeginFrame(f, kDt);
      std::string s;
      if (in.GetButtonDown("Jump")) s += "D";
      if (in.GetButton("Jump")) s += "H";
      if (in.GetButtonUp("Jump")) s += "U";
      seen.push_back(s.empty() ? "-" : s);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"-", "-", "DH", "H", "H", "U", "-"}));
  }
}

TEST_F(InputTest, ScriptedPressAndReleaseInOneFrameStillShowAsATap) {
  // A timed script puts both in one frame when they are closer than a frame.
  input.Script().Press(1, "Jump");
  input.Script().Release(1, "Jump");
  input.Script().Press(1, "LeftControl");
  input.Script().Release(0, "LeftControl");  // a release before the press is no tap
  std::vector<std::string> jump, control;
  for (int i = 0; i < 4; ++i) {
    Frame();
    jump.push_back(Button("Jump"));
    control.push_back(Key(KeyCode::LeftControl));
  }
  EXPECT_EQ(jump, (std::vector<std::string>{"-", "DH", "U", "-"}));
  EXPECT_EQ(control, (std::vector<std::string>{"-", "DH", "H", "H"}));
}

TEST_F(InputTest, ScriptedTouchesGoThroughTheirPhases) {
  input.Script().TouchDown(1, 2, {10, 20});
  input.Script().TouchMove(2, 2, {15, 20});
  input.Script().TouchUp(3, 2, {15, 20});
  std::vector<TouchPhase> phases;
  // Five frames give three phases, since frames 0 and 4 have no touch. Finger id 2 must be kept
  // even though the touch sits at index 0.
  for (int i = 0; i < 5; ++i) {
    Frame();
    if (input.touchCount() == 1) {
      EXPECT_EQ(input.GetTouch(0).fingerId, 2);
      phases.push_back(input.GetTouch(0).phase);
    }
  }
  EXPECT_EQ(phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended}));
}

TEST_F(InputTest, ScriptedKeyNameHoldsTheKeyAndInputNameDoesNot) {
  // "Space" is the name of a key, so the key is held and Jump follows from its binding. "Interact"
  // is the name of an input, so that input alone is held and its key E stays untouched.
  input.Script().Press(0, "Space");
  input.Script().Press(0, "Interact");
  Frame();
  EXPECT_EQ(Key(KeyCode::Space), "DH");
  EXPECT_EQ(Button("Jump"), "DH");
  EXPECT_EQ(Button("Interact"), "DH");
  EXPECT_EQ(Key(KeyCode::E), "-") << "a scripted input name is not its key";
  // "Plus" names both a key and a bound input: the input wins.
  input.Script().Press(1, "Plus");
  Frame();
  EXPECT_EQ(Button("Plus"), "DH");
  EXPECT_EQ(Key(KeyCode::Plus), "-");
}

TEST_F(InputTest, ScriptedActionsForAPastFrameRunAtTheNextFrame) {
  // Frames 0 to 4 are over after this, so the press asked for frame 1 is late and takes effect in
  // frame 5.
  Frames(5);
  input.Script().Press(1, "Reload");
  Frame();
  EXPECT_EQ(Button("Reload"), "DH");
}

TEST_F(InputTest, TapBetweenTwoFramesIsNotLost) {
  Frame();
  // Device key, mouse button and on-screen button, each pressed and released
  // before the next frame.
  input.KeyDown(KeyCode::E);
  input.KeyUp(KeyCode::E);
  input.MouseButton(0, true);
  input.MouseButton(0, false);
  VirtualButton& onScreen = input.RegisterVirtualButton("Chat");
  onScreen.Pressed();
  onScreen.Released();
  Frame();
  EXPECT_EQ(Key(KeyCode::E), "DH");
  EXPECT_EQ(Button("Interact"), "DH");
  EXPECT_EQ(Button("Fire1"), "DH");
  EXPECT_TRUE(input.GetMouseButtonDown(0));
  EXPECT_EQ(Button("Chat"), "DH");
  Frame();
  EXPECT_EQ(Key(KeyCode::E), "U");
  EXPECT_EQ(Button("Interact"), "U");
  EXPECT_EQ(Button("Fire1"), "U");
  EXPECT_TRUE(input.GetMouseButtonUp(0));
  EXPECT_EQ(Button("Chat"), "U");
  Frame();
  EXPECT_EQ(Button("Interact"), "-");
  EXPECT_EQ(Button("Chat"), "-");
}

// The button was held before, so the pending release is shown first and the new press waits for
// the following frame. Showing both at once would hide from the game that the button was let go.
TEST_F(InputTest, ReleaseAndPressBetweenFramesShowsUpThenDown) {
  input.KeyDown(KeyCode::R);
  Frame();
  ASSERT_EQ(Button("Reload"), "DH");
  input.KeyUp(KeyCode::R);
  input.KeyDown(KeyCode::R);
  Frame();
  EXPECT_EQ(Button("Reload"), "U");
  Frame();
  EXPECT_EQ(Button("Reload"), "DH");
  Frame();
  EXPECT_EQ(Button("Reload"), "H");
}

TEST_F(InputTest, KeyRepeatAndManyTapsEndInTheDeviceState) {
  // A repeated key-down from a held key must not count as a second press, so the next frames read
  // DH and then H.
  input.KeyDown(KeyCode::Q);
  input.KeyDown(KeyCode::Q);  // repeat
  Frame();
  EXPECT_EQ(Key(KeyCode::Q), "DH");
  Frame();
  EXPECT_EQ(Key(KeyCode::Q), "H");
  // Released, then tapped five times before the next frame; then pressed,
  // tapped and left held.
  input.KeyUp(KeyCode::Q);
  for (int i = 0; i < 5; ++i) {
    input.KeyDown(KeyCode::Q);
    input.KeyUp(KeyCode::Q);
  }
  std::string seen;
  for (int i = 0; i < 4; ++i) {
    Frame();
    seen += Key(KeyCode::Q) + " ";
  }
  EXPECT_EQ(seen, "U DH U - ") << "a burst shows as one tap";
  for (int i = 0; i < 3; ++i) input.KeyDown(KeyCode::Q), input.KeyUp(KeyCode::Q);
  // The three taps before this fold into one DH and U, and this last press adds a DH that turns
  // into H, because the key is really held.
  input.KeyDown(KeyCode::Q);
  seen.clear();
  for (int i = 0; i < 4; ++i) {
    Frame();
    seen += Key(KeyCode::Q) + " ";
  }
  EXPECT_EQ(seen, "DH U DH H ") << "the last state is the device's";
}

TEST_F(InputTest, ReleaseAllReportsHeldInputsUpOnTheNextFrame) {
  input.KeyDown(KeyCode::LeftShift);
  input.TouchDown(1, {10, 10});
  Frame();
  ASSERT_EQ(Button("Fire3"), "DH");
  // The key and the finger are still down on the device. The button reports an ordinary release,
  // but the touch ends as Canceled, not Ended, so a game can tell it from a finger that was
  // lifted, and it is gone a frame later.
  input.ReleaseAll();
  Frame();
  EXPECT_EQ(Button("Fire3"), "U");
  ASSERT_EQ(input.touchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Canceled);
  Frame();
  EXPECT_EQ(input.touchCount(), 0);
  EXPECT_FALSE(input.anyKey());
}

// ---------------------------------------------------------------------------
// Axes
// ---------------------------------------------------------------------------

TEST_F(InputTest, KeyAxisRisesBySensitivityAndFallsByGravity) {
  // Defaults: sensitivity and gravity 3 units/s, so 0.06 per 20 ms frame.
  input.KeyDown(KeyCode::D);
  Frame();
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), 1.f);
  EXPECT_NEAR(input.GetAxis("Horizontal"), 0.06f, 1e-5f);
  int framesToFull = 1;
  // The limit of 100 keeps a broken axis from looping forever. The raw value jumps to 1 at once,
  // and the smoothed one climbs by 0.06 a frame and is clamped, since 17 steps would make 1.02.
  while (input.GetAxis("Horizontal") < 1.f && framesToFull < 100) {
    Frame();
    ++framesToFull;
  }
  EXPECT_EQ(framesToFull, 17);  // ceil(1 / 0.06)
  EXPECT_EQ(input.GetAxis("Horizontal"), 1.f);

  input.KeyUp(KeyCode::D);
  Frame();
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), 0.f);
  EXPECT_NEAR(input.GetAxis("Horizontal"), 0.94f, 1e-5f);
  // Together with the frame above this makes 17 steps down, 1.02 in total, so the value must stop
  // at exactly 0 and not swing below it.
  Frames(16);
  EXPECT_EQ(input.GetAxis("Horizontal"), 0.f);
}

TEST_F(InputTest, OppositeKeySnapsThroughZero) {
  input.KeyDown(KeyCode::W);
  // Twenty frames are more than the 17 needed to reach full value.
  Frames(20);
  ASSERT_EQ(input.GetAxis("Vertical"), 1.f);
  input.KeyUp(KeyCode::W);
  input.KeyDown(KeyCode::DownArrow);
  Frame();
  EXPECT_EQ(input.GetAxisRaw("Vertical"), -1.f);
  // Falling by gravity from 1 would give 0.94 here. The opposite key drops the value to 0 first
  // and then takes one step, which gives -0.06.
  EXPECT_NEAR(input.GetAxis("Vertical"), -0.06f, 1e-5f);
  // Both directions held cancel out.
  input.KeyDown(KeyCode::W);
  Frame();
  EXPECT_EQ(input.GetAxisRaw("Vertical"), 0.f);
}

TEST_F(InputTest, MouseAxesFollowMotionAndWheelForOneFrame) {
  // There is no earlier position to subtract, so the first one sets the starting point without
  // turning the view.
  input.MouseMove({100, 100});
  Frame();
  EXPECT_EQ(input.GetAxis("Mouse X"), 0.f) << "the first position is not a motion";
  input.MouseMove({110, 100});
  input.MouseMove({130, 90});
  input.MouseWheel(1);
  Frame();
  // The two moves add up within the frame: x goes from 100 to 130 and y from 100 to 90. At 0.1 per
  // pixel that gives 3 and -1, and one wheel step gives 0.1 likewise.
  EXPECT_NEAR(input.GetAxis("Mouse X"), 3.f, 1e-5f);
  EXPECT_NEAR(input.GetAxisRaw("Mouse Y"), -1.f, 1e-5f);
  EXPECT_NEAR(input.GetAxis("Touch X"), 3.f, 1e-5f);
  EXPECT_NEAR(input.GetAxis("Mouse ScrollWheel"), 0.1f, 1e-6f);
  EXPECT_EQ(input.mousePosition(), Vector2(130, 90));
  Frame();
  EXPECT_EQ(input.GetAxis("Mouse X"), 0.f);
  EXPECT_EQ(input.GetAxis("Mouse ScrollWheel"), 0.f);
}

TEST_F(InputTest, ScriptedMouseMovesTheLookAxes) {
  // Frame 0 sets the starting point. The move at frame 1 is then -50 and 20 pixels, scaled by 0.1
  // to -5 and 2.
  input.Script().MoveMouse(0, {0, 0});
  input.Script().MoveMouse(1, {-50, 20});
  Frames(2);
  EXPECT_NEAR(input.GetAxis("Mouse X"), -5.f, 1e-5f);
  EXPECT_NEAR(input.GetAxis("Mouse Y"), 2.f, 1e-5f);
}

// ---------------------------------------------------------------------------
// Merging of sources
// ---------------------------------------------------------------------------

TEST_F(InputTest, ButtonIsHeldWhileAnySourceHoldsIt) {
  // Down is reported when the first source takes the button and up when the last one lets it go.
  // Changes in between leave it at H, so swapping from the screen to the key never looks like a
  // new press.
  VirtualButton& onScreen = input.RegisterVirtualButton("Jump");
  onScreen.Pressed();
  Frame();
  EXPECT_EQ(Button("Jump"), "DH");
  input.KeyDown(KeyCode::Space);
  Frame();
  EXPECT_EQ(Button("Jump"), "H") << "a second source does not press again";
  onScreen.Released();
  Frame();
  EXPECT_EQ(Button("Jump"), "H");
  input.KeyUp(KeyCode::Space);
  Frame();
  EXPECT_EQ(Button("Jump"), "U");
}

TEST_F(InputTest, OnScreenButtonNamedAfterAKeyHoldsThatKey) {
  // The car's on-screen handbrake presses Space.
  VirtualButton& handbrake = input.RegisterVirtualButton("Space");
  handbrake.Pressed();
  Frame();
  EXPECT_EQ(Key(KeyCode::Space), "DH");
  EXPECT_EQ(Button("Jump"), "DH");
  // Removing the control while it is pressed must let go of the key as well, or Space would stay
  // held with nothing left to release it.
  input.UnregisterVirtualButton("Space");
  Frame();
  EXPECT_EQ(Key(KeyCode::Space), "U");
}

TEST_F(InputTest, RemovedOnScreenButtonReportsUpOnce) {
  input.RegisterVirtualButton("SpawnMenu").Pressed();
  Frame();
  ASSERT_EQ(Button("SpawnMenu"), "DH");
  input.UnregisterVirtualButton("SpawnMenu");
  Frame();
  EXPECT_EQ(Button("SpawnMenu"), "U");
}

TEST_F(InputTest, AxisTakesTheValueOfLargestMagnitude) {
  VirtualAxis& stick = input.RegisterVirtualAxis("Horizontal");
  stick.Update(0.5f);
  input.KeyDown(KeyCode::A);
  Frame();
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), -1.f) << "raw key -1 beats the stick's 0.5";
  EXPECT_EQ(input.GetAxis("Horizontal"), 0.5f) << "the stick beats the smoothed key (-0.06)";
  // The scripted -0.8 beats both the stick at 0.5 and the smoothed key, which has reached only
  // -0.12 after two frames.
  input.Script().SetAxis(frame, "Horizontal", -0.8f);
  Frame();
  EXPECT_EQ(input.GetAxis("Horizontal"), -0.8f);
  input.KeyUp(KeyCode::A);
  input.Script().SetAxis(frame, "Horizontal", 0);
  stick.Update(-0.25f);
  // Gives the released key time to fall back to 0. The script was set to 0 as well, so the stick's
  // -0.25 is the largest value left.
  Frames(30);
  EXPECT_EQ(input.GetAxis("Horizontal"), -0.25f);
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), -0.25f);
  // An axis only an on-screen control feeds.
  input.RegisterVirtualAxis("Gas").Update(0.7f);
  // No frame runs between the update and this read, so an on-screen axis is visible at once.
  // Removing its registration makes the name unknown again, and reading it then gives 0.
  EXPECT_EQ(input.GetAxis("Gas"), 0.7f);
  EXPECT_TRUE(input.HasInput("Gas"));
  input.UnregisterVirtualAxis("Gas");
  EXPECT_EQ(input.GetAxis("Gas"), 0.f);
  EXPECT_FALSE(input.HasInput("Gas"));
}

// ---------------------------------------------------------------------------
// Touches
// ---------------------------------------------------------------------------

TEST_F(InputTest, TouchGoesThroughItsPhasesAndEndedShowsOnce) {
  input.TouchDown(4, {10, 20});
  Frame();
  ASSERT_EQ(input.touchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).fingerId, 4);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
  Frame();
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Stationary);
  input.TouchMove(4, {15, 18});
  Frame();
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Moved);
  // The delta is measured against the previous frame's position: (10, 20) to (15, 18) is (5, -2).
  // The lift at (16, 18) adds a last delta of (1, 0), so movement that arrives with the lift is
  // not lost.
  EXPECT_EQ(input.GetTouch(0).deltaPosition, Vector2(5, -2));
  EXPECT_EQ(input.GetTouch(0).position, Vector2(15, 18));
  input.TouchUp(4, {16, 18});
  Frame();
  ASSERT_EQ(input.touchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_EQ(input.GetTouch(0).deltaPosition, Vector2(1, 0));
  Frame();
  EXPECT_EQ(input.touchCount(), 0);
}

TEST_F(InputTest, QuickTouchAndSecondFingerAreBothReported) {
  input.TouchDown(0, {1, 1});
  Frame();
  // The second finger comes and goes between two frames, yet its Began and Ended must fall on
  // separate frames. Meanwhile the resting first finger keeps index 0.
  input.TouchDown(1, {50, 50});
  input.TouchUp(1, {50, 50});
  Frame();
  ASSERT_EQ(input.touchCount(), 2);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Stationary);
  EXPECT_EQ(input.GetTouch(1).fingerId, 1);
  EXPECT_EQ(input.GetTouch(1).phase, TouchPhase::Began);
  Frame();
  ASSERT_EQ(input.touchCount(), 2);
  EXPECT_EQ(input.GetTouch(1).phase, TouchPhase::Ended);
  // Lifted and put down again between two frames: Ended, then a new Began.
  input.TouchUp(0, {1, 1});
  input.TouchDown(0, {9, 9});
  Frame();
  ASSERT_EQ(input.touchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
  Frame();
  ASSERT_EQ(input.touchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
  EXPECT_EQ(input.GetTouch(0).position, Vector2(9, 9));
}

TEST_F(InputTest, MouseAsTouchIsExactlyOneFingerAndNotAMouseButton) {
  input.SetMouseAsTouch(true);
  input.MouseMove({200, 300});
  Frame();
  // Moving without a button held is no touch. The finger exists from the press to the release of
  // button 0.
  EXPECT_EQ(input.touchCount(), 0);
  input.MouseButton(0, true);
  Frame();
  ASSERT_EQ(input.touchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).fingerId, 0);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
  EXPECT_EQ(input.GetTouch(0).position, Vector2(200, 300));
  EXPECT_FALSE(input.GetMouseButton(0));
  EXPECT_EQ(Button("Fire1"), "-") << "tapping the screen must not shoot";
  input.MouseMove({220, 300});
  Frame();
  ASSERT_EQ(input.touchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Moved);
  EXPECT_EQ(input.GetTouch(0).deltaPosition, Vector2(20, 0));
  EXPECT_EQ(input.GetAxis("Mouse X"), 0.f) << "the finger's drag is not mouse look";
  input.MouseButton(0, false);
  Frame();
  ASSERT_EQ(input.touchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
  Frame();
  EXPECT_EQ(input.touchCount(), 0);
  // Without touch mode the mouse makes no touches.
  input.SetMouseAsTouch(false);
  input.MouseButton(0, true);
  Frame();
  EXPECT_EQ(input.touchCount(), 0);
  EXPECT_TRUE(input.GetMouseButton(0));
}

// ---------------------------------------------------------------------------
// Default bindings and key names
// ---------------------------------------------------------------------------

TEST_F(InputTest, EveryInputNameTheGameReadsIsBound) {
  for (const char* name :
       {"Horizontal", "Vertical", "Mouse X", "Mouse Y", "Mouse ScrollWheel", "Fire1", "Fire2", "Fire3", "Jump",
        "Interact", "Reload", "ChangeView", "Chat", "SpawnMenu", "PhysicsGunSettings", "Emotions", "Rotate", "Snap",
        "Freeze", "Plus", "Minus", "QuickRemove", "ExitVehicle", "Suicide", "Touch X", "Touch Y", "Brake"})
    EXPECT_TRUE(input.HasInput(name)) << name;
  // A name that is not bound must be refused, otherwise the loop above would pass for anything.
  EXPECT_FALSE(input.HasInput("Fire4"));
  for (const ButtonBinding& b : input.buttonBindings()) EXPECT_NE(b.key, KeyCode::None) << b.name;
}

TEST_F(InputTest, DefaultKeysDoNotClash) {
  // Keys deliberately shared: S and Down brake a car and walk back; the right
  // button is Freeze and the conventional, unread "Fire2".
  const std::set<std::string> shared = {"S: Vertical Brake", "DownArrow: Vertical Brake", "Mouse1: Fire2 Freeze"};
  std::map<KeyCode, std::string> users;
  for (const ButtonBinding& b : input.buttonBindings())
    for (KeyCode key : {b.key, b.altKey})
      if (key != KeyCode::None) users[key] += " " + b.name;
  for (const AxisBinding& a : input.axisBindings())
    for (KeyCode key : {a.positive, a.negative, a.altPositive, a.altNegative})
      if (key != KeyCode::None) users[key] += " " + a.name;
  for (const auto& [key, names] : users) {
    // Each name is stored with a space before it, so a second space means a second user. A name
    // that itself has a space in it would also count as two if it had a key.
    if (names.find(' ', 1) == std::string::npos) continue;
    EXPECT_TRUE(shared.count(std::string(KeyCodeName(key)) + ":" + names)) << KeyCodeName(key) << ":" << names;
  }
  // The physics gun reads Left Control itself (faster rotation); Escape closes menus.
  EXPECT_FALSE(users.count(KeyCode::LeftControl));
  EXPECT_FALSE(users.count(KeyCode::Escape));
}

TEST(KeyNames, EveryKeyCodeRoundTripsByName) {
  // Starts at 1 to leave out the zero value. The round trip also fails if two keys share a name,
  // since the lookup can return just one of them.
  for (int i = 1; i < static_cast<int>(KeyCode::Count); ++i) {
    KeyCode key = static_cast<KeyCode>(i);
    EXPECT_EQ(KeyCodeFromName(KeyCodeName(key)), key) << KeyCodeName(key);
  }
  EXPECT_STREQ(KeyCodeName(KeyCode::LeftControl), "LeftControl");
  EXPECT_STREQ(KeyCodeName(KeyCode::Alpha1), "Alpha1");
  EXPECT_STREQ(KeyCodeName(KeyCode::Mouse0), "Mouse0");
  // The lookup ignores case here, and a name that is no key, such as the input "Jump" or an empty
  // text, gives None.
  EXPECT_EQ(KeyCodeFromName("space"), KeyCode::Space);
  EXPECT_EQ(KeyCodeFromName("Jump"), KeyCode::None);
  EXPECT_EQ(KeyCodeFromName(""), KeyCode::None);
  EXPECT_STREQ(KeyCodeName(KeyCode::Count), "None");
}

TEST_F(InputTest, InputDocumentListsTheDefaultBindings) {
  const std::filesystem::path doc = std::filesystem::path(SANDBOX_ASSETS_DIR) / ".." / "docs" / "INPUT.md";
  std::ifstream in(doc);
  ASSERT_TRUE(in) << doc;
  std::stringstream text;
  text << in.rdbuf();
  // Each described line must appear word for word in the document, so changing a default binding
  // means updating the document too. The check runs one way: extra or outdated lines in the
  // document go unnoticed.
  std::istringstream table(input.DescribeBindings());
  for (std::string line; std::getline(table, line);)
    EXPECT_NE(text.str().find(line), std::string::npos) << "docs/INPUT.md lacks: " << line;
}

// ---------------------------------------------------------------------------
// Through the engine
// ---------------------------------------------------------------------------

class JumpRecorder : public Component {
 public:
  // Hold the frame counts at which Update saw the button go down and up, so they can be compared
  // with the numbers given to the script.
  std::vector<int64_t> downs, ups;
  void Update() override {
    if (engine().input().GetButtonDown("Jump")) downs.push_back(engine().time().frameCount);
    if (engine().input().GetButtonUp("Jump")) ups.push_back(engine().time().frameCount);
  }
};

TEST(InputInEngine, ScriptedFrameNumbersAreTheEnginesFrameCount) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto data = std::filesystem::temp_directory_path() / ("sandbox-engineio-" + std::to_string(::getpid()));
  {
    // The inner block destroys the engine before the folder with its data is removed.
    EngineOptions options;
    options.name = "input";
    options.assetsDir = SANDBOX_ASSETS_DIR;
    options.application.persistentDataPath = data;
    options.logToStderr = false;
    Engine engine(options);
    JumpRecorder& recorder = engine.CreateGameObject("p").AddComponent<JumpRecorder>();
    // Pressed at frame 3 for 2 frames, so the release falls on frame 5. An engine that counted
    // from another number than the script would shift both results.
    engine.input().Script().Tap(3, "Jump", 2);
    for (int i = 0; i < 8; ++i) engine.Tick(kDt);
    EXPECT_EQ(recorder.downs, std::vector<int64_t>{3});
    EXPECT_EQ(recorder.ups, std::vector<int64_t>{5});
  }
  std::filesystem::remove_all(data);
}

}  // namespace

TEST_F(InputTest, SharedVirtualInputsStayUntilTheirLastHolderLeaves) {
  // Registering a name again returns the same button and adds a holder. With two holders, the
  // first unregister leaves the button alive and the reference valid, and the second one removes
  // it. The axis follows the same rule.
  VirtualButton& pedal = input.RegisterVirtualButton("Brake");
  VirtualButton& onScreen = input.RegisterVirtualButton("Brake");
  EXPECT_EQ(&pedal, &onScreen);
  VirtualAxis& stick = input.RegisterVirtualAxis("Horizontal");
  input.RegisterVirtualAxis("Horizontal");
  input.UnregisterVirtualButton("Brake");
  input.UnregisterVirtualAxis("Horizontal");
  // The remaining holders still feed the inputs through their references.
  pedal.Pressed();
  stick.Update(1.f);
  Frame();
  EXPECT_TRUE(input.GetButton("Brake"));
  EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), 1.f);
  pedal.Released();
  input.UnregisterVirtualButton("Brake");
  input.UnregisterVirtualAxis("Horizontal");
  Frame();
  EXPECT_FALSE(input.GetButton("Brake"));
  EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), 0.f);
}

// ---------------------------------------------------------------------------
// Suspending
// ---------------------------------------------------------------------------

// A button held from each source: released on the first suspended frame,
// neutral while suspended and after the resume until let go, pressed anew after.
TEST_F(InputTest, ButtonHeldThroughASuspensionIsReleasedAndNotPressedAgainOnResume) {
  struct Source {
    const char* what;
    // The scripted actions read the frame counter when they are called, not when the table is
    // built, so they land on the coming frame at whatever point of the loop they run.
    std::function<void()> press, release;
  };
  const std::vector<Source> sources = {
      {"key", [this] { input.KeyDown(KeyCode::Space); }, [this] { input.KeyUp(KeyCode::Space); }},
      {"script", [this] { input.Script().Press(frame, "Jump"); }, [this] { input.Script().Release(frame, "Jump"); }},
      {"on-screen", [this] { input.RegisterVirtualButton("Jump").Pressed(); },
       [this] { input.RegisterVirtualButton("Jump").Released(); }},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.what);
    source.press();
    Frame();
    ASSERT_EQ(Button("Jump"), "DH");
    input.Suspend();
    std::string seen;
    for (int i = 0; i < 3; ++i) {
      Frame();
      seen += Button("Jump") + " ";
    }
    // The suspension itself ends the hold with one release, so a game that reacts to the release
    // is not left waiting. After that the button reads as untouched.
    EXPECT_EQ(seen, "U - - ");
    EXPECT_EQ(Key(KeyCode::Space), "-");
    EXPECT_FALSE(input.anyKey());
    input.Resume();
    seen.clear();
    for (int i = 0; i < 3; ++i) {
      Frame();
      seen += Button("Jump") + " ";
    }
    EXPECT_EQ(seen, "- - - ") << "still held, but no press after the resume";
    source.release();
    // The release was already reported when the suspension began, so letting go now must stay
    // silent. It does clear the way for the next press to count.
    Frame();
    EXPECT_EQ(Button("Jump"), "-") << "no went-up for a press never shown";
    source.press();
    Frame();
    EXPECT_EQ(Button("Jump"), "DH") << "a new press shows";
    source.release();
    // One frame shows the release and one is neutral, so the next source starts with nothing held.
    Frames(2);
  }
}

TEST_F(InputTest, PressesDuringASuspensionNeverShow) {
  input.Suspend();
  Frame();
  // A tap, a press held across the resume, and a mouse click.
  input.KeyDown(KeyCode::E);
  input.KeyUp(KeyCode::E);
  input.KeyDown(KeyCode::R);
  input.MouseButton(0, true);
  std::string seen;
  for (int i = 0; i < 3; ++i) {
    Frame();
    // Each group has one letter set per button, in the order Interact, Reload, Fire1, so "---"
    // means that none of the three showed anything.
    seen += Button("Interact") + Button("Reload") + Button("Fire1") + " ";
  }
  EXPECT_EQ(seen, "--- --- --- ");
  input.Resume();
  Frame();
  EXPECT_EQ(Button("Reload") + Button("Fire1"), "--");
  EXPECT_FALSE(input.GetMouseButton(0));
  EXPECT_FALSE(input.anyKeyDown());
  // The key and the mouse button were pressed during the suspension and stay hidden until they are
  // let go. After this release and one frame, a new click counts as a press.
  input.KeyUp(KeyCode::R);
  input.MouseButton(0, false);
  Frame();
  input.MouseButton(0, true);
  Frame();
  EXPECT_EQ(Button("Fire1"), "DH");
}

TEST_F(InputTest, AxesReadZeroWhileSuspendedAndStickHeldThroughItWaitsForRest) {
  VirtualAxis& stick = input.RegisterVirtualAxis("Horizontal");
  input.KeyDown(KeyCode::W);
  // Three kinds of sources are away from rest when the suspension starts: a key, a script and a
  // stick. The mouse position is set as well, so that the later moves have a starting point.
  input.Script().SetAxis(frame, "Brake", 1);
  stick.Update(0.8f);
  input.MouseMove({100, 100});
  Frames(20);
  ASSERT_GT(input.GetAxis("Vertical"), 0.5f);
  input.Suspend();
  // These 40 pixels and the wheel step belong to the suspension. They are dropped and must not
  // turn the view in the first frame after the resume.
  input.MouseMove({140, 100});
  input.MouseWheel(1);
  Frame();
  for (const char* axis : {"Vertical", "Horizontal", "Brake", "Mouse X", "Mouse ScrollWheel"}) {
    EXPECT_EQ(input.GetAxis(axis), 0.f) << axis;
    EXPECT_EQ(input.GetAxisRaw(axis), 0.f) << axis;
  }
  EXPECT_EQ(input.mouseScrollDelta(), Vector2());
  input.Resume();
  Frame();
  EXPECT_EQ(input.GetAxis("Mouse X"), 0.f) << "motion during the suspension is not looked with afterwards";
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), 0.f) << "the stick is still away from rest";
  EXPECT_EQ(input.GetAxisRaw("Brake"), 0.f);
  EXPECT_EQ(input.GetAxisRaw("Vertical"), 0.f) << "W is still held from before";
  stick.Update(0);
  input.Script().SetAxis(frame, "Brake", 0);
  input.KeyUp(KeyCode::W);
  // A frame with the three sources at rest. They have to be seen at zero once before their new
  // values count, so the updates below must come after it.
  Frame();
  stick.Update(-0.5f);
  input.Script().SetAxis(frame, "Brake", 1);
  input.KeyDown(KeyCode::W);
  input.MouseMove({150, 100});
  Frame();
  EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), -0.5f);
  EXPECT_FLOAT_EQ(input.GetAxisRaw("Brake"), 1.f);
  EXPECT_FLOAT_EQ(input.GetAxisRaw("Vertical"), 1.f);
  EXPECT_GT(input.GetAxis("Mouse X"), 0.f);
}

TEST_F(InputTest, SuspensionCancelsFingersAndHidesOnesPutDownDuringIt) {
  input.TouchDown(1, {10, 10});
  Frame();
  ASSERT_EQ(input.touchCount(), 1);
  input.Suspend();
  // Put down after the suspension began, so this finger never appears, while finger 1 was already
  // shown and gets a Canceled phase to end it.
  input.TouchDown(2, {50, 50});
  Frame();
  ASSERT_EQ(input.touchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).fingerId, 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Canceled);
  Frame();
  EXPECT_EQ(input.touchCount(), 0);
  input.Resume();
  // Moving a hidden finger does not bring it back. It has to be lifted, which also passes unseen,
  // and put down again before it shows as Began.
  input.TouchMove(2, {60, 50});
  input.TouchMove(1, {20, 10});
  Frames(2);
  EXPECT_EQ(input.touchCount(), 0) << "fingers down since the suspension stay hidden";
  input.TouchUp(2, {60, 50});
  input.TouchUp(1, {20, 10});
  Frame();
  EXPECT_EQ(input.touchCount(), 0);
  input.TouchDown(2, {70, 70});
  Frame();
  ASSERT_EQ(input.touchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
}

TEST_F(InputTest, SuspensionsNest) {
  input.Suspend();
  input.Suspend();
  // Two suspensions need two resumes, so input is still suspended after this one and the press
  // below stays hidden.
  input.Resume();
  input.KeyDown(KeyCode::Space);
  Frame();
  EXPECT_TRUE(input.suspended());
  EXPECT_EQ(Button("Jump"), "-");
  input.Resume();
  input.Resume();  // one too many changes nothing
  EXPECT_FALSE(input.suspended());
  // Space was pressed while suspended, so it has to be let go for a frame before a new press can
  // show.
  input.KeyUp(KeyCode::Space);
  Frame();
  input.KeyDown(KeyCode::Space);
  Frame();
  EXPECT_EQ(Button("Jump"), "DH");
}
