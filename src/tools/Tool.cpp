/*
 * Converts tools to names and back through one registered list, where a name's position is the
 * enum value.
 */
#include "tools/Tool.h"

#include "platform/engine/Reflect.h"

// Must keep the enum's order: "Wire" stands fifth and so converts to value 4.
SANDBOX_ENUM(Tool, "Remove", "Button", "Dynamite", "Trigger", "Wire", "Timer", "PropSpawner", "MonitorController",
             "Monitor", "LogicGate", "Lamp", "PropRemover", "Properties");

namespace tools {

std::optional<Tool> ToolFromName(std::string_view name) {
  auto names = platform::engine::EnumNames<Tool>::names();
  for (size_t i = 0; i < names.size(); ++i)
    if (name == names[i]) return static_cast<Tool>(i);
  return std::nullopt;
}

std::string_view ToolName(Tool tool) {
  auto names = platform::engine::EnumNames<Tool>::names();
  auto index = static_cast<size_t>(tool);
  return index < names.size() ? names[index] : std::string_view();
}

}  // namespace tools
