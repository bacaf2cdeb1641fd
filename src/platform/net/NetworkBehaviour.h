// NetworkBehaviour: a component that receives the networking callbacks while
// it is enabled and reaches its object's network view.
//
// A derived class that overrides OnEnable or OnDisable must call the base's,
// or it stops (or never starts) receiving callbacks.
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/net/NetworkCallbacks.h"

namespace platform::net {

class NetworkClient;
class NetworkView;

class NetworkBehaviour : public engine::Component, public NetworkCallbacks {
 public:
  void OnEnable() override;
  void OnDisable() override;

  NetworkClient& network() const;
  // The network view of this object, or else of the nearest parent that has
  // one; found on first use and again once the found one is gone.
  NetworkView* networkView() const;
  // This client controls the view (true without a view, like outside a room).
  bool IsMine() const;

 private:
  mutable engine::Ref<NetworkView> view_;
};

}  // namespace platform::net
