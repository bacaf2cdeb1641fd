/*
 * Carries a player's death and respawn from the owner's copy to the copies on other clients.
 * Listeners added in Awake turn the local event into one remote call holding the event's name and
 * values, and the receiving copy checks the sender and raises the event of that name itself. The
 * same listeners run on the receiving side too, so a flag held during the raise stops them from
 * forwarding it again.
 */
#include "player/PlayerEventHandler.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkView.h"


SANDBOX_COMPONENT(PlayerEventHandler) {}

using platform::core::Variant;
using platform::core::VariantList;
using platform::core::Vector3;

PlayerEventHandler::PlayerEventHandler() {
  PhysicsGunObjectGrabbed.Add([](::PhysicsGun*, platform::engine::GameObject*) {});
  OnHealthChanged.Add([](float, float, float) {});
  OnPlayerDeath.Add([](Vector3) {});
  OnPlayerRespawn.Add([] {});
  PlayerState.Set(::PlayerState::Stand);
  PlayerView.Set(::PlayerView::FirstPerson);
  PhysicsGunMode.Set(::PhysicsGunMode::Classic);
}

void PlayerEventHandler::Awake() {
  OnPlayerDeath.Add(this, &PlayerEventHandler::ForwardDeath);
  OnPlayerRespawn.Add(this, &PlayerEventHandler::ForwardRespawn);
  if (auto* view = networkView()) view->RegisterRpc("SyncEvent", this, &PlayerEventHandler::SyncEventRpc);
}

void PlayerEventHandler::ForwardDeath(Vector3 velocity) {
  if (receiving_ || !IsMine()) return;
  if (auto* view = networkView())
    view->Rpc("SyncEvent", platform::net::RpcTarget::Others, std::string("OnPlayerDeath"),
              std::optional<VariantList>(VariantList{Variant(velocity)}));
}

void PlayerEventHandler::ForwardRespawn() {
  if (receiving_ || !IsMine()) return;
  if (auto* view = networkView())
    view->Rpc("SyncEvent", platform::net::RpcTarget::Others, std::string("OnPlayerRespawn"),
              std::optional<VariantList>());
}

void PlayerEventHandler::SyncEventRpc(std::string name, std::optional<VariantList> values,
                                      const platform::net::MessageInfo& info) {
  // Only the player's own client speaks for its death and respawn.
  auto* view = networkView();
  if (IsMine() || !view || info.senderActor != view->ControllerActor()) {
    engine().log().Warning("\"SyncEvent\" \"{}\" from actor {} refused: not the player's controller", name,
                           info.senderActor);
    return;
  }
  // Set before the raise and cleared after it, because ForwardDeath and ForwardRespawn run inside
  // Invoke and read it there.
  receiving_ = true;
  if (name == "OnPlayerDeath") {
    // A missing list, an empty one and a first value of another type all end as null, so no death
    // is raised without a velocity.
    const Vector3* velocity = values && !values->empty() ? (*values)[0].TryGet<Vector3>() : nullptr;
    if (velocity) OnPlayerDeath.Invoke(*velocity);
    else engine().log().Warning("\"SyncEvent\" \"OnPlayerDeath\" from actor {} without a velocity", info.senderActor);
  } else if (name == "OnPlayerRespawn") {
    // Respawn needs no values, so whatever came along is ignored; an unknown name raises nothing.
    OnPlayerRespawn.Invoke();
  }
  receiving_ = false;
}
