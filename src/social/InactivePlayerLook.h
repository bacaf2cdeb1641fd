// InactivePlayerLook: this client's copy of another player whose connection is
// lost (its place kept in the room for its return) is drawn greyed and held
// still. Every renderer below the player's root is drawn grey, its streamed
// transforms stop moving it and its animators stop where they are.
//
// It is added to the player's root while the player is away and removed when
// it returns (or goes with the player's object when it leaves). It puts back
// exactly what it changed, and tints through the renderers (never their
// materials), so it works on whatever renderers the body has, a skin's among
// them, and the player's template knows nothing of it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"

namespace platform::engine {
class Engine;
}
namespace platform::net {
class TransformSync;
}
namespace platform::scene {
class Animator;
class Renderer;
}  // namespace platform::scene

class InactivePlayerLook : public platform::engine::Component {
 public:
  // How an away player's renderers draw their materials' colours.
  static constexpr float kSaturation = 0;
  static constexpr platform::core::Color kTint{0.65f, 0.65f, 0.68f, 1};

  // Greys (away) or restores this engine's copy of the player of `actor`;
  // nothing when this engine has no copy of it.
  static void Show(platform::engine::Engine& engine, int32_t actor, bool away);

  void Awake() override;
  void OnDestroy() override;

 private:
  template <class T>
  using Ref = platform::engine::Ref<T>;
  struct Tinted {
    Ref<platform::scene::Renderer> renderer;
    platform::core::Color tint;
    float saturation;
  };
  struct Stopped {
    Ref<platform::scene::Animator> animator;
    float speed;
  };
  std::vector<Tinted> tinted_;
  std::vector<Ref<platform::net::TransformSync>> held_;
  std::vector<Stopped> stopped_;
};
