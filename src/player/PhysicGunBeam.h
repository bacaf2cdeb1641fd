// The physics gun's beam as the player's appearance colours it. The beam
// (GunLineRenderer) lives above the player, with the physics gun, and
// implements this; the appearance finds it through PlayerManager::gunLineRenderer.
#pragma once

#include <string>

namespace player {

class PhysicGunBeam {
 public:
  virtual ~PhysicGunBeam() = default;
  // The line's start and end and the attach effect's start take the colour of
  // this name from the game data; false, and nothing changes, when there is none.
  virtual bool SetPhysicGunColor(const std::string& name) = 0;
};

}  // namespace player
