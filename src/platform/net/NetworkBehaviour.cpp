/*
 * Registers a component for networking callbacks while it is enabled, and caches its network view
 * in a Ref that is looked up again whenever it is empty.
 */
#include "platform/net/NetworkBehaviour.h"

#include "platform/engine/Engine.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"

namespace platform::net {

void NetworkBehaviour::OnEnable() { network().AddCallbackTarget(this); }

void NetworkBehaviour::OnDisable() { network().RemoveCallbackTarget(this); }

NetworkClient& NetworkBehaviour::network() const { return engine().Service<NetworkClient>(); }

NetworkView* NetworkBehaviour::networkView() const {
  if (!view_) view_.Reset(GetComponentInParent<NetworkView>(true));
  return view_.get();
}

bool NetworkBehaviour::IsMine() const {
  NetworkView* view = networkView();
  // Without a view nobody else can control the object.
  return !view || view->IsMine();
}

}  // namespace platform::net
