// An engine on the scene test data, with helpers to build small hierarchies.
#pragma once

#include "engine/EngineFixture.h"
#include "platform/engine/GameObject.h"

class SceneTest : public EngineTest {
 protected:
  platform::engine::GameObject& Child(platform::engine::GameObject& parent, const std::string& name) {
    auto& go = engine().CreateGameObject(name);
    go.transform().SetParent(&parent.transform(), false);
    return go;
  }
  bool Logged(std::string_view fragment, platform::core::LogLevel level = platform::core::LogLevel::Off) const {
    return log_->Contains(fragment, level);
  }
};
