// Sessions with wire devices: the device templates spawned through the game
// session (with their settings as instantiation data) and wired through
// ConnectToWireComponent, the way the tool gun does.
#pragma once

#include <string>

#include "session/SessionFixture.h"
#include "wires/WireComponent.h"

namespace wirestest {

using platform::core::Variant;
using platform::core::VariantDict;
using platform::core::VariantList;
using platform::core::Vector3;

class WireTest : public sessiontest::SessionTest {
 protected:
  // Spawns the device template `name` on `c` and waits for every copy.
  int32_t Device(Client& c, const std::string& name, Vector3 position, VariantDict settings = {}) {
    std::optional<VariantList> data;
    if (!settings.empty()) data = VariantList{Variant(std::move(settings))};
    return SpawnEverywhere(c, name, position, false, std::move(data));
  }
  // The copy on `c` of the wire component `id`, as a T (null when it is none).
  template <class T = WireComponent>
  static T* Get(Client& c, int32_t id) {
    NetworkObjectManager* registry = c.registry();
    return registry ? dynamic_cast<T*>(registry->GetWireComponent(id)) : nullptr;
  }
  // Wires `from` to `to` on `c` (asking the owner when `c` is not it).
  static void Wire(Client& c, int32_t from, int32_t to) { Get(c, from)->ConnectToWireComponent(to, true); }
  // Warnings logged so far that contain `text`.
  int Warnings(const std::string& text) const {
    int n = 0;
    for (const auto& line : log_->Lines())
      if (line.level == platform::core::LogLevel::Warning && line.text.find(text) != std::string::npos) ++n;
    return n;
  }
};

}  // namespace wirestest
