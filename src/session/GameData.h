// GameData: the game's shared data asset, loaded by the name "GameData".
#pragma once

#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/DataAsset.h"
#include "tools/PhysicGunColor.h"

class GameData : public platform::engine::DataAsset, public PhysicGunColorSource {
 public:
  // The physics-gun beam colours; the player appearance looks them up by name.
  std::vector<PhysicGunColor> physicGunColors;

  // The first colour named `name`, or null.
  const PhysicGunColor* FindPhysicGunColor(const std::string& name) const override;
};
