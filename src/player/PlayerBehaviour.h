// PlayerBehaviour: the base of the player's components. It reaches the
// player's root (PlayerManager) and its shared state and events
// (PlayerEventHandler), found on the same object or else in its parents and
// cached while they live.
//
// It is a network behaviour, so a component can ask IsMine() (the copy of
// the client that controls the player). A derived class that overrides
// OnEnable or OnDisable calls the base's.
#pragma once

#include "platform/engine/Object.h"
#include "platform/net/NetworkBehaviour.h"

class PlayerManager;
class PlayerEventHandler;

class PlayerBehaviour : public platform::net::NetworkBehaviour {
 public:
  // Null when the player object has none.
  ::PlayerManager* PlayerManager() const;
  ::PlayerEventHandler* PlayerEvent() const;

 protected:
  mutable platform::engine::Ref<::PlayerManager> playerManager;
  mutable platform::engine::Ref<::PlayerEventHandler> playerEvent;
};
