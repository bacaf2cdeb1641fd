#include "ui/UIController.h"

#include <array>

#include "platform/core/Math.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/Reflect.h"

SANDBOX_ENUM(UiState, "Player", "Car", "FreeLook", "Ragdoll");

SANDBOX_COMPONENT(UIController) {
  t.Field("jetpackPanel", &UIController::jetpackPanel);
  t.Field("jetpackFuel", &UIController::jetpackFuel);
  t.Field("spawnMenu", &UIController::spawnMenu);
}

void UIController::Awake() {
  Singleton::Awake();
  world::Provide<world::InterfaceState>(*this, *this);
}

// The menu's toggle is a button press; Escape only closes it.
void UIController::Update() {
  if (!spawnMenu) return;
  auto& input = engine().input();
  bool toggle = input.GetButtonDown("SpawnMenu") ||
                (SpawnMenuIsOpen && input.GetKeyDown(platform::engine::KeyCode::Escape));
  if (toggle) SetSpawnMenuOpen(!SpawnMenuIsOpen);
}

// The player's look stops while the menu is open, so the cursor it locked
// comes free for the menu's buttons; the look locks it again when it resumes
// (after the menu closes, at the next click).
void UIController::SetSpawnMenuOpen(bool open) {
  if (!spawnMenu) return;
  spawnMenu->SetActive(open);
  SpawnMenuIsOpen = open;
  if (open) engine().input().SetCursorLocked(false);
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
