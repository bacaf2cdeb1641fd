// UIController: the root of the in-game interface (the "GameCanvas" template).
//
// For now it holds the interface state that the session and the cameras set
// and opens and closes the spawn menu ("SpawnMenu", Escape closes it); the
// panels, bars, buttons and the rest of the interface come with the
// interface's own work.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/Singletons.h"
#include "foundation/Value.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "world/Providers.h"

// The in-game interface state; its values are the names of the interface's panels.
enum class UiState : int32_t { Player, Car, FreeLook, Ragdoll };

// The UiState named `name` ("Player", "Car", "FreeLook", "Ragdoll"); false for any other text.
bool UiStateFromName(std::string_view name, UiState& out);

// It is the engine's world::InterfaceState, so that features below the
// interface (cameras, seats, vehicles) set the state by name.
class UIController : public ComponentSingleton<UIController>, public world::InterfaceState {
 public:
  Value<::UiState> UiState;
  // The spawn menu's window, shown while the menu is open.
  platform::engine::Ref<platform::engine::GameObject> spawnMenu;

  bool SpawnMenuIsOpen() const { return spawnMenu && spawnMenu->activeSelf(); }
  void SetSpawnMenuOpen(bool open);

  bool SetInterfaceState(std::string_view name) override;
  void Awake() override;
  void Update() override;
};
