/*
 * Creates the OpenGL context the renderer draws with, either offscreen through EGL or in an SDL
 * window. Both factories construct an object and call its Open, which stops at the first failing
 * step with a message in error; the destructor then undoes whatever steps had succeeded. The
 * offscreen context has no surface, so it draws into a framebuffer object of its own, while the
 * window draws into framebuffer 0. After a successful Open the new context is current on the
 * calling thread.
 */
#include "platform/render/Context.h"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>

namespace platform::render {

namespace {

// Needs a current context, so each Open calls it only after making its own current. A null string
// from the driver shows as "?".
std::string DescribeCurrent() {
  auto text = [](GLenum what) {
    const GLubyte* s = glGetString(what);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
  };
  return "OpenGL " + text(GL_VERSION) + " on " + text(GL_RENDERER);
}

// ---------------------------------------------------------------------------
// EGL, surfaceless: the frame lives in a framebuffer object.
// ---------------------------------------------------------------------------
class OffscreenContext : public GraphicsContext {
 public:
  // GL names are deleted in whichever context is current, so this one is made current before its
  // target is released. It is then unbound, because EGL puts off destroying a context that is
  // still current. The thread is left with no current context, so another engine on it must call
  // MakeCurrent before drawing.
  ~OffscreenContext() override {
    if (context_ == EGL_NO_CONTEXT) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
    ReleaseTarget();
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    // The display stays initialised: other engines in this process may still
    // draw on it, and eglTerminate would end their contexts too.
  }

  bool Open(int width, int height, GraphicsApi api, std::string& error) {
    display_ = OpenDisplay(error);
    if (display_ == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display_, &major, &minor)) {
      error = "EGL: cannot initialise the display";
      return false;
    }
    const bool gles = api == GraphicsApi::OpenGLES30;
    // Selects the API that eglCreateContext below creates a context for, so it has to come first.
    if (!eglBindAPI(gles ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) {
      error = "EGL: the OpenGL API is not available";
      return false;
    }
    EGLConfig config = nullptr;
    EGLint count = 0;
    // A surface type of 0 asks for no surface support. Left out, it would default to window
    // support and could rule out every config on a surfaceless display.
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE,
                                    gles ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT, EGL_NONE};
    eglChooseConfig(display_, configAttribs, &config, 1, &count);
    const EGLint desktopAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    const EGLint esAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    // With no matching config, a context without one is requested; a driver that does not support
    // that fails here and is reported below.
    context_ = eglCreateContext(display_, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                gles ? esAttribs : desktopAttribs);
    if (context_ == EGL_NO_CONTEXT) {
      error = gles ? "EGL: no OpenGL ES 3.0 context" : "EGL: no OpenGL 3.3 core context";
      return false;
    }
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
      error = "EGL: cannot make a surfaceless context current";
      return false;
    }
    description = DescribeCurrent() + " (EGL, offscreen)";
    // Makes GL calls, so it has to follow eglMakeCurrent.
    Resize(width, height);
    return true;
  }

  void MakeCurrent() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_); }
  unsigned framebuffer() const override { return fbo_; }
  int width() const override { return width_; }
  int height() const override { return height_; }

  // Expects this context to be current and leaves the new framebuffer bound. Sizes below 1 become
  // 1, and an unchanged size keeps the target and its contents. Any other size builds a new
  // target, so the picture is lost and the value of framebuffer() has to be read again.
  void Resize(int width, int height) override {
    width = width > 0 ? width : 1;
    height = height > 0 ? height : 1;
    if (fbo_ && width == width_ && height == height_) return;
    ReleaseTarget();
    width_ = width;
    height_ = height;
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenRenderbuffers(1, &color_);
    glBindRenderbuffer(GL_RENDERBUFFER, color_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    // One packed buffer serves both depth and stencil, hence the combined attachment point below.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
  }

 private:
  static EGLDisplay OpenDisplay(std::string& error) {
    // Asking without a display returns the client extensions, or null where EGL cannot answer
    // that; null leads to the default display.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (clientExtensions && std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless")) {
      auto getPlatformDisplay =
          reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
      if (getPlatformDisplay) {
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY) return display;
      }
    }
    // Some other EGL driver: its default display with a surfaceless context.
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY) error = "EGL: no surfaceless platform and no default display";
    return display;
  }

  // Zeroing the names makes a second call harmless. When Open failed before Resize they are still
  // 0, and no GL call is made.
  void ReleaseTarget() {
    if (color_) glDeleteRenderbuffers(1, &color_);
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    fbo_ = color_ = depth_ = 0;
  }

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  GLuint fbo_ = 0, color_ = 0, depth_ = 0;
  int width_ = 0, height_ = 0;
};

// ---------------------------------------------------------------------------
// SDL window
// ---------------------------------------------------------------------------
class WindowContext : public GraphicsContext {
 public:
  // Runs in the reverse order of Open: the context goes before its window, and the window before
  // the video subsystem. Each test skips a step that Open never reached.
  ~WindowContext() override {
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool Open(const WindowOptions& options, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      error = std::string("SDL: ") + SDL_GetError();
      return false;
    }
    // Set only after success, because SDL counts subsystem starts and the destructor must give
    // back exactly one.
    initialised_ = true;
    const bool gles = options.api == GraphicsApi::OpenGLES30;
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both. The request is ES 3.0 or desktop 3.3 core.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gles ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // This mode takes the desktop's resolution, so the width and height in the options do not
    // decide the drawing size.
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                               options.height, flags);
    if (!window_) {
      error = std::string("SDL window: ") + SDL_GetError();
      return false;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
      error = std::string("SDL OpenGL context: ") + SDL_GetError();
      return false;
    }
    SDL_GL_MakeCurrent(window_, context_);
    // Screenshot runs draw as fast as they can; a player gets vertical sync.
    SDL_GL_SetSwapInterval(options.vsync && options.frames == 0 ? 1 : 0);
    description = DescribeCurrent() + " (window)";
    return true;
  }

  void MakeCurrent() override { SDL_GL_MakeCurrent(window_, context_); }
  unsigned framebuffer() const override { return 0; }
  // Asks for the size in pixels on each call, so it follows resizing and high-DPI scaling: a
  // window 800 units wide at scale 2 gives 1600.
  int width() const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
  }
  int height() const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
  }
  void Present() override { SDL_GL_SwapWindow(window_); }
  SDL_Window* window() const override { return window_; }

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  bool initialised_ = false;
};

}  // namespace

// On failure the half-opened object is destroyed on return, and the caller gets null with the
// reason in error.
std::unique_ptr<GraphicsContext> CreateOffscreenContext(int width, int height, GraphicsApi api, std::string& error) {
  auto context = std::make_unique<OffscreenContext>();
  if (!context->Open(width, height, api, error)) return nullptr;
  return context;
}

std::unique_ptr<GraphicsContext> CreateWindowContext(const WindowOptions& options, std::string& error) {
  auto context = std::make_unique<WindowContext>();
  if (!context->Open(options, error)) return nullptr;
  return context;
}

}  // namespace platform::render
