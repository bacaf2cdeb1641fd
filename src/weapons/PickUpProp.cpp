/*
 * Lets a player collect a box once, with the box's owner deciding who gets the ammunition. A touch
 * by the local player is announced to all clients; the owner grants the first announcement it
 * receives, and every receiver hides the box. Without a network view, or offline, the same steps
 * run directly. The flags keep a second touch, a second grant and a second removal from happening.
 */
#include "weapons/PickUpProp.h"

#include "foundation/GameExtensions.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"

using platform::engine::GameObject;
using platform::net::NetworkView;
#include "player/PlayerManager.h"
#include "weapons/PlayerWeaponManager.h"

SANDBOX_COMPONENT_BASE(PickUpProp, Prop) {
  t.Field("ammoCount", &PickUpProp::ammoCount).NonNegative();
  t.Field("visualObject", &PickUpProp::visualObject);
  t.Field("pickUpSound", &PickUpProp::pickUpSound);
  t.Field("trigerColiider", &PickUpProp::trigerColiider);
}

void PickUpProp::Awake() {
  Prop::Awake();
  audioSource.Reset(GetComponent<platform::scene::AudioSource>());
  // A collider set in the template wins; otherwise the first trigger on the object is taken and
  // solid colliders are passed over.
  if (!trigerColiider)
    for (auto* collider : gameObject().GetComponents<platform::physics::Collider>())
      if (collider->isTrigger()) {
        trigerColiider.Reset(collider);
        break;
      }
  if (auto* view = networkView()) {
    view->RegisterRpc("PickUp", this, &PickUpProp::PickUpRpc);
    view->RegisterRpc("GiveAmmo", this, &PickUpProp::GiveAmmoRpc);
  }
}

void PickUpProp::OnTriggerEnter(platform::physics::Collider& other) {
  // One player can enter with several colliders, and the announcement takes time to come back, so
  // the flag is raised before the call is sent.
  if (pickUpProcces) return;
  // The collider may belong to a limb or a held object, so the player is looked up on the root.
  GameObject& root = other.transform().root().gameObject();
  auto* player = root.GetComponent<::PlayerManager>();
  if (!player) return;
  // Only the client whose own player walked in collects; its copies of other
  // players touching the box are that player's client's business.
  if (!player->IsMine()) return;
  pickUpProcces = true;
  if (network().OfflineMode() || !networkView()) {
    GiveLocalAmmo();
    PickUp();
    return;
  }
  networkView()->Rpc("PickUp", platform::net::RpcTarget::All);
}

// The owner hands the ammunition to the first player whose "PickUp" it
// receives; the others that touched the box in the same moment get none.
void PickUpProp::PickUpRpc(const platform::net::MessageInfo& info) {
  // If actors 2 and 3 touch the box together and the call of 2 arrives first, 2 gets the
  // ammunition; the call of 3 then finds granted_ set and only reaches PickUp.
  if (IsMine() && !granted_) {
    granted_ = true;
    if (info.senderActor == network().LocalActor())
      GiveLocalAmmo();
    else
      networkView()->RpcTo("GiveAmmo", info.senderActor);
  }
  PickUp();
}

void PickUpProp::GiveAmmoRpc(const platform::net::MessageInfo& info) {
  NetworkView* view = networkView();
  if (!view || info.senderActor != view->ControllerActor()) {
    engine().log().Warning("\"GiveAmmo\" of \"{}\" from actor {} refused: only the box's owner hands it out",
                           gameObject().name(), info.senderActor);
    return;
  }
  GiveLocalAmmo();
}

void PickUpProp::GiveLocalAmmo() {
  ++ammoGiven;
  // The clip goes to the weapon manager of this client's own player, which adds it to the weapon
  // in hand.
  for (auto* weapons : engine().FindObjectsOfType<PlayerWeaponManager>())
    if (weapons->IsMine()) {
      weapons->AddAmmo();
      return;
    }
}

void PickUpProp::PickUp() {
  ++pickUps;
  // Every client that received a pick-up is done with this prop.
  pickUpProcces = true;
  if (audioSource && !pickUpSound.empty())
    if (auto clip = engine().Service<platform::scene::AudioClips>().Get(pickUpSound)) audioSource->PlayOneShot(clip);
  if (visualObject) visualObject->SetActive(false);
  if (trigerColiider) trigerColiider->SetEnabled(false);
  // Can be reached once per received call, so destroyProcces keeps the removal to a single timer.
  // The delay leaves the box's audio source alive while the sound plays.
  if ((!networkView() || IsMine()) && !destroyProcces) {
    destroyProcces = true;
    StartRoutine(GameExtensions::Timer(kRemoveTime, [this] {
      if (networkView())
        network().Destroy(gameObject());
      else
        engine().Destroy(&gameObject());
    }));
  }
}
