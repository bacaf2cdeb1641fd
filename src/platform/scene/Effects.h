// The outline and bloom effects.
//
// Outline marks one renderer (on its object) to be outlined; OutlineEffect on
// a camera draws the outlines of every enabled Outline (and of those added to
// it explicitly) while the effect is enabled; OutlineAnimation pulses the
// effect's line colour; Bloom on a camera adds the glow of bright pixels. Each
// is switched by enabling or disabling the component.
#pragma once

#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/scene/SceneTypes.h"

namespace platform::scene {

class Renderer;

class Outline : public engine::Component {
 public:
  void OnEnable() override;
  void OnDisable() override;
  // The renderer on this object, or null.
  Renderer* renderer() const;

  int color = 0;          // which of the effect's line colours (0..2)
  bool eraseRenderer = false;  // draw only the outline, not the object
};

class OutlineEffect : public engine::Component {
 public:
  // Outlines drawn by this effect: every enabled Outline of the scene plus the
  // ones added here that are still alive and enabled.
  std::vector<Outline*> outlines() const;
  void AddOutline(Outline* outline);
  void RemoveOutline(Outline* outline);

  Color lineColor0 = Color::red();
  Color lineColor1 = Color::green();
  Color lineColor2 = Color::blue();
  float lineThickness = 1.25f;  // pixels
  float lineIntensity = 0.5f;
  float fillAmount = 0.2f;      // 0..1, tint inside the outline

 private:
  std::vector<engine::Ref<Outline>> added_;
};

// Pulses the alpha of the outline colours of the OutlineEffect on its object.
class OutlineAnimation : public engine::Component {
 public:
  void Update() override;
  float speed = 1;        // pulses per second
  float minAlpha = 0.2f;
  float maxAlpha = 1;
  float phase = 0;        // current pulse position, 0..1
};

class Bloom : public engine::Component {
 public:
  float intensity = 1;
  float threshold = 1;     // brightness above which pixels glow
  float softKnee = 0.5f;
  float radius = 4;        // pixels at 1080p
};

}  // namespace platform::scene
