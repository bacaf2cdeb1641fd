// NetworkedSingleton<T>: a single-instance manager that also receives the
// networking callbacks (connection, lobby, rooms, players, master client,
// properties, ownership) while it is enabled.
//
//   class LobbyManager : public NetworkedSingleton<LobbyManager> {
//     void OnMasterServerConnected() override { ... }
//   };
//   LobbyManager::Instance(engine)->Connect();
//
// Instance follows the rule of the other singletons (Singletons.h): the
// engine's cached instance, searched for in the loaded scenes when the cache
// is empty or its target was destroyed. A derived class that overrides
// OnEnable or OnDisable must call this class's.
#pragma once

#include "platform/engine/Engine.h"
#include "foundation/Singletons.h"
#include "platform/net/NetworkBehaviour.h"

template <class T>
class NetworkedSingleton : public platform::net::NetworkBehaviour {
 public:
  static T* Instance(platform::engine::Engine& engine) { return FindSingleton<T>(engine); }
};
