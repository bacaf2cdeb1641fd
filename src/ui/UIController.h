// UIController: the root of the in-game interface (the "GameCanvas" template).
//
// For now it holds the interface state that the session and the cameras set,
// the spawn menu's open flag and the jetpack's fuel bar; the panels, bars, buttons and the rest of the interface come with the
// interface's own work.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/ui/Slider.h"
#include "foundation/Singletons.h"
#include "foundation/Value.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Transform.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "world/Providers.h"

// The in-game interface state; its values are the names of the interface's panels.
enum class UiState : int32_t { Player, Car, FreeLook, Ragdoll };

// The UiState named `name` ("Player", "Car", "FreeLook", "Ragdoll"); false for any other text.
bool UiStateFromName(std::string_view name, UiState& out);

// It is the engine's world::InterfaceState, so that features below the
// interface (cameras, seats, vehicles) set the state by name.
class UIController : public ComponentSingleton<UIController>, public world::InterfaceState {
 public:
  template <class T>
  using Ref = platform::engine::Ref<T>;

  Value<::UiState> UiState;
  // Whether the spawn menu is open (the look is frozen, the weapons neither sway nor fire).
  bool SpawnMenuIsOpen = false;
  // The weapon bar: the slot list that opens and closes, and the main slot.
  Ref<platform::engine::Transform> weaponSlotsRoot;
  Ref<platform::ui::Image> weaponSlotImage;
  Ref<platform::ui::Text> weaponSlotText;
  Ref<platform::ui::Text> ammo;  // "clip | reserve"
  Ref<platform::engine::GameObject> immortalityFX;
  Ref<platform::ui::Text> immortalTimerText;
  Ref<platform::ui::Button> respawnButton;
  Ref<platform::ui::Text> respawnText;
  platform::core::Color respawnTextNormalColor = platform::core::Color::white();
  // The jetpack's fuel bar, shown while the jetpack is equipped.
  platform::engine::Ref<platform::engine::GameObject> jetpackPanel;
  platform::engine::Ref<platform::ui::Slider> jetpackFuel;

  // Shows or hides the fuel bar.
  void JetpackUI(bool enabled);
  // The fuel left, 0..1 (clamped).
  void UpdateJetpackFuelUI(float value);

  bool SetInterfaceState(std::string_view name) override;
  void Awake() override;

  void ActiveAmmoText(bool value);
  // Shows the counter and writes "<clip> | <reserve>".
  void UpdateAmmoText(int32_t ammoInClip, int32_t hasAmmo);
  void ImmotalityFX(bool enable);
  // The time left as "mm:ss".
  void UpdateImmortalTimer(float currentTime);
  // Shows the respawn button, counts "Respawn(n)" down one second at a time
  // and then makes it usable as "Respawn".
  void ActiveRespawnTimer(int32_t seconds);
  // The respawn button was pressed: runs the player's respawn.
  void Respawn();
  // What Respawn runs (the local player sets it; the interface sits below it).
  void SetRespawnAction(std::function<void()> action) { respawnAction_ = std::move(action); }

 private:
  platform::engine::Routine RespawnTimer(int32_t seconds);
  std::function<void()> respawnAction_;
};
