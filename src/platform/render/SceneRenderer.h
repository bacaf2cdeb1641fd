// The forward renderer of the scene facilities' state (private to
// platform/render): shadows of the sun, then every enabled camera by depth
// with its clear flags, viewport and culling mask — sky, opaque meshes batched
// into instanced draws, transparent meshes, lines and particles back to
// front — then the camera's bloom and outline effects.
#pragma once

#include <memory>
#include <string>

#include "platform/render/GlUtil.h"

namespace platform::engine {
class Engine;
}

namespace platform::render {

class TextureCache;
struct FrameStats;

struct TargetInfo {
  GLuint fbo = 0;
  int width = 0, height = 0;
};

class SceneRenderer {
 public:
  SceneRenderer(engine::Engine& engine, const GlCaps& caps, TextureCache& textures);
  ~SceneRenderer();
  // Compiles the shaders; false with the compiler's log.
  bool Init(std::string& error);
  // Clears the target and draws the cameras into it.
  void Render(const TargetInfo& target, DrawCounter& counter, FrameStats& stats);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::render
