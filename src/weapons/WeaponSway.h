// The first-person weapons' motion: Gunsway lags them behind the look input,
// WalkSway bobs them while the player walks (and breathes them, slower and
// smaller, while standing still). Both move the local position of the object
// they sit on, around the position it had when created.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "player/PlayerBehaviour.h"

class Gunsway : public platform::engine::Component {
 public:
  float amount = 0.02f;
  float maxAmount = 0.03f;
  float smooth = 3;
  platform::core::Vector3 def;     // local position at creation
  platform::core::Vector3 factor;  // offset from def; z stays 0

  void Awake() override;
  void Update() override;
};

class WalkSway : public PlayerBehaviour {
 public:
  float walkBobbingSpeed = 0.21f;  // radians per physics step
  float idleBobbingSpeed = 0.1f;
  float bobbingAmount = 0.1f;
  float smooth = 1;
  platform::core::Vector3 midpoint;  // local position at creation
  float timer = 0;                   // radians
  float bobbingSpeed = 0;
  float BobbingAmount = 0;           // the amplitude in use

  void Awake() override;
  void FixedUpdate() override;

  // One physics step with what the player's controller reports.
  void Step(bool grounded, bool moving, float stepTime);
};
