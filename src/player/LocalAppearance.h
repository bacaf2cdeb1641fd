// The local player's chosen skin and beam colour, as the game session read
// them from the preferences. Offline there are no player properties to carry
// them, so the player's appearance asks the session instead; the session
// manager provides it (world::Provide<player::LocalAppearance>) when it wakes.
#pragma once

#include <string>

namespace player {

class LocalAppearance {
 public:
  virtual ~LocalAppearance() = default;
  virtual std::string ChosenSkin() const = 0;
  virtual std::string ChosenPhysicGunColor() const = 0;
};

}  // namespace player
