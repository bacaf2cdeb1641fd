// The programs' window flags, and SDL's events as the engine's input sees them
// (touch mode, high-DPI scaling, SDL's synthetic events).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "platform/core/CommandLine.h"
#include "platform/engine/GameObject.h"
#include "platform/render/Events.h"
#include "platform/render/Window.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/OnScreenControl.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"

using namespace platform;
using render::EventTranslator;
using render::WindowOptions;

TEST(WindowFlags, WindowFlagsAreReadBesideTheProgramsOwn) {
  WindowOptions options;
  std::string scene;
  // The program's own flag and the window flags are registered on one CommandLine and filled in by
  // one Parse. Both `scene` and `options` are written during that call, so they have to outlive
  // it.
  core::CommandLine cli("sandbox", "test");
  cli.Add("scene", "NAME", "map", core::TextInto(scene));
  render::AddWindowFlags(cli, options);
  std::ostringstream out, err;
  // An empty optional means the command line was accepted. The arguments mix `--frames=12` with
  // `--size 640x360` on purpose, since a value may follow an equals sign or stand as the next
  // argument.
  ASSERT_EQ(cli.Parse({"--scene", "Map1", "--screenshot", "out/shot.png", "--frames=12", "--size", "640x360",
                       "--touch", "--fullscreen", "--max-fps", "30"},
                      out, err),
            std::nullopt)
      << err.str();
  EXPECT_EQ(scene, "Map1");
  EXPECT_EQ(options.screenshotPath, "out/shot.png");
  EXPECT_EQ(options.frames, 12);
  EXPECT_EQ(options.width, 640);
  EXPECT_EQ(options.height, 360);
  EXPECT_TRUE(options.touch);
  EXPECT_TRUE(options.fullscreen);
  EXPECT_EQ(options.maxFps, 30);
  // The default differs from the 30 passed above, which shows that the parsed value came from the
  // flag.
  EXPECT_EQ(WindowOptions().maxFps, 60);
}

TEST(WindowFlags, MalformedValuesAreRefusedWithTheFlagNamed) {
  // The rows cover a missing value, an empty one, text that is no number, a negative number and a
  // size with too few or too many parts. "8x8" is well formed and still refused, so a size is also
  // checked for being too small.
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{"--size", "640"}, "--size"},
      {{"--size", "640x360x2"}, "--size"},
      {{"--size", "8x8"}, "--size"},
      {{"--frames", "-1"}, "--frames"},
      {{"--frames", "ten"}, "--frames"},
      {{"--max-fps", "-5"}, "--max-fps"},
      {{"--max-fps", "sixty"}, "--max-fps"},
      {{"--max-fps"}, "--max-fps"},
      {{"--screenshot"}, "--screenshot"},
      {{"--screenshot", ""}, "--screenshot"},
  };
  for (const Case& c : cases) {
    WindowOptions options;
    core::CommandLine cli("sandbox", "test");
    render::AddWindowFlags(cli, options);
    std::ostringstream out, err;
    // A refused command line gives the value 2, where an accepted one gives an empty optional. The
    // message must arrive in `err`; `out` is not searched.
    EXPECT_EQ(cli.Parse(c.args, out, err), 2) << c.args.back();
    EXPECT_NE(err.str().find(c.mentions), std::string::npos) << err.str();
  }
}

class WindowEvents : public RenderTest {
 protected:
  // SDL_Event is a union, so the type decides which member is filled: `motion` for movement,
  // `button` otherwise, and `button` the argument is unused for movement. Zeroing the whole event
  // first keeps stray memory out of the fields that are not set here.
  SDL_Event Mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = x, e.motion.y = y, e.motion.which = which;
    } else {
      e.button.x = x, e.button.y = y, e.button.button = button, e.button.which = which;
    }
    return e;
  }
  // SDL gives finger positions as fractions of the window from its top left, not as pixels. The
  // default finger id lets a press and a later release count as the same finger.
  SDL_Event Finger(Uint32 type, float x, float y, SDL_TouchID device, SDL_FingerID finger = 1) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.tfinger.x = x, e.tfinger.y = y, e.tfinger.touchId = device, e.tfinger.fingerId = finger;
    return e;
  }
};

TEST_F(WindowEvents, HighDpiMousePositionsAreDrawablePixelsFromTheBottomLeft) {
  EventTranslator events(engine(), false);
  events.SetSizes(640, 360, 1280, 720);
  events.Translate(Mouse(SDL_MOUSEMOTION, 100, 50));
  SDL_Event key;
  std::memset(&key, 0, sizeof key);
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_a;
  events.Translate(key);
  engine().Tick(0.02f);
  // The drawable is twice the window's size, and the result is the middle of the window pixel,
  // flipped to count from the bottom: x = (100 + 0.5) * 2 = 201 and y = 720 - (50 + 0.5) * 2 =
  // 619.
  EXPECT_EQ(engine().input().mousePosition(), core::Vector2(201, 619));
  EXPECT_TRUE(engine().input().GetKey(engine::KeyCode::A));
}

TEST_F(WindowEvents, TouchModeMakesTheMouseOneFingerAndIgnoresSyntheticEvents) {
  struct Case {
    bool touchMode;
    bool leftButtonIsMouse;
    int touches;
  } cases[] = {{false, true, 0}, {true, false, 1}};
  for (const Case& c : cases) {
    SetUp();
    EventTranslator events(engine(), c.touchMode);
    engine().input().SetMouseAsTouch(c.touchMode);
    events.SetSizes(800, 600, 800, 600);
    // What SDL sends for one click with the mouse-to-touch hint on.
    events.Translate(Mouse(SDL_MOUSEMOTION, 400, 300));
    events.Translate(Mouse(SDL_MOUSEBUTTONDOWN, 400, 300));
    // This finger stands for the same click as the mouse events above: 0.5 * 800 = 400 and 0.5 *
    // 600 = 300. Only one of the two may count, so the expected result is either a mouse button
    // and no touch, or one touch and no mouse button.
    events.Translate(Finger(SDL_FINGERDOWN, 0.5f, 0.5f, SDL_MOUSE_TOUCHID));
    engine().Tick(0.02f);
    EXPECT_EQ(engine().input().GetMouseButton(0), c.leftButtonIsMouse) << "touch mode " << c.touchMode;
    ASSERT_EQ(engine().input().touchCount(), c.touches) << "touch mode " << c.touchMode;
    if (c.touches) EXPECT_EQ(engine().input().GetTouch(0).position, core::Vector2(400, 300));
    TearDown();
  }
  // The loop ended with a TearDown, so the fixture is set up again, both for the case below and
  // for the TearDown that GoogleTest runs after the test body.
  SetUp();
  // A finger on a touch screen: a touch, and SDL's mouse copy of it is ignored.
  EventTranslator events(engine(), false);
  events.SetSizes(800, 600, 800, 600);
  events.Translate(Finger(SDL_FINGERDOWN, 0.25f, 0.75f, 3));
  // The copy is at the finger's own spot and is recognised by its mouse id, SDL_TOUCH_MOUSEID. If
  // it were let through, one tap would be both a touch and a left click.
  events.Translate(Mouse(SDL_MOUSEBUTTONDOWN, 200, 450, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID));
  engine().Tick(0.02f);
  EXPECT_FALSE(engine().input().GetMouseButton(0));
  ASSERT_EQ(engine().input().touchCount(), 1);
  // x = 0.25 * 800 = 200, and y is flipped to count from the bottom: (1 - 0.75) * 600 = 150. The
  // centre used in the loop above could not show a missing flip.
  EXPECT_EQ(engine().input().GetTouch(0).position, core::Vector2(200, 150));
}

TEST_F(WindowEvents, AFingerOnAnOnScreenButtonHoldsItsInput) {
  auto& ui = engine().Service<ui::UISystem>();
  ui.SetScreenSize({800, 600});
  engine::GameObject& canvas = ui::CreateUIObject(engine(), "Canvas", nullptr);
  canvas.AddComponent<ui::Canvas>();
  engine::GameObject& button = ui::CreateUIObject(engine(), "Jump", *canvas.GetComponent<ui::RectTransform>());
  // Anchored to the bottom right corner with a margin of 20, the button covers x 680 to 780 and y
  // 20 to 120 of the 800 x 600 screen.
  button.GetComponent<ui::RectTransform>()->Place({1, 0}, {-20, 20}, {100, 100});
  button.AddComponent<ui::Image>().sprite = "circle";
  button.AddComponent<ui::OnScreenButton>().buttonName = "Jump";
  EventTranslator events(engine(), true);
  engine().input().SetMouseAsTouch(true);
  events.SetSizes(800, 600, 800, 600);
  engine().Tick(0.02f);
  // The button's centre is 70 px from the right and the bottom.
  events.Translate(Finger(SDL_FINGERDOWN, 730.f / 800, 1 - 70.f / 600, SDL_MOUSE_TOUCHID));
  // The touch has to reach the on-screen button before GetButton can show it, so the test allows
  // two ticks, and again after the release.
  engine().Tick(0.02f);
  engine().Tick(0.02f);
  EXPECT_TRUE(engine().input().GetButton("Jump"));
  events.Translate(Finger(SDL_FINGERUP, 730.f / 800, 1 - 70.f / 600, SDL_MOUSE_TOUCHID));
  engine().Tick(0.02f);
  engine().Tick(0.02f);
  EXPECT_FALSE(engine().input().GetButton("Jump"));
}
