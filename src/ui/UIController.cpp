#include "ui/UIController.h"

#include <array>

#include "platform/core/Math.h"
#include "platform/engine/Reflect.h"

SANDBOX_ENUM(UiState, "Player", "Car", "FreeLook", "Ragdoll");

SANDBOX_COMPONENT(UIController) {
  t.Field("jetpackPanel", &UIController::jetpackPanel);
  t.Field("jetpackFuel", &UIController::jetpackFuel);
}

void UIController::Awake() {
  Singleton::Awake();
  world::Provide<world::InterfaceState>(*this, *this);
}

bool UIController::SetInterfaceState(std::string_view name) {
  ::UiState state;
  if (!UiStateFromName(name, state)) return false;
  UiState.Set(state);
  return true;
}

bool UiStateFromName(std::string_view name, UiState& out) {
  auto names = platform::engine::EnumNames<UiState>::names();
  for (size_t i = 0; i < names.size(); ++i)
    if (name == names[i]) {
      out = static_cast<UiState>(i);
      return true;
    }
  return false;
}

void UIController::JetpackUI(bool enabled) {
  if (jetpackPanel) jetpackPanel->SetActive(enabled);
}

void UIController::UpdateJetpackFuelUI(float value) {
  if (jetpackFuel) jetpackFuel->SetValue(platform::core::Mathf::Clamp01(value));
}
