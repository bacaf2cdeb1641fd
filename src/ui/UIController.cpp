/*
 * Turns calls from the game and the player's button presses into the visible state of the in-game
 * interface. Health, aim, weapon, ammo and timers arrive as method calls that update widgets,
 * while Update polls the buttons that open menus. The interface state selects a panel by its name
 * through Panels; pausing remembers the current panel, and resuming brings one back. The held
 * weapon and the aimed object are both kept, so that a change of either can refresh the controls
 * that depend on the two. Widget references are tested before use, so an interface may leave some
 * unset.
 */
#include "ui/UIController.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "platform/core/Math.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Input.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkClient.h"
#include "ui/Panels.h"
#include "world/Prop.h"

// ShowStatePanel uses the state's number as an index into these names and UiStateFromName casts an
// index back, so their order must follow the enumerators. Each name must also equal that of a
// panel's root object, or ActivePanel finds nothing.
SANDBOX_ENUM(UiState, "Player", "Car", "FreeLook", "Ragdoll");

SANDBOX_COMPONENT(UIController) {
  t.Field("mainChat", &UIController::mainChat);
  t.Field("mainChatScrollRect", &UIController::mainChatScrollRect);
  t.Field("mainChatRoot", &UIController::mainChatRoot);
  t.Field("temporaryChatRoot", &UIController::temporaryChatRoot);
  t.Field("chatInputField", &UIController::chatInputField);
  t.Field("playerList", &UIController::playerList);
  t.Field("playerListRoot", &UIController::playerListRoot);
  t.Field("playerListServerName", &UIController::playerListServerName);
  t.Field("playerListPlayersCount", &UIController::playerListPlayersCount);
  t.Field("playerListPropsCount", &UIController::playerListPropsCount);
  t.Field("pausePanel", &UIController::pausePanel);
  t.Field("mainPanel", &UIController::mainPanel);
  t.Field("kickedPanel", &UIController::kickedPanel);
  t.Field("reconnectingPanel", &UIController::reconnectingPanel);
  t.Field("pauseButton", &UIController::pauseButton);
  t.Field("resumeButton", &UIController::resumeButton);
  t.Field("exitButton", &UIController::exitButton);
  t.Field("weaponSlotsRoot", &UIController::weaponSlotsRoot);
  t.Field("weaponSlotImage", &UIController::weaponSlotImage);
  t.Field("weaponSlotText", &UIController::weaponSlotText);
  t.Field("ammo", &UIController::ammo);
  t.Field("immortalityFX", &UIController::immortalityFX);
  t.Field("immortalTimerText", &UIController::immortalTimerText);
  t.Field("respawnButton", &UIController::respawnButton);
  t.Field("respawnText", &UIController::respawnText);
  t.Field("respawnTextNormalColor", &UIController::respawnTextNormalColor);
  t.Field("jetpackPanel", &UIController::jetpackPanel);
  t.Field("jetpackFuel", &UIController::jetpackFuel);
  t.Field("spawnMenu", &UIController::spawnMenu);
  t.Field("hpSlider", &UIController::hpSlider);
  t.Field("shield", &UIController::shield);
  t.Field("hpText", &UIController::hpText);
  t.Field("shieldText", &UIController::shieldText);
  t.Field("nicknameText", &UIController::nicknameText);
  t.Field("reloadButton", &UIController::reloadButton);
  t.Field("infoMain", &UIController::infoMain);
  t.Field("infoText", &UIController::infoText);
  t.Field("toolBatonInfoMain", &UIController::toolBatonInfoMain);
  t.Field("toolBatonInfoText", &UIController::toolBatonInfoText);
  t.Field("toolBatonWireColor1", &UIController::toolBatonWireColor1);
  t.Field("toolBatonWireColor2", &UIController::toolBatonWireColor2);
  t.Field("physicsGunButtons", &UIController::physicsGunButtons);
  t.Field("physicsGunButtonPanel", &UIController::physicsGunButtonPanel);
  t.Field("physicsGunPanel", &UIController::physicsGunPanel);
  t.Field("saveMainPanel", &UIController::saveMainPanel);
  t.Field("saveRootPanel", &UIController::saveRootPanel);
  t.Field("emotionsPanel", &UIController::emotionsPanel);
  t.Field("emotionsPanelRoot", &UIController::emotionsPanelRoot);
  t.Field("interactableIcon", &UIController::interactableIcon);
  t.Field("invisibleGroups", &UIController::invisibleGroups);
}

void UIController::Awake() {
  Singleton::Awake();
  // Publishes this object as the InterfaceState, so other code can reach it through the provider
  // without knowing this class.
  world::Provide<world::InterfaceState>(*this, *this);
  if (chatInputField) chatInputField->onSubmit.Add([this](const std::string& text) { SendMessageChat(text); });
  if (pauseButton) pauseButton->onClick.Add([this] { SetPause(true); });
  if (resumeButton) resumeButton->onClick.Add([this] { SetPause(false); });
  if (exitButton) exitButton->onClick.Add([this] { ExitToLobby(); });
  if (respawnButton) respawnButton->onClick.Add([this] { Respawn(); });
  // The panels are fetched before the state listener is added, since ShowStatePanel does nothing
  // without them.
  panels.Reset(GetComponent<::Panels>());
  auto& net = engine().Service<platform::net::NetworkClient>();
  if (nicknameText) nicknameText->SetText(net.Nickname());
  UiState.AddChangeListener(this, &UIController::ShowStatePanel);
}

void UIController::ShowStatePanel() {
  if (panels) panels->ActivePanel(platform::engine::EnumNames<::UiState>::names()[static_cast<size_t>(UiState.Get())]);
}

// --- what the local player pushes ---------------------------------------------------------

void UIController::OnHealthChanged(float health, float maxHealth, float shieldValue) {
  if (hpSlider) {
    // The maximum is set before the value, so the new health is placed on the new scale.
    hpSlider->maxValue = maxHealth;
    hpSlider->SetValueWithoutNotify(health);
  }
  if (shield) {
    shield->SetValueWithoutNotify(shieldValue);
    // The shield bar disappears at zero, while its number below is still updated and reads "0".
    shield->gameObject().SetActive(shieldValue > 0);
  }
  // Both numbers are rounded to the nearest integer, halves away from zero: 99.5 shows as "100",
  // and 0.4 shows as "0" although some is left.
  if (shieldText) shieldText->SetText(std::to_string(static_cast<int>(std::lround(shieldValue))));
  if (hpText) hpText->SetText(std::to_string(static_cast<int>(std::lround(health))));
}

// Remembers the aimed object, shows the interaction icon and, with the "ToolBaton" in hand, the
// info of the aimed prop. A null `hit` hides both the icon and the info.
void UIController::OnAimChanged(platform::engine::GameObject* hit, bool interactable) {
  aimed_.Reset(hit);
  if (interactableIcon) interactableIcon->SetActive(hit && interactable);
  ::Prop* prop = nullptr;
  // The ray may hit a child part, so the Prop is looked for on the root object of the hit.
  if (hit && currentWeapon_ == "ToolBaton") prop = hit->transform().root().gameObject().GetComponent<::Prop>();
  // infoMain decides for both texts: without it infoText is not filled either.
  if (!infoMain) return;
  infoMain->gameObject().SetActive(prop != nullptr);
  if (!prop) return;
  std::string info = prop->GetInfo();
  infoMain->SetText(info);
  if (infoText) infoText->SetText(info);
}

// Shows the buttons that make sense only while the physics gun holds something.
void UIController::OnPhysicsGunGrab(bool holding) {
  for (auto& button : physicsGunButtons)
    if (button) button->SetActive(holding);
}

void UIController::OnSelectWeapon(const std::string& weapon) {
  // Stored first, because both calls below decide by currentWeapon_.
  currentWeapon_ = weapon;
  ShowWeaponControls();
  // Repeats the last aim for the new weapon, so the prop info appears or disappears without the
  // aim having to move. The icon's own active state serves as the remembered `interactable` value.
  OnAimChanged(aimed_.get(), interactableIcon && interactableIcon->activeSelf());
}

void UIController::ShowWeaponControls() {
  if (toolBatonInfoMain) toolBatonInfoMain->gameObject().SetActive(currentWeapon_ == "ToolBaton");
  const bool physicsGun = currentWeapon_ == "PhysicsGun";
  if (physicsGunButtonPanel) physicsGunButtonPanel->SetActive(physicsGun);
  // Putting the physics gun away hides its grab buttons; selecting it does not show them, as that
  // waits for a grab.
  if (!physicsGun) OnPhysicsGunGrab(false);
  if (reloadButton) reloadButton->SetActive(ReloadShown());
}

void UIController::SetInvisibleUI(bool value) {
  // Only the opacity changes and the objects stay active, so code that tests or switches
  // activeSelf is not affected.
  for (auto& group : invisibleGroups)
    if (group) group->alpha = value ? 0.f : 1.f;
}

void UIController::SetPhysicsGunMode(const std::string& mode) {
  auto* player = world::Provider<world::LocalPlayer>(engine());
  // The mode panel stays open when there is no local player or the player refuses the mode.
  if (!player || !player->SetPhysicsGunMode(mode)) return;
  if (physicsGunPanel) physicsGunPanel->SetActive(false);
}

void UIController::ExitToLobby() {
  auto& net = engine().Service<platform::net::NetworkClient>();
  // Offline there is no connection to end, so the lobby is loaded directly. Online this method
  // only disconnects and loads no scene itself.
  if (net.OfflineMode()) engine().LoadScene("Lobby");
  else net.Disconnect();
}

void UIController::SendMessageChat(const std::string& message) {
  if (auto* chat = world::Provider<world::Chat>(engine())) chat->SendPlayerMessage(message);
}

void UIController::ShowReconnecting(bool shown) {
  if (reconnectingPanel) reconnectingPanel->SetActive(shown);
}

// Pausing remembers and hides the current panel, then swaps the main panel for the pause panel;
// resuming reverses the swap and picks a panel again.
void UIController::SetPause(bool value) {
  if (value) {
    std::string_view current = panels ? panels->currentPanelName() : std::string_view();
    // DisableAllPanel keeps the current panel's index, so pausing twice in a row still finds the
    // same name here. With no current panel, "Player" is remembered.
    lastPanel = current.empty() ? "Player" : std::string(current);
    if (panels) panels->DisableAllPanel();
  }
  if (mainPanel) mainPanel->SetActive(!value);
  if (pausePanel) pausePanel->SetActive(value);
  if (value) {
    // The player list is refreshed on opening, since it may have changed while the pause panel was
    // hidden.
    if (auto* list = world::Provider<world::PlayerList>(engine())) list->UpdatePlayerList();
    return;
  }
  auto* player = world::Provider<world::LocalPlayer>(engine());
  // The player may have died during the pause, so death takes precedence over the remembered
  // panel: someone who paused in "Car" and died comes back to "Ragdoll". ActivePanel also restores
  // the objects each panel shows or hides.
  if (panels) panels->ActivePanel(player && player->IsDead() ? "Ragdoll" : lastPanel.empty() ? "Player" : lastPanel);
}

bool UIController::paused() const { return pausePanel && pausePanel->activeSelf(); }

// The menu's toggle is a button press; Escape only closes it.
void UIController::Update() {
  auto& input = engine().input();
  // Escape counts only while the menu is open, so pressing it with the menu closed does not open
  // it.
  bool toggle = input.GetButtonDown("SpawnMenu") ||
                (SpawnMenuIsOpen && input.GetKeyDown(platform::engine::KeyCode::Escape));
  if (toggle && spawnMenu) SetSpawnMenuOpen(!SpawnMenuIsOpen);
  if (input.GetButtonDown("PhysicsGunSettings") && physicsGunPanel)
    physicsGunPanel->SetActive(!physicsGunPanel->activeSelf());
  if (input.GetButtonDown("Emotions") && emotionsPanel) emotionsPanel->SetActive(!emotionsPanel->activeSelf());
  // The on-screen controls are a canvas of their own, made beside this one
  // (often after it) in touch mode: their reload button is taken once it exists.
  if (!reloadButton && input.mouseAsTouch())
    if (platform::engine::GameObject* button = engine().Find("TouchControls(Clone)/Reload")) {
      // Once the reference is set, the search by path stops. The weapon may have been selected
      // before the button existed, so its visibility is worked out here as well.
      reloadButton.Reset(button);
      button->SetActive(ReloadShown());
    }
}

bool UIController::ReloadShown() const {
  // No reload button for empty hands or for the two tools; every other weapon name gets one.
  return !currentWeapon_.empty() && currentWeapon_ != "PhysicsGun" && currentWeapon_ != "ToolBaton";
}

// The player's look stops while the menu is open, so the cursor it locked
// comes free for the menu's buttons; the look locks it again when it resumes
// (after the menu closes, at the next click).
void UIController::SetSpawnMenuOpen(bool open) {
  if (!spawnMenu) return;
  spawnMenu->SetActive(open);
  SpawnMenuIsOpen = open;
  // Only opening touches the cursor; closing leaves it free.
  if (open) engine().input().SetCursorLocked(false);
}

// --- weapons and health ---------------------------------------------------------------------

void UIController::ActiveAmmoText(bool value) {
  if (ammo) ammo->gameObject().SetActive(value);
}

void UIController::UpdateAmmoText(int32_t ammoInClip, int32_t hasAmmo) {
  if (!ammo) return;
  // An update brings a hidden ammo text back, so ActiveAmmoText(false) must come after the last
  // update to keep it hidden.
  if (!ammo->gameObject().activeSelf()) ammo->gameObject().SetActive(true);
  ammo->SetText(fmt::format("{} | {}", ammoInClip, hasAmmo));
}

void UIController::ImmotalityFX(bool enable) {
  if (immortalityFX) immortalityFX->SetActive(enable);
  if (immortalTimerText) immortalTimerText->gameObject().SetActive(enable);
}

// Shows the remaining time as minutes and seconds. Fractions are cut off and negative times count
// as zero: 75.9 becomes 75 and shows "01:15", and -2 shows "00:00".
void UIController::UpdateImmortalTimer(float currentTime) {
  if (!immortalTimerText) return;
  int total = currentTime > 0 ? static_cast<int>(currentTime) : 0;
  immortalTimerText->SetText(fmt::format("{:02}:{:02}", total / 60, total % 60));
}

// Returns at once; the countdown goes on as a routine of this component.
void UIController::ActiveRespawnTimer(int32_t seconds) { StartRoutine(RespawnTimer(seconds)); }

// Shows the respawn button locked, counts down once a second and then unlocks it. For 3 seconds
// the text runs "Respawn(3)", "Respawn(2)", "Respawn(1)" and then "Respawn"; with zero or a
// negative number the loop is skipped and the button is unlocked immediately.
platform::engine::Routine UIController::RespawnTimer(int32_t seconds) {
  if (respawnButton) {
    respawnButton->gameObject().SetActive(true);
    respawnButton->interactable = false;
  }
  if (respawnText) respawnText->color = platform::core::Color::white();
  for (int32_t i = 0; i < seconds; ++i) {
    if (respawnText) respawnText->SetText("Respawn(" + std::to_string(seconds - i) + ")");
    co_await platform::engine::WaitForSeconds{1};
  }
  if (respawnText) {
    respawnText->SetText("Respawn");
    respawnText->color = respawnTextNormalColor;
  }
  if (respawnButton) respawnButton->interactable = true;
}

void UIController::Respawn() {
  // The button is hidden before the action runs, so an action that shows it again, for example by
  // starting a new countdown, is not undone here.
  if (respawnButton) respawnButton->gameObject().SetActive(false);
  if (respawnAction_) respawnAction_();
}

bool UIController::SetInterfaceState(std::string_view name) {
  ::UiState state;
  // An unknown name leaves the state as it was, and the unset local is not read.
  if (!UiStateFromName(name, state)) return false;
  UiState.Set(state);
  return true;
}

// Finds the state by exact, case-sensitive name: "Car" is at index 1 and gives the state with that
// number, while "car" fails. On failure `out` is left untouched.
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
  // The fuel is a fraction from 0 to 1, and values outside are clamped: 1.2 shows as full.
  if (jetpackFuel) jetpackFuel->SetValue(platform::core::Mathf::Clamp01(value));
}
