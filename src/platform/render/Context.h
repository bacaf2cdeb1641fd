// Where the renderer draws: an SDL window with an OpenGL context, or, without
// a display, a framebuffer object in an EGL context on Mesa's surfaceless
// platform (no X server needed). Private to platform/render.
#pragma once

#include <memory>
#include <string>

#include "platform/render/Window.h"

struct SDL_Window;

namespace platform::render {

class GraphicsContext {
 public:
  virtual ~GraphicsContext() = default;
  // Makes this context current on the calling thread (several engines may
  // each have one in the same process).
  virtual void MakeCurrent() = 0;
  // The framebuffer the frame is drawn into (0: the window's).
  virtual unsigned framebuffer() const = 0;
  // Drawable size in pixels.
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual void Present() {}
  // Offscreen only: a new framebuffer size.
  virtual void Resize(int width, int height) {}
  virtual SDL_Window* window() const { return nullptr; }
  bool offscreen() const { return window() == nullptr; }
  // "OpenGL 4.5 (Core Profile) Mesa ... on llvmpipe ..." for the log.
  std::string description;
};

// An EGL context (OpenGL 3.3 core, or OpenGL ES 3.0 when asked) drawing into a
// framebuffer object of the given size.
std::unique_ptr<GraphicsContext> CreateOffscreenContext(int width, int height, GraphicsApi api, std::string& error);
// A resizable, high-DPI aware SDL window with an OpenGL 3.3 core (or ES 3.0) context.
std::unique_ptr<GraphicsContext> CreateWindowContext(const WindowOptions& options, std::string& error);

}  // namespace platform::render
