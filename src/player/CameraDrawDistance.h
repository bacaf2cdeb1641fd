// CameraDrawDistance: shows `gm` only while the main camera is within
// `distance` of this object (a name tag seen from afar is noise).
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"

class CameraDrawDistance : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::engine::GameObject> gm;
  float distance = 20;  // m

  void Update() override;
};
