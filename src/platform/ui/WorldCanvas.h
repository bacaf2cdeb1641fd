// WorldCanvas: widgets drawn in the world instead of over the screen (a
// monitor's screen, a name over a head). The widgets below it (images and
// texts with rectangle transforms, no Canvas above them) are laid out in
// canvas units in the plane of their own transforms, so the world canvas's
// object scale says how large a unit is (0.0025: 400 units are one metre).
// The renderer projects them through the main camera and draws them under
// the screen's canvases; they are not hit by pointers and not hidden by what
// stands in front of them.
#pragma once

#include "platform/engine/Component.h"

namespace platform::ui {

class WorldCanvas final : public engine::Component {};

}  // namespace platform::ui
