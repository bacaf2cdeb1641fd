// PhysicGunColor: a colour a player can choose for the physics gun's beam,
// by name; the choice travels as the player property "PhysicGunColor".
// PhysicGunColorSource is what holds the list (the game data asset "GameData").
#pragma once

#include <string>

#include "platform/core/Math.h"

struct PhysicGunColor {
  std::string name;
  platform::core::Color color;
};

class PhysicGunColorSource {
 public:
  virtual ~PhysicGunColorSource() = default;
  // The first colour named `name`, or null.
  virtual const PhysicGunColor* FindPhysicGunColor(const std::string& name) const = 0;
};
