// The player's shared enumerations, held by PlayerEventHandler and read by
// the player's components, the interface and the weapons. Their names are
// registered here, so template fields of these types read by name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Reflect.h"

enum class PlayerState : int32_t { Stand = 0, Sit = 1, Emotion = 2 };
enum class PlayerView : int32_t { FirstPerson = 0, ThirdPerson = 1, Ragdoll = 2, Vehicle = 3 };
enum class PhysicsGunMode : int32_t { Classic = 0, NonCollision = 1 };

SANDBOX_ENUM(PlayerState, "Stand", "Sit", "Emotion");
SANDBOX_ENUM(PlayerView, "FirstPerson", "ThirdPerson", "Ragdoll", "Vehicle");
SANDBOX_ENUM(PhysicsGunMode, "Classic", "NonCollision");

namespace player {

// The registered name of an enumeration value ("Stand"), or its number.
template <class E>
std::string EnumName(E value) {
  auto names = platform::engine::EnumNames<E>::names();
  auto i = static_cast<size_t>(value);
  return i < names.size() ? std::string(names[i]) : std::to_string(static_cast<int64_t>(value));
}

}  // namespace player
