// Cameras other than the player's own (vehicles, chairs, free look), switched
// on by the session manager with a target to follow.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Transform.h"

struct CameraConfig {
  platform::core::Vector3 offset;  // m, added to the target's position
};

class CameraBehaviour : public platform::engine::Component {
 public:
  // `config` may be null (no offset).
  virtual void SetTarget(platform::engine::Transform* target, const CameraConfig* config) = 0;
};
