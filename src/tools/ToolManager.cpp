#include "tools/ToolManager.h"

#include "platform/engine/Reflect.h"

SANDBOX_COMPONENT(ToolManager) {}
