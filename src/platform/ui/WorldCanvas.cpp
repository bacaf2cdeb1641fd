/*
 * Registers WorldCanvas as a component type that exposes no fields.
 */
#include "platform/ui/WorldCanvas.h"

#include "platform/engine/Reflect.h"

namespace platform::ui {

SANDBOX_COMPONENT(WorldCanvas) {}

}  // namespace platform::ui
