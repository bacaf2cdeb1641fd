#include "ui/UIController.h"

#include <array>

#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/Reflect.h"

SANDBOX_ENUM(UiState, "Player", "Car", "FreeLook", "Ragdoll");

SANDBOX_COMPONENT(UIController) { t.Field("spawnMenu", &UIController::spawnMenu); }

void UIController::Awake() {
  Singleton::Awake();
  world::Provide<world::InterfaceState>(*this, *this);
}

// The menu's toggle is a button press; Escape only closes it.
void UIController::Update() {
  if (!spawnMenu) return;
  auto& input = engine().input();
  bool toggle = input.GetButtonDown("SpawnMenu") ||
                (SpawnMenuIsOpen() && input.GetKeyDown(platform::engine::KeyCode::Escape));
  if (toggle) SetSpawnMenuOpen(!SpawnMenuIsOpen());
}

void UIController::SetSpawnMenuOpen(bool open) {
  if (spawnMenu) spawnMenu->SetActive(open);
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
