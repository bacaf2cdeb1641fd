// A scene made only of placeholder content that shows everything the renderer
// draws: a ground, props of every primitive in a grid, skinned player bodies,
// a sun with soft shadows, the procedural sky, a point light, a scrolling
// beam, particles, an outlined prop and the interface (texts with colour
// markup, icons, a clipped scroll list, a faded canvas group, on-screen
// controls). The demo program, the render benchmark and the render tests
// build it; a game scene needs none of it.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/Math.h"
#include "platform/scene/Mesh.h"

namespace platform::engine {
class Engine;
class GameObject;
class Transform;
}  // namespace platform::engine
namespace platform::scene {
class Camera;
class Light;
class LineRenderer;
class Material;
}  // namespace platform::scene
namespace platform::ui {
class Text;
}

namespace platform::render {

// A placeholder player body: a 2 m capsule with three bones (hips, chest,
// head) whose weights blend by height; bind poses for bones standing at
// heights -0.5, 0.2 and 0.7 m above the body's centre.
scene::Mesh MakePlaceholderBodyMesh();

struct ShowcaseOptions {
  int props = 24;
  int bodies = 2;
  bool interface = true;
  bool effects = true;          // beam, particles, point light, outline, bloom
  bool texturedGround = true;   // false: a flat colour (tests read its colour)
  bool stars = false;
  bool clouds = true;
  uint32_t seed = 7;
};

struct Showcase {
  scene::Camera* camera = nullptr;
  scene::Light* sun = nullptr;
  std::shared_ptr<scene::Material> sky;
  std::shared_ptr<scene::Material> ground;
  scene::LineRenderer* beam = nullptr;
  // The interface's title: a known text in a known colour.
  ui::Text* title = nullptr;
  core::Color titleColor;
  std::vector<engine::Transform*> chests;  // of the bodies, turned by Animate

  // Sways the bodies and scrolls the beam's texture (`time` in seconds).
  void Animate(float time);
};

Showcase BuildShowcase(engine::Engine& engine, const ShowcaseOptions& options);

}  // namespace platform::render
