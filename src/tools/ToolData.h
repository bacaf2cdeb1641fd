// The tool settings the player typed in the spawn menu, for the tool gun that
// sits below the menu: the menu registers itself as the engine's provider
// (world::Provide<tools::ToolData>), the tool gun asks world::Provider.
#pragma once

#include <string>

#include "platform/core/Variant.h"

namespace tools {

class ToolData {
 public:
  virtual ~ToolData() = default;
  // The instantiation data of a device placed with tool `name`: one dictionary
  // of the tool's settings (name -> value); an empty list for an unknown tool.
  virtual platform::core::VariantList GetToolData(const std::string& name) = 0;
  // Selects the tool as its menu entry does (current tool, tool gun in hand, its settings shown).
  virtual void ActiveToolCategory(const std::string& name) = 0;
};

}  // namespace tools
