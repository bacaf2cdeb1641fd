// UIController: the root of the in-game interface (the "GameCanvas" template).
//
// It shows the panel of the interface state that the session and the cameras
// set ("Player", "Car", "FreeLook", "Ragdoll"), the health, shield, ammunition,
// immortality time and jetpack fuel of the local player, the interact icon and
// the aimed prop's information, the bars of the weapon in hand; it opens and
// closes the spawn menu ("SpawnMenu"; Escape closes it), the physics-gun
// settings ("PhysicsGunSettings") and the emotions panel ("Emotions"), pauses,
// counts the respawn down and leaves the game. It also holds the scene
// references of the parts other features fill (chat, player list, weapon
// slots, tool-gun information, save list, kick notice, emotions list).
//
// The interface sits below the player: the local player pushes its health,
// aim and grab into it (OnHealthChanged, OnAimChanged, OnPhysicsGunGrab) and
// answers world::LocalPlayer for what the interface asks back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Singletons.h"
#include "foundation/Value.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Transform.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "world/Providers.h"

class Panels;

// The in-game interface state; its values are the names of the interface's panels.
enum class UiState : int32_t { Player, Car, FreeLook, Ragdoll };

// The UiState named `name` ("Player", "Car", "FreeLook", "Ragdoll"); false for any other text.
bool UiStateFromName(std::string_view name, UiState& out);

// It is the engine's world::InterfaceState, so that features below the
// interface (cameras, seats, vehicles) set the state by name.
class UIController : public ComponentSingleton<UIController>, public world::InterfaceState {
 public:
  using GameObjectRef = platform::engine::Ref<platform::engine::GameObject>;
  using TransformRef = platform::engine::Ref<platform::engine::Transform>;
  using TextRef = platform::engine::Ref<platform::ui::Text>;
  template <class T>
  using Ref = platform::engine::Ref<T>;

  Value<::UiState> UiState;
  // Whether the spawn menu is open (the look is frozen, the weapons neither sway nor fire).
  bool SpawnMenuIsOpen = false;
  // The spawn menu's window, shown while the menu is open.
  platform::engine::Ref<platform::engine::GameObject> spawnMenu;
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

  // Health bar and shield bar with their numbers, and the player's nickname.
  Ref<platform::ui::Slider> hpSlider;
  Ref<platform::ui::Slider> shield;
  TextRef hpText;
  TextRef shieldText;
  TextRef nicknameText;
  // The reload button (not for the physics gun and the tool gun).
  GameObjectRef reloadButton;
  // Information about the aimed prop (tool gun in hand).
  TextRef infoMain;
  TextRef infoText;
  // Tool-gun information, filled by the tool gun.
  TextRef toolBatonInfoMain;
  TextRef toolBatonInfoText;
  Ref<platform::ui::Image> toolBatonWireColor1;
  Ref<platform::ui::Image> toolBatonWireColor2;
  // Shown while the physics gun holds something.
  std::vector<GameObjectRef> physicsGunButtons;
  GameObjectRef physicsGunButtonPanel;
  // The physics-gun settings panel.
  GameObjectRef physicsGunPanel;
  // The in-game save list.
  GameObjectRef saveMainPanel;
  TransformRef saveRootPanel;
  // The emotions panel and its button list.
  GameObjectRef emotionsPanel;
  TransformRef emotionsPanelRoot;
  // Shown while the player aims at something usable.
  GameObjectRef interactableIcon;
  // Hidden (fully transparent) by the setting "Invisible UI".
  std::vector<Ref<platform::ui::CanvasGroup>> invisibleGroups;
  // The panel switcher on this object (one panel per interface state).
  Ref<::Panels> panels;
  // The panel to return to after the pause.
  std::string lastPanel;

  // The local player's health changed: bars and numbers follow; the shield
  // bar shows only while the shield is above 0.
  void OnHealthChanged(float health, float maxHealth, float shieldValue);
  // The local player's aim: nothing (hit null), or an object, usable or not.
  void OnAimChanged(platform::engine::GameObject* hit, bool interactable);
  // The physics gun took hold of something (true) or let go.
  void OnPhysicsGunGrab(bool holding);
  // The weapon bar took a weapon in hand.
  void OnSelectWeapon(const std::string& weapon);
  // Shows the controls of the weapon in hand and hides the others (the
  // reload button, the physics gun's bar, the tool gun's line): for whoever
  // hid some for a while and shows them again.
  void ShowWeaponControls();
  const std::string& currentWeapon() const { return currentWeapon_; }
  // Every group of invisibleGroups fully transparent (true) or opaque.
  void SetInvisibleUI(bool value);
  // "Classic" or "NonCollision" becomes the player's mode and the settings
  // panel closes; any other text changes nothing.
  void SetPhysicsGunMode(const std::string& mode);

  // Shows or hides the spawn menu; an open menu frees the mouse cursor.
  void SetSpawnMenuOpen(bool open);
  // Shows or hides the fuel bar.
  void JetpackUI(bool enabled);
  // The fuel left, 0..1 (clamped).
  void UpdateJetpackFuelUI(float value);

  // Chat areas, filled by the chat: the log window, its scroll view and line
  // container, the overlay's line container and the typing field.
  TransformRef mainChat;
  platform::engine::Ref<platform::ui::ScrollRect> mainChatScrollRect;
  TransformRef mainChatRoot;
  TransformRef temporaryChatRoot;
  platform::engine::Ref<platform::ui::InputField> chatInputField;
  // The player list on the pause screen.
  GameObjectRef playerList;
  TransformRef playerListRoot;
  TextRef playerListServerName;
  TextRef playerListPlayersCount;
  TextRef playerListPropsCount;
  // The pause screen and the normal screen.
  GameObjectRef pausePanel;
  GameObjectRef mainPanel;
  // The notice shown to a kicked player.
  GameObjectRef kickedPanel;
  // Shown while the connection to the room is lost and being tried again.
  GameObjectRef reconnectingPanel;
  // The buttons of the pause screen: open it, close it, leave the game.
  platform::engine::Ref<platform::ui::Button> pauseButton;
  platform::engine::Ref<platform::ui::Button> resumeButton;
  platform::engine::Ref<platform::ui::Button> exitButton;

  // Leaves the game: offline the lobby is loaded at once; in a room the
  // client disconnects and the session loads the lobby when the room is left.
  void ExitToLobby();
  // Sends a typed chat line (the typing field's submit).
  void SendMessageChat(const std::string& message);
  // Shows or hides the "Reconnecting…" notice over the game.
  void ShowReconnecting(bool shown);
  // Shows the pause screen (with the player list refreshed) or the normal screen.
  void SetPause(bool value);
  bool paused() const;

  bool SetInterfaceState(std::string_view name) override;
  void Awake() override;
  void Update() override;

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
  // Whether the weapon in hand reloads (not the physics gun, not the tool gun).
  bool ReloadShown() const;
  void ShowStatePanel();
  std::function<void()> respawnAction_;
  std::string currentWeapon_;
  platform::engine::Ref<platform::engine::GameObject> aimed_;
};
