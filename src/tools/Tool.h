// Tool: what the tool gun does when fired. Tools are chosen by name (the spawn
// menu's "Tools" entries and the quick-remove button), so the names below are
// the names of those entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class Tool : int32_t {
  Remove,
  Button,
  Dynamite,
  Trigger,
  Wire,
  Timer,
  PropSpawner,
  MonitorController,
  Monitor,
  LogicGate,
  Lamp,
  PropRemover,
  Properties
};

namespace tools {
// The tool named exactly `name` ("LogicGate"); none for any other text.
std::optional<Tool> ToolFromName(std::string_view name);
std::string_view ToolName(Tool tool);
}  // namespace tools
