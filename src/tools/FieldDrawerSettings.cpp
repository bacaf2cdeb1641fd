/*
 * Finds the editor template for a value type by loading the listed templates in turn and asking
 * each one's InspectorField.
 */
#include "tools/FieldDrawerSettings.h"

#include "platform/engine/Engine.h"
#include "tools/SettingEditors.h"

SANDBOX_DATA_ASSET(FieldDrawerSettings) { t.Field("drawers", &FieldDrawerSettings::drawers); }

FieldDrawerSettings::~FieldDrawerSettings() = default;

platform::engine::GameObject* FieldDrawerSettings::GetDrawerForType(platform::engine::Engine& engine,
                                                                    const tools::ValueType& type) const {
  for (const auto& drawer : drawers) {
    platform::engine::GameObject* prototype = engine.resources().LoadTemplate(drawer.name);
    // A template that does not load or has no InspectorField is passed over, not treated as an
    // error.
    const InspectorField* field = prototype ? prototype->GetComponent<InspectorField>() : nullptr;
    if (field && field->SupportsType(type)) return prototype;
  }
  return nullptr;
}
