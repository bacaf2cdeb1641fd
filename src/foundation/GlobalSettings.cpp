/*
 * Defines the registration of the settings component, which lists no fields.
 */
#include "foundation/GlobalSettings.h"

#include "platform/engine/Reflect.h"

SANDBOX_COMPONENT(GlobalSettings) {}
