// UIController: the root of the in-game interface (the "GameCanvas" template).
//
// For now it holds the interface state that the session and the cameras set,
// the jetpack's fuel bar, and opens and closes the spawn menu ("SpawnMenu";
// Escape closes it); the panels, bars, buttons and the rest of the
// interface's own work.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/ui/Slider.h"
#include "foundation/Singletons.h"
#include "foundation/Value.h"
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
  // Whether the spawn menu is open (the player's look is frozen meanwhile).
  bool SpawnMenuIsOpen = false;
  // The spawn menu's window, shown while the menu is open.
  platform::engine::Ref<platform::engine::GameObject> spawnMenu;
  // The jetpack's fuel bar, shown while the jetpack is equipped.
  platform::engine::Ref<platform::engine::GameObject> jetpackPanel;
  platform::engine::Ref<platform::ui::Slider> jetpackFuel;

  // Shows or hides the spawn menu; an open menu frees the mouse cursor.
  void SetSpawnMenuOpen(bool open);
  // Shows or hides the fuel bar.
  void JetpackUI(bool enabled);
  // The fuel left, 0..1 (clamped).
  void UpdateJetpackFuelUI(float value);

  bool SetInterfaceState(std::string_view name) override;
  void Awake() override;
  void Update() override;
};
