// The game on screen: one engine's window, what is drawn in it (the scene's
// cameras, the widget tree) and heard from it (the audio sources), and
// screenshots.
//
// With a display the window is an SDL window (resizable, optionally
// fullscreen, high-DPI aware: drawing uses the drawable's pixels) with an
// OpenGL 3.3 core context. Without one (no DISPLAY, or DisplayMode::Offscreen)
// the same renderer draws into an offscreen framebuffer of an EGL context on
// Mesa's surfaceless platform, so tests and servers can take screenshots with
// no X server at all. Offscreen windows play no sound.
//
// The game drives the loop: Frame() polls events into the engine's input,
// ticks the engine once and draws; RunWindowed() loops it for the program.
//
//   render::WindowOptions window;
//   render::AddWindowFlags(cli, window);  // cli: the program's core::CommandLine
//   return render::RunWindowed(engine, window);
//
// Contents: WindowOptions | flags | FrameStats | Window | RunWindowed
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine/Resources.h"

namespace platform::engine {
class Engine;
}
namespace platform::core {
class CommandLine;
}

namespace platform::render {

enum class DisplayMode {
  Auto,       // a window when there is a display (DISPLAY or WAYLAND_DISPLAY), else offscreen
  Windowed,   // a window or nothing
  Offscreen,  // always the offscreen framebuffer
};
enum class GraphicsApi { OpenGL33, OpenGLES30 };

struct WindowOptions {
  std::string title = "Sandbox";
  int width = 1280;               // window size in points (pixels offscreen)
  int height = 720;
  bool fullscreen = false;
  bool touch = false;             // the mouse acts as a finger (on-screen controls), as on a phone
  std::filesystem::path screenshotPath;  // written after the last frame when set
  int frames = 0;                 // frames to run before returning; 0: until the window is closed
  float frameTime = 0;            // s per Tick; 0: real time (screenshot runs default to 1/50 s)
  DisplayMode display = DisplayMode::Auto;
  GraphicsApi api = GraphicsApi::OpenGL33;
  bool vsync = true;               // the window waits for the display (swap interval 1)
  // Real-time frames per second at most; 0: as fast as they come. With
  // vertical sync the display paces a window already, but many (a virtual X
  // server, some drivers) do not wait, and the game would use every core.
  int maxFps = 60;
  bool audio = true;              // windowed only
};

// Adds the window's settings to the program's command line:
//   --screenshot FILE   write a PNG of the last frame
//   --frames N          run N frames, then quit (0: until closed; default 30 with --screenshot)
//   --size WxH          window or framebuffer size (default 1280x720)
//   --touch             the mouse is a finger; the on-screen controls are used
//   --fullscreen        fullscreen on the desktop's resolution
//   --offscreen         draw offscreen even with a display
//   --max-fps N         at most N real-time frames per second (default 60; 0: no cap)
void AddWindowFlags(core::CommandLine& cli, WindowOptions& options);

// What the last drawn frame cost.
struct FrameStats {
  int drawCalls = 0;    // every draw call: shadows, cameras, sky, effects, interface
  int instances = 0;    // mesh instances drawn (all passes)
  int triangles = 0;
  int cameras = 0;
  int renderers = 0;    // renderers drawn by the cameras (after culling)
  float drawMs = 0;     // CPU time to issue the frame and wait for it (glFinish)
};

class Window {
 public:
  // Opens the window (or the offscreen framebuffer) for `engine`: sets the
  // engine's screen size, installs the font's metrics for interface layout,
  // the audio output (windowed) and touch mode. Null with the reason in
  // `error` when no OpenGL context can be made. The window must go before
  // its engine does.
  static std::unique_ptr<Window> Open(engine::Engine& engine, const WindowOptions& options, std::string& error);
  ~Window();

  bool offscreen() const;
  // Drawable size in pixels.
  int width() const;
  int height() const;
  // The OpenGL version and renderer, for the log.
  const std::string& description() const;

  // Reads the window's events into the engine's input, ticks the engine by
  // `seconds` and draws. False once the window was closed or the game asked
  // to quit.
  bool Frame(float seconds);
  // Draws the engine's current state without ticking.
  void Draw();
  // Offscreen: a new framebuffer size (a window is resized by the player).
  void Resize(int width, int height);

  // The last drawn frame as a picture (rows from the top).
  engine::Picture ReadPixels();
  // Writes the last drawn frame as a PNG; false with the reason in `error`.
  bool SaveScreenshot(const std::filesystem::path& path, std::string& error);

  const FrameStats& stats() const;

 private:
  struct Impl;
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Runs the engine in a window until it is closed, the game quits, or
// options.frames frames have run; then writes the screenshot if one was asked
// for. Real-time frames wait for the display and are held to options.maxFps;
// fixed-step runs (frameTime set, screenshots) go as fast as they can. Returns the program's exit code (1 when no window could be opened or
// the screenshot could not be written).
int RunWindowed(engine::Engine& engine, const WindowOptions& options);

}  // namespace platform::render
