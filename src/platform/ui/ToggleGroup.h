// ToggleGroup: the toggles that name it as their group exclude each other.
#pragma once

#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"

namespace platform::ui {

class Toggle;

class ToggleGroup : public engine::Component {
 public:
  bool allowSwitchOff = false;  // false: one toggle always stays on

  bool AnyTogglesOn() const;
  std::vector<Toggle*> ActiveToggles() const;
  void SetAllTogglesOff();
  const std::vector<engine::Ref<Toggle>>& toggles() const { return toggles_; }

  void Start() override;

 private:
  friend class Toggle;
  void Register(Toggle& toggle);
  void Unregister(Toggle& toggle);
  void NotifyToggleOn(Toggle& toggle);
  std::vector<engine::Ref<Toggle>> toggles_;
};

}  // namespace platform::ui
