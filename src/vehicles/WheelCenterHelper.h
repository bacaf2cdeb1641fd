// WheelCenterHelper: an authoring tool for wheel models whose origin is off
// their visual centre. FindCenter() puts a new parent, "<name> fix", at the
// centre of this object's renderer bounds (under this object's old parent)
// and moves this object under it, so that turning the new parent spins the
// wheel about its middle. Nothing calls it in play.
#pragma once

#include "platform/engine/Component.h"

class WheelCenterHelper : public platform::engine::Component {
 public:
  // The new parent, or null when this object has no renderer.
  platform::engine::GameObject* FindCenter();
};
