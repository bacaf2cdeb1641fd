#include "foundation/GlobalSettings.h"

#include "engine/Reflect.h"

SANDBOX_COMPONENT(GlobalSettings) {}
