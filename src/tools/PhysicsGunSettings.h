// PhysicsGunSettings: the physics gun's mode panel. It sits on the in-game
// canvas, makes its panel from the template "UI/PhysicsGunSettings" under it
// (hidden), shows and hides it on the button "PhysicsGunSettings", and sets
// the local player's PhysicsGunMode by name from the panel's buttons, each
// named after a mode ("Classic", "NonCollision"). The chosen mode's button is
// highlighted.
#pragma once

#include <string>
#include <string_view>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"

class PhysicsGunSettings : public platform::engine::Component {
 public:
  std::string panelTemplate = "UI/PhysicsGunSettings";
  platform::engine::Ref<platform::engine::GameObject> panel;

  bool IsOpen() const { return panel && panel->activeSelf(); }
  void SetOpen(bool open);
  // Sets the local player's mode to the named one; false for a name no mode bears
  // or without a local player.
  bool SetMode(std::string_view name);

  void Start() override;
  void Update() override;

 private:
  void ShowMode();
};
