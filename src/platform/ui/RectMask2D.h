// RectMask2D: clips everything below to its rectangle, for drawing and for
// pointer hits (the viewport of a scroll view).
#pragma once

#include "platform/engine/Component.h"

namespace platform::ui {

class RectMask2D final : public engine::Component {};

}  // namespace platform::ui
