// InterpolatedView: the player's body moves in physics steps (50 a second)
// while a window shows 60 frames a second or more, so a camera riding on the
// body would stand still in some frames and jump in others: walking would
// judder. After each frame's steps this shifts the listed children (the
// cameras, the body's mesh) by the gap between where the body is drawn (its
// Rigidbody's render position) and where it stands, so what is seen moves
// every frame. Another component that places one of them (a view switch)
// just sets its local position: the shift is applied from that place on.
// The player's body is extrapolated (drawn ahead by its velocity over the
// part of a step not yet simulated), so between frames the hit boxes under
// the mesh lead the capsule by at most one step's travel, and in stepped
// runs (tests, headless) by nothing.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"

class InterpolatedView : public platform::engine::Component {
 public:
  std::vector<platform::engine::Ref<platform::engine::Transform>> targets;

  void LateUpdate() override;

 private:
  struct Placed {
    platform::core::Vector3 base;     // the local position without the shift
    platform::core::Vector3 written;  // what this component set last
    bool known = false;
  };
  std::vector<Placed> placed_;
};
