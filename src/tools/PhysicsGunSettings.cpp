/*
 * Builds the mode panel once in Start and ties each button whose object name matches a mode to
 * SetMode. The chosen mode is kept in the local player's PlayerEventHandler and not here, so
 * SetMode writes it there and ShowMode reads it back to colour the buttons. Colours are refreshed
 * when the panel opens and after a successful SetMode.
 */
#include "tools/PhysicsGunSettings.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerManager.h"

SANDBOX_COMPONENT(PhysicsGunSettings) { t.Field("panelTemplate", &PhysicsGunSettings::panelTemplate); }

namespace {
const platform::core::Color kChosen{0.25f, 0.5f, 0.9f, 1};
const platform::core::Color kOther{0.2f, 0.24f, 0.32f, 1};

// Searched afresh on each call, so a player who appears after Start is still found; null until an
// owned PlayerManager has a PlayerEventHandler beside it.
PlayerEventHandler* LocalPlayerEvents(platform::engine::Engine& engine) {
  for (auto* player : engine.FindObjectsOfType<::PlayerManager>())
    if (player->IsMine())
      if (auto* events = player->GetComponent<PlayerEventHandler>()) return events;
  return nullptr;
}
}  // namespace

void PhysicsGunSettings::Start() {
  if (!panel && !panelTemplate.empty()) {
    panel.Reset(engine().Instantiate(panelTemplate, {}, platform::core::Quaternion::identity(), &transform()));
    if (!panel) engine().log().Warning("physics gun settings: no panel template \"{}\"", panelTemplate);
  }
  if (!panel) return;
  for (const char* name : platform::engine::EnumNames<::PhysicsGunMode>::names()) {
    for (auto* button : panel->GetComponentsInChildren<platform::ui::Button>(true)) {
      if (button->gameObject().name() != name) continue;
      // The listener outlives this loop, so it captures its own copy of the name.
      std::string mode = name;
      button->onClick.Add([this, mode] { SetMode(mode); });
    }
  }
  panel->SetActive(false);
}

void PhysicsGunSettings::Update() {
  if (engine().input().GetButtonDown("PhysicsGunSettings")) SetOpen(!IsOpen());
}

void PhysicsGunSettings::SetOpen(bool open) {
  if (!panel) return;
  panel->SetActive(open);
  if (open) ShowMode();
}

bool PhysicsGunSettings::SetMode(std::string_view name) {
  PlayerEventHandler* events = LocalPlayerEvents(engine());
  if (!events) return false;
  auto names = platform::engine::EnumNames<::PhysicsGunMode>::names();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != name) continue;
    // A name's position serves as the enum value, so the registered names must stand in enum
    // order: the second name gives value 1. ShowMode relies on the same order in reverse.
    events->PhysicsGunMode.Set(static_cast<::PhysicsGunMode>(i));
    ShowMode();
    return true;
  }
  return false;
}

void PhysicsGunSettings::ShowMode() {
  PlayerEventHandler* events = LocalPlayerEvents(engine());
  if (!panel || !events) return;
  auto names = platform::engine::EnumNames<::PhysicsGunMode>::names();
  std::string_view current = names[static_cast<size_t>(events->PhysicsGunMode.Get())];
  for (auto* button : panel->GetComponentsInChildren<platform::ui::Button>(true))
    if (auto* image = button->GetComponent<platform::ui::Image>())
      image->color = button->gameObject().name() == current ? kChosen : kOther;
}
