// What the player's views and death do to the cameras and the body.
//
// The owner's copy listens to PlayerEventHandler::PlayerView and places and
// switches the cameras for the new view (first person, third person,
// ragdoll, vehicle). Every copy keeps its ragdoll: the rigid bodies under
// its body, kinematic triggers while alive, falling free on death.
//
// The player root attaches both when it wakes.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "player/PlayerEnums.h"
#include "player/RagdollComponent.h"

class PlayerManager;

namespace player {

class PlayerViewEffects {
 public:
  // Camera placements of the views (local to the player root and the world camera).
  static constexpr platform::core::Vector3 kFirstPersonCamera{0, 0.72f, 0};
  static constexpr platform::core::Vector3 kFirstPersonLookPoint{0, 0, 2.34f};
  static constexpr platform::core::Vector3 kThirdPersonCamera{0.57f, 0.72f, 0};
  static constexpr platform::core::Vector3 kThirdPersonLookPoint{-0.57f, 0, 2.34f};
  // Seconds of the respawn countdown shown while in ragdoll.
  static constexpr float kRespawnCountdown = 5;

  // On the owner's copy: listens to the view and turns the ragdoll off.
  static void Attach(PlayerManager& player);
  static void Apply(PlayerManager& player, ::PlayerView view);

  // Every rigid body under the body's skin, as ragdoll parts.
  static std::vector<RagdollComponent> BuildRagdoll(PlayerManager& player);
  // On: the parts fall free with `velocity`; off: kinematic triggers again.
  static void SetRagdoll(PlayerManager& player, std::vector<RagdollComponent>& parts, bool on,
                         platform::core::Vector3 velocity);
};

}  // namespace player
