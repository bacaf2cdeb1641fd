// ToolManager: the scene's holder of the tool gun's current tool, on the same
// object as the session manager. The spawn menu's tool entries and the
// quick-remove button set CurrentTool; the tool gun reads it when fired.
//
// For now it holds the current tool only; placing devices, wiring and the
// wiring overlay come with the tool gun.
#pragma once

#include "foundation/Singletons.h"
#include "foundation/Value.h"
#include "tools/Tool.h"

class ToolManager : public ComponentSingleton<ToolManager> {
 public:
  // Starts at Remove and keeps its value across weapon switches and respawns.
  Value<::Tool> CurrentTool;
};
