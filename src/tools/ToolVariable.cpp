/*
 * Registers the setting's fields and maps a written type name to a value type through a lookup in
 * the game's type registry, then in a small fixed table.
 */
#include "tools/ToolVariable.h"

#include <array>
#include <utility>

#include "platform/engine/Reflect.h"
#include "platform/engine/TypeRegistry.h"

SANDBOX_RECORD(ToolVariable) {
  t.Field("name", &ToolVariable::name);
  t.Field("type", &ToolVariable::type);
  t.Field("useValueBorders", &ToolVariable::useValueBorders);
  t.Field("defaultValue", &ToolVariable::defaultValue);
  t.Field("minValue", &ToolVariable::minValue);
  t.Field("maxValue", &ToolVariable::maxValue);
  t.Field("isDropdown", &ToolVariable::isDropdown);
  t.Field("dropdownArray", &ToolVariable::dropdownArray);
}

namespace tools {

namespace {
struct SystemType {
  ValueType::Kind kind;
  std::string_view fullName;
  std::string_view shortName;
};
// Each full name must start with kSystemPrefix, because the lookup cuts that many characters off
// to get the bare form.
constexpr std::array<SystemType, 4> kSystemTypes = {{
    {ValueType::Kind::Boolean, "System.Boolean", "bool"},
    {ValueType::Kind::Float, "System.Single", "float"},
    {ValueType::Kind::String, "System.String", "string"},
    {ValueType::Kind::StringArray, "System.String[]", "string[]"},
}};
constexpr std::string_view kSystemPrefix = "System.";
}  // namespace

ValueType ResolveValueType(std::string_view typeName) {
  if (typeName.empty()) return {};
  // The registry wins: a game type registered as "String" would hide the system type of that
  // spelling.
  if (platform::engine::TypeRegistry::Global().Find(typeName))
    return {ValueType::Kind::GameType, std::string(typeName)};
  for (const SystemType& system : kSystemTypes) {
    std::string_view bare = system.fullName.substr(kSystemPrefix.size());
    // Matching is case-sensitive. "System.Single", "Single" and "float" all give Float with the
    // name "System.Single", while "Float" gives None.
    if (typeName == system.fullName || typeName == bare || typeName == system.shortName)
      return {system.kind, std::string(system.fullName)};
  }
  return {};
}

}  // namespace tools
