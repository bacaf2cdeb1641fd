// GameData: the game's shared data asset, loaded by the name "GameData".
#pragma once

#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/DataAsset.h"

struct PhysicGunColor {
  std::string name;
  platform::core::Color color;
};

class GameData : public platform::engine::DataAsset {
 public:
  // The physics-gun beam colours; the player appearance looks them up by name.
  std::vector<PhysicGunColor> physicGunColors;

  // The first colour named `name`, or null.
  const PhysicGunColor* FindPhysicGunColor(const std::string& name) const;
};
