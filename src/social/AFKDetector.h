// AFKDetector: sends a player who stays idle in a game scene back to the
// lobby. After AFKTimeLimit - 30 seconds without input it shows a warning
// window with a countdown at a place drawn at random; only the window's button
// ("I'm here") keeps the player in the room, since other input is ignored
// while the warning is up. After AFKTimeLimit seconds without input the player
// leaves the room (through the interface's exit to the lobby), once.
//
// Input: on Android two or more fingers on the screen (one finger may rest on
// a stick), elsewhere any key or mouse button held. Times are the engine's
// game time. A component of the in-game interface.
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/ui/Button.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

class AFKDetector : public platform::engine::Component {
 public:
  double lastInput = 0;  // game time of the last input
  bool Leaving = false;  // the exit to the lobby has been started
  bool Watching = false; // idle for more than half the limit
  float AFKTimeLimit = 600;  // s of idleness before the exit
  platform::engine::Ref<platform::engine::GameObject> panel;  // the warning window
  platform::engine::Ref<platform::ui::RectTransform> panelRect;
  platform::engine::Ref<platform::ui::RectTransform> mainRect;  // the area the window stays inside
  platform::engine::Ref<platform::ui::Text> timer;              // the countdown
  platform::engine::Ref<platform::ui::Button> imHereButton;     // the window's button
  bool wait = false;  // the warning is up; input is ignored until the player confirms

  static constexpr float kWarningLead = 30;  // s before the limit the warning shows

  // The player gives input in this frame.
  bool isActive() const;
  // Shows the warning window at a random place (nothing when it is shown).
  void Open();
  // The warning window's button.
  void ImHere();

  void Awake() override;
  void Update() override;
};
