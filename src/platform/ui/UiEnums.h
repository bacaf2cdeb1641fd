// Enum names shared by the registrations of several widget files (private to
// the UI facility's sources).
#pragma once

#include "platform/engine/Reflect.h"
#include "platform/ui/Text.h"

SANDBOX_ENUM(platform::ui::TextAnchor, "UpperLeft", "UpperCenter", "UpperRight", "MiddleLeft",
             "MiddleCenter", "MiddleRight", "LowerLeft", "LowerCenter", "LowerRight");
