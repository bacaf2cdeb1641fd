// The session's additional cameras (free look, car), asked by the player's
// views below the session. The session manager provides it
// (world::Provide<player::AdditionalCameras>) when it wakes.
#pragma once

#include <string_view>

#include "platform/engine/Transform.h"
#include "player/CameraBehaviour.h"

namespace player {

class AdditionalCameras {
 public:
  virtual ~AdditionalCameras() = default;
  // Switches the camera named `cameraName` on (following `target`, with the
  // interface state `uiState`) or off (back to the player's interface).
  virtual void ActivateAdditionalCamera(std::string_view cameraName, bool activate,
                                        platform::engine::Transform* target, const CameraConfig* cameraConfig,
                                        std::string_view uiState) = 0;
};

}  // namespace player
