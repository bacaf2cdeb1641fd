// Draws the engine's widget tree over the cameras (private to
// platform/render): flat and picture rectangles (simple, filled, aspect-kept),
// texts from the DejaVu glyph atlas with their colour markup, canvas group
// opacity, and scroll views clipped by scissor rectangles. Neighbouring
// widgets that share a picture and a clip go in one draw.
#pragma once

#include <memory>
#include <string>

#include "platform/render/GlUtil.h"
#include "platform/render/SceneRenderer.h"

namespace platform::engine {
class Engine;
}

namespace platform::render {

class TextureCache;

class UiRenderer {
 public:
  UiRenderer(engine::Engine& engine, const GlCaps& caps, TextureCache& textures);
  ~UiRenderer();
  bool Init(std::string& error);
  // Lays the canvases out for the target's size and draws them over it.
  void Render(const TargetInfo& target, DrawCounter& counter);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes interface layout measure texts with the DejaVu metrics the renderer
// draws with (the engine's UI system otherwise approximates).
void InstallTextMeasurer(engine::Engine& engine);
// Places world-anchored canvases where the main camera sees them.
void InstallWorldToScreen(engine::Engine& engine);

}  // namespace platform::render
