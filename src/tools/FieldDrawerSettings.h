// FieldDrawerSettings: the editor templates of tool settings, in order; the
// spawn menu asks it for the editor of each setting's value type.
#pragma once

#include <vector>

#include "platform/engine/DataAsset.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "tools/ToolVariable.h"

namespace platform::engine {
class Engine;
}

class FieldDrawerSettings : public platform::engine::DataAsset {
 public:
  ~FieldDrawerSettings() override;
  std::vector<platform::engine::AssetRef<platform::engine::GameObject>> drawers;

  // The first template whose InspectorField supports `type`; null when none does.
  platform::engine::GameObject* GetDrawerForType(platform::engine::Engine& engine, const tools::ValueType& type) const;
};
