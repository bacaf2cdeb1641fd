// What the player's views do to the cameras: the owner's copy places and
// switches them for the new view (first person, third person, ragdoll,
// vehicle). The player's appearance (PlayerCustomization) calls it on every
// change of PlayerEventHandler::PlayerView, and shows or hides the own skin.
#pragma once

#include <string_view>

#include "platform/core/Math.h"
#include "platform/engine/Transform.h"
#include "player/PlayerEnums.h"

class PlayerManager;

namespace player {

class PlayerViewEffects {
 public:
  // Camera placements of the views (local to the player root and the world camera).
  static constexpr platform::core::Vector3 kFirstPersonCamera{0, 0.72f, 0};
  static constexpr platform::core::Vector3 kFirstPersonLookPoint{0, 0, 2.34f};
  static constexpr platform::core::Vector3 kThirdPersonCamera{0.57f, 0.72f, 0};
  static constexpr platform::core::Vector3 kThirdPersonLookPoint{-0.57f, 0, 2.34f};

  // `hips`: what the free-look camera follows in the ragdoll view.
  static void Apply(PlayerManager& player, ::PlayerView view, platform::engine::Transform* hips);
};

}  // namespace player
