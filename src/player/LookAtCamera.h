// LookAtCamera: turns its object to face the main camera each frame (name
// tags and chat bubbles over heads).
#pragma once

#include "platform/engine/Component.h"

class LookAtCamera : public platform::engine::Component {
 public:
  void LateUpdate() override;
};
