// LobbySkinRotation: the main menu's turntable. The player turns the preview
// of the selected skin by dragging across it (the axis "Touch X").
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"

class LobbySkinRotation : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::engine::Transform> skin;  // the preview being shown, or none
  platform::core::Vector3 defaultRotation{0, -930.55f, 0};  // Euler degrees a new preview starts at

  // Puts a given preview at defaultRotation and turns it from now on (none stops the turning).
  void SetSkin(platform::engine::Transform* newSkin);

  void Update() override;

  static constexpr float kDegreesPerUnit = -10;  // of "Touch X"
};
