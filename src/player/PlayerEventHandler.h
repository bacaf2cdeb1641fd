// PlayerEventHandler: the player's shared state and events, on the player
// root of every copy. The player's components, the weapons and the in-game
// interface listen to it.
//
// Death and respawn raised on the owner's copy are forwarded to the other
// clients with the remote call "SyncEvent"(name, values); their copies raise
// the events locally and send nothing on. Only the player's controller is
// listened to.
//
// Every event starts with one listener that does nothing.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Event.h"
#include "platform/core/Math.h"
#include "platform/core/Variant.h"
#include "platform/engine/GameObject.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/net/StateStream.h"
#include "foundation/Value.h"
#include "player/Activity.h"
#include "player/PlayerEnums.h"
#include "player/RaycastData.h"

class PhysicsGun;

class PlayerEventHandler : public platform::net::NetworkBehaviour {
 public:
  PlayerEventHandler();

  // On while the physics gun rotates a held prop (look is frozen meanwhile).
  ::Activity PhysicsGunRotateObject;
  // A prop was grabbed (the object) or let go (null).
  platform::core::Event<::PhysicsGun*, platform::engine::GameObject*> PhysicsGunObjectGrabbed;
  // (current health, maximum health, current shield)
  platform::core::Event<float, float, float> OnHealthChanged;
  // The body's velocity before death.
  platform::core::Event<platform::core::Vector3> OnPlayerDeath;
  platform::core::Event<> OnPlayerRespawn;

  ::Value<::PlayerState> PlayerState;            // starts Stand
  ::Value<::PlayerView> PlayerView;              // starts FirstPerson
  ::Value<::PhysicsGunMode> PhysicsGunMode;      // starts Classic
  ::Value<RaycastDataPtr> RaycastData;           // null when the view points at nothing

  void Awake() override;

 private:
  void ForwardDeath(platform::core::Vector3 velocity);
  void ForwardRespawn();
  void SyncEventRpc(std::string name, std::optional<platform::core::VariantList> values,
                    const platform::net::MessageInfo& info);

  // True while raising an event received from the owner (not sent on).
  bool receiving_ = false;
};
