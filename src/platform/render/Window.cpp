// Contents: flags | audio output | Window (open, events, frame, screenshots) | RunWindowed
#include "platform/render/Window.h"

#include <SDL.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "platform/core/CommandLine.h"
#include "platform/engine/Engine.h"
#include "platform/render/AudioMixer.h"
#include "platform/render/Context.h"
#include "platform/render/Events.h"
#include "platform/render/GlUtil.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/Textures.h"
#include "platform/render/UiRenderer.h"
#include "platform/scene/Audio.h"
#include "platform/scene/SceneRegistry.h"
#include "platform/ui/UISystem.h"

namespace platform::render {


// ---------------------------------------------------------------------------
// Flags
// ---------------------------------------------------------------------------
void AddWindowFlags(core::CommandLine& cli, WindowOptions& options) {
  cli.Add("screenshot", "FILE", "write a PNG of the last frame, then quit", [&options](const core::SettingValue& v) {
    // An empty name would pass for no screenshot at all, since RunWindowed tests the path for
    // being empty.
    if (v.text.empty()) v.Bad("a file name");
    options.screenshotPath = v.text;
  });
  cli.Add("frames", "N", "run N frames, then quit (0: until closed; 30 with --screenshot)",
          core::WholeInto(options.frames, 0, 100000000));
  cli.Add("size", "WxH", "window size (default 1280x720)", [&options](const core::SettingValue& v) {
    // The fourth conversion is there to catch trailing text: "1280x720" fills three values and is
    // taken, "1280x720p" fills four and "1280" one, and both are refused. The options are written
    // after the checks.
    int w = 0, h = 0;
    char x = 0, extra = 0;
    if (std::sscanf(v.text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w < 16 ||
        h < 16 || w > 16384 || h > 16384)
      v.Bad("a size WxH from 16x16 to 16384x16384");
    options.width = w;
    options.height = h;
  });
  cli.Add("max-fps", "N", "at most N frames per second (default 60; 0: no cap)",
          core::WholeInto(options.maxFps, 0, 1000));
  cli.AddFlag("touch", "the mouse acts as a finger; on-screen controls", core::FlagInto(options.touch));
  cli.AddFlag("fullscreen", "fullscreen at the desktop's resolution", core::FlagInto(options.fullscreen));
  // Turning the flag off gives Auto rather than Windowed, so a machine without a display still
  // draws offscreen.
  cli.AddFlag("offscreen", "draw offscreen even when there is a display", [&options](const core::SettingValue& v) {
    options.display = v.Flag() ? DisplayMode::Offscreen : DisplayMode::Auto;
  });
}

namespace {

// ---------------------------------------------------------------------------
// Audio output: the mixer on SDL's audio device.
// ---------------------------------------------------------------------------
class SdlAudioOutput : public scene::AudioOutput {
 public:
  // Also runs after an Open that failed halfway, so each step is undone only if it was done.
  ~SdlAudioOutput() override {
    if (device_) SDL_CloseAudioDevice(device_);
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // Starts SDL's audio, opens the default device and lets it run. On false the reason is in
  // `error`, and the destructor releases whatever was started.
  bool Open(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = SDL_GetError();
      return false;
    }
    initialised_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    // SDL calls this on its own audio thread. A stereo float frame takes 8 bytes, so a full buffer
    // of 1024 frames arrives as 8192 bytes and is passed on as 1024.
    want.callback = [](void* self, Uint8* stream, int bytes) {
      static_cast<SdlAudioOutput*>(self)->mixer_->Mix(reinterpret_cast<float*>(stream),
                                                      bytes / static_cast<int>(sizeof(float) * 2));
    };
    want.userdata = this;
    // The last 0 allows no changes to the format: SDL converts for the hardware itself, so the
    // callback can count on stereo floats.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
      error = SDL_GetError();
      return false;
    }
    // A newly opened device is paused, so no callback can be using the old mixer while it is
    // replaced. Unpausing has to stay after this line.
    mixer_ = std::make_unique<AudioMixer>(have.freq);
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  // Mix may be running on the audio thread at the same time, so this passes data to the existing
  // mixer and leaves the `mixer_` pointer alone.
  void Submit(const std::vector<scene::AudioVoice>& voices, core::Vector3 position,
              core::Quaternion rotation) override {
    mixer_->Submit(voices, position, rotation);
  }

 private:
  SDL_AudioDeviceID device_ = 0;
  bool initialised_ = false;
  // Made before the device starts calling back, freed after it is closed.
  std::unique_ptr<AudioMixer> mixer_ = std::make_unique<AudioMixer>();
};

// A variable that is set but empty counts as no display. Nothing is connected to here, so creating
// the window can still fail afterwards; Open handles that case.
bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

// ---------------------------------------------------------------------------
// Window
// ---------------------------------------------------------------------------
struct Window::Impl {
  Impl(engine::Engine& e, const WindowOptions& o) : engine(e), options(o) {}
  ~Impl() {
    // GL objects go while their context is current; the audio device closes
    // before SDL's audio goes.
    if (context) context->MakeCurrent();
    // Both renderers were given a reference to the texture cache, so they go before it.
    ui.reset();
    scene.reset();
    textures.reset();
    auto* audio = engine.FindService<scene::AudioSystem>();
    // The output is detached only if it is still the one this window installed; one set by other
    // code since then stays in place.
    if (audio && audioOutput && audio->output() == audioOutput) audio->SetOutput(nullptr);
    if (eventsInitialised) SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }

  engine::Engine& engine;
  WindowOptions options;
  // Declared before the GL objects, so that it is also destroyed after them.
  std::unique_ptr<GraphicsContext> context;
  GlCaps caps;
  std::unique_ptr<TextureCache> textures;
  std::unique_ptr<SceneRenderer> scene;
  std::unique_ptr<UiRenderer> ui;
  // Not owned: the audio system holds the output, and this pointer serves to recognise it in the
  // destructor.
  scene::AudioOutput* audioOutput = nullptr;
  FrameStats stats;
  DrawCounter counter;
  bool eventsInitialised = false;
  bool closed = false;
  // The state last passed to SDL, so that Frame calls it only on a change.
  bool textInput = false;
  bool captured = false;         // the mouse is in relative mode
  bool reportedCapture = false;
  bool reportedGlError = false;
  // Null when drawing offscreen; PollEvents returns before using it there.
  std::unique_ptr<EventTranslator> events;

  void SyncScreen();
  void SyncCursor();
  void PollEvents();
  void DrawFrame(bool present);
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

// Makes the context first, because the capabilities, textures and renderers all need a current
// one. An early return destroys the half-built Impl, whose destructor copes with members not yet
// set. Callers should test the returned pointer, not `error`, which may still hold the reason of a
// failed window attempt that offscreen drawing replaced.
std::unique_ptr<Window> Window::Open(engine::Engine& engine, const WindowOptions& options, std::string& error) {
  auto impl = std::make_unique<Impl>(engine, options);
  const bool wantWindow = options.display == DisplayMode::Windowed ||
                          (options.display == DisplayMode::Auto && HasDisplay());
  if (wantWindow) {
    // Makes SDL produce finger events from the mouse; set before the window exists so that it
    // holds from the first event.
    if (options.touch) SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "1");
    impl->context = CreateWindowContext(options, error);
    // Windowed takes this failure as final, while Auto logs it and falls through to the offscreen
    // context.
    if (!impl->context && options.display == DisplayMode::Windowed) return nullptr;
    if (!impl->context) engine.log().Warning("window: {}; drawing offscreen instead", error);
  }
  if (!impl->context) {
    impl->context = CreateOffscreenContext(options.width, options.height, options.api, error);
    if (!impl->context) return nullptr;
  }
  Impl& s = *impl;
  s.caps = QueryCaps();
  s.textures = std::make_unique<TextureCache>(engine);
  s.scene = std::make_unique<SceneRenderer>(engine, s.caps, *s.textures);
  s.ui = std::make_unique<UiRenderer>(engine, s.caps, *s.textures);
  if (!s.scene->Init(error) || !s.ui->Init(error)) return nullptr;

  // Events and sound belong to a real window; offscreen runs skip both.
  if (s.context->window()) {
    s.eventsInitialised = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
    s.events = std::make_unique<EventTranslator>(engine, options.touch);
    if (options.audio) {
      auto output = std::make_unique<SdlAudioOutput>();
      std::string audioError;
      if (output->Open(audioError)) {
        // The raw pointer is taken before the move below gives the output away.
        s.audioOutput = output.get();
        engine.Service<scene::AudioSystem>().SetOutput(std::move(output));
      } else {
        engine.log().Warning("audio: no output device ({}); the game plays silently", audioError);
      }
    }
    // SDL may begin with text input switched on; stopping it makes SDL agree with the initial
    // `textInput` of false.
    SDL_StopTextInput();
  }
  engine.input().SetMouseAsTouch(options.touch);
  InstallTextMeasurer(engine);
  // The screen and the interface need the real size before the first Tick.
  s.SyncScreen();
  engine.log().Info("renderer: {} at {}x{}{}", s.context->description, s.context->width(), s.context->height(),
                    options.touch ? ", touch mode" : "");
  // The constructor is private, which std::make_unique could not call.
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

bool Window::offscreen() const { return impl_->context->offscreen(); }
int Window::width() const { return impl_->context->width(); }
int Window::height() const { return impl_->context->height(); }
const std::string& Window::description() const { return impl_->context->description; }
const FrameStats& Window::stats() const { return impl_->stats; }

void Window::Resize(int width, int height) {
  impl_->context->MakeCurrent();
  impl_->context->Resize(width, height);
  impl_->SyncScreen();
}

// Passes the drawable's pixel size to the game's Screen and to the interface, which must agree.
// Called on opening, on resizing, and by DrawFrame when the sizes differ.
void Window::Impl::SyncScreen() {
  int w = context->width(), h = context->height();
  auto& screen = engine.Service<scene::Screen>();
  screen.SetResolution(w, h);
  if (SDL_Window* window = context->window()) {
    float dpi = 0;
    int display = SDL_GetWindowDisplayIndex(window);
    // The earlier dpi stays when the display is unknown or reports nothing above zero, and also
    // offscreen.
    if (display >= 0 && SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) == 0 && dpi > 0) screen.dpi = dpi;
  }
  engine.Service<ui::UISystem>().SetScreenSize({static_cast<float>(w), static_cast<float>(h)});
}

// The mouse is captured while the game locks the cursor, except in touch
// mode, where it is a finger that must reach the on-screen controls.
void Window::Impl::SyncCursor() {
  if (!context->window()) return;
  const engine::Input& input = engine.input();
  bool capture = input.cursorLocked() && !input.mouseAsTouch();
  if (capture == captured) return;
  if (SDL_SetRelativeMouseMode(capture ? SDL_TRUE : SDL_FALSE) != 0 && !reportedCapture) {
    engine.log().Warning("window: the mouse cannot be captured ({})", SDL_GetError());
    reportedCapture = true;
  }
  // Recorded even when SDL refused, so the request is repeated only when the wanted state changes
  // and not on every frame.
  captured = capture;
}

void Window::Impl::PollEvents() {
  SDL_Window* window = context->window();
  if (!window) return;
  int ww = 1, wh = 1;
  SDL_GetWindowSize(window, &ww, &wh);
  // The window's size and the drawable's can differ: on a high-DPI display a 1280x720 window may
  // have 2560x1440 pixels. The translator gets both before it sees any event.
  events->SetSizes(ww, wh, context->width(), context->height());
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    EventTranslator::Result result = events->Translate(e);
    if (result == EventTranslator::Result::Quit) closed = true;
    // Events still in the queue may follow the resize, so the new sizes are set at once instead of
    // at the next poll.
    if (result == EventTranslator::Result::Resized) {
      SyncScreen();
      SDL_GetWindowSize(window, &ww, &wh);
      events->SetSizes(ww, wh, context->width(), context->height());
    }
  }
}

// The order matters: events come before the tick so that the game sees this frame's input, while
// text input and cursor capture follow it because the tick can change focus and cursor lock. The
// frame is still drawn when the result is false.
bool Window::Frame(float seconds) {
  Impl& s = *impl_;
  s.PollEvents();
  s.engine.Tick(seconds);
  if (s.context->window()) {
    // The phone's keyboard shows while a text field has the focus.
    auto* ui = s.engine.FindService<ui::UISystem>();
    bool typing = ui && ui->isTyping();
    if (typing != s.textInput) {
      typing ? SDL_StartTextInput() : SDL_StopTextInput();
      s.textInput = typing;
    }
  }
  s.SyncCursor();
  Draw();
  return !s.closed && !s.engine.application().quitRequested();
}

void Window::Draw() { impl_->DrawFrame(true); }

// Draws the scene and then the interface over it, and fills `stats`. ReadPixels passes false to
// leave the picture in the back buffer instead of showing it.
void Window::Impl::DrawFrame(bool present) {
  Impl& s = *this;
  s.context->MakeCurrent();
  auto& screen = s.engine.Service<scene::Screen>();
  // Catches a drawable whose size changed without a Resized event, before anything is drawn at the
  // old size.
  if (screen.width != s.context->width() || screen.height != s.context->height()) s.SyncScreen();
  auto start = std::chrono::steady_clock::now();
  s.counter.Reset();
  s.stats = FrameStats();
  TargetInfo target{s.context->framebuffer(), s.context->width(), s.context->height()};
  s.scene->Render(target, s.counter, s.stats);
  s.ui->Render(target, s.counter);
  // The software renderer works behind the calls; the frame's cost includes it.
  if (s.context->offscreen()) glFinish();
  // Only the first error is logged, or a lasting fault would fill the log at every frame. OpenGL
  // can hold several error flags, so the loop below empties the rest.
  if (GLenum glError = glGetError(); glError != GL_NO_ERROR && !s.reportedGlError) {
    s.engine.log().Error("renderer: OpenGL error 0x{:04x} while drawing a frame", glError);
    s.reportedGlError = true;
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  // Copied after both renderers have run, since they add to the same counter.
  s.stats.drawCalls = s.counter.drawCalls;
  s.stats.instances = s.counter.instances;
  s.stats.triangles = s.counter.triangles;
  // Taken before Present, so waiting for vertical sync is not counted.
  s.stats.drawMs = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (present) s.context->Present();
}

// Copies the frame from video memory and turns it into opaque RGBA. In a window it draws the frame
// again, which also replaces `stats`.
engine::Picture Window::ReadPixels() {
  Impl& s = *impl_;
  s.context->MakeCurrent();
  engine::Picture picture;
  picture.name = "screenshot";
  picture.width = s.context->width();
  picture.height = s.context->height();
  std::vector<uint8_t> rows(static_cast<size_t>(picture.width) * picture.height * 4);
  // A presented window frame is gone from the back buffer: draw it again there.
  if (!s.context->offscreen()) s.DrawFrame(false);
  glBindFramebuffer(GL_FRAMEBUFFER, s.context->framebuffer());
  if (!s.context->offscreen()) glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  picture.rgba.resize(rows.size());
  const size_t stride = static_cast<size_t>(picture.width) * 4;
  // OpenGL returns rows from the bottom up and a picture starts at the top: with a height of 720,
  // row 0 comes from row 719.
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(&picture.rgba[y * stride], &rows[(picture.height - 1 - y) * stride], stride);
  // The frame is opaque whatever the blending left in its alpha.
  for (size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
  return picture;
}

bool Window::SaveScreenshot(const std::filesystem::path& path, std::string& error) {
  engine::Picture picture = ReadPixels();
  std::error_code ec;
  // A failure here is not reported separately; it shows up as the failed write below.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (!stbi_write_png(path.string().c_str(), picture.width, picture.height, 4, picture.rgba.data(),
                      picture.width * 4)) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// RunWindowed
// ---------------------------------------------------------------------------
int RunWindowed(engine::Engine& engine, const WindowOptions& given) {
  WindowOptions options = given;
  const bool screenshot = !options.screenshotPath.empty();
  // Without a limit the run would last until closed and the picture would never be written. Thirty
  // frames at 1/50 s make 0.6 s of game time.
  if (screenshot && options.frames == 0) options.frames = 30;
  // A screenshot shows the same frame on every machine.
  if (screenshot && options.frameTime <= 0) options.frameTime = 1.f / 50.f;
  std::string error;
  std::unique_ptr<Window> window = Window::Open(engine, options, error);
  if (!window) {
    engine.log().Error("window: cannot draw: {}", error);
    return 1;
  }
  using Clock = std::chrono::steady_clock;
  // Only real-time runs are paced; with a fixed step the game's time does not depend on the clock.
  const bool paced = options.frameTime <= 0 && options.maxFps > 0;
  // The lower bound of 1 avoids a division by zero when there is no cap; the period is then
  // unused.
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
      1.0 / std::max(options.maxFps, 1)));
  auto last = Clock::now();
  auto next = last + period;
  for (int frame = 0;;) {
    auto now = Clock::now();
    // A long stall, such as a 2 s load, moves the game on by 0.25 s at most instead of one huge
    // step.
    float real = std::min(std::chrono::duration<float>(now - last).count(), 0.25f);
    last = now;
    bool running = window->Frame(options.frameTime > 0 ? options.frameTime : real);
    // Frames are counted only when there is a limit; with 30, the loop ends after the 30th has
    // been drawn.
    if (!running || (options.frames > 0 && ++frame >= options.frames)) break;
    if (paced) {
      // Sleep to the next frame's start; a frame that ran late starts the
      // schedule again instead of hurrying the frames after it.
      now = Clock::now();
      if (now < next) std::this_thread::sleep_until(next);
      // With a 10 ms period and `next` at 20, a frame done at 14 sleeps until 20 and sets 30; one
      // done at 25 does not sleep and sets 35.
      next = std::max(next, now) + period;
    }
  }
  if (screenshot) {
    if (!window->SaveScreenshot(options.screenshotPath, error)) {
      engine.log().Error("screenshot: {}", error);
      return 1;
    }
    // In a window these are the figures of the redraw made for the screenshot.
    const FrameStats& stats = window->stats();
    engine.log().Info("screenshot: {} ({}x{}, {} draw calls, {:.1f} ms to draw)", options.screenshotPath.string(),
                      window->width(), window->height(), stats.drawCalls, stats.drawMs);
  }
  return 0;
}

}  // namespace platform::render
