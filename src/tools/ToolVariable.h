// ToolVariable: one setting of a tool, as the spawn catalogue stores it. The
// spawn menu shows it as an editor (InspectorField) and hands its value, under
// `name`, to the devices the tool places.
//
// `type` names the value's type. It is resolved first among the game's own
// registered types (components, data assets, records: none of them has an
// editor, so such a setting shows nothing) and then among the system types:
// "System.Boolean", "System.Single", "System.String" and "System.String[]", also
// written without "System." or in the short forms "bool", "float", "string" and
// "string[]".
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ToolVariable {
  std::string name;
  std::string type;
  bool useValueBorders = false;
  std::string defaultValue;
  std::string minValue;
  std::string maxValue;
  bool isDropdown = false;
  std::vector<std::string> dropdownArray;
};

namespace tools {

// A resolved value type of a tool setting.
struct ValueType {
  enum class Kind { None, GameType, Boolean, Float, String, StringArray };
  Kind kind = Kind::None;
  std::string name;  // the resolved type's full name ("System.Single", or the game type's)
  bool operator==(const ValueType&) const = default;
};

// The type `typeName` stands for; Kind::None when it names no type.
ValueType ResolveValueType(std::string_view typeName);

}  // namespace tools
