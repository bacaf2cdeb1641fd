// NetworkedSingleton<T>: a single-instance manager that also receives the
// networking callbacks (connection, lobby, rooms, players, master client,
// properties, ownership) while it is enabled.
//
//   class LobbyManager : public NetworkedSingleton<LobbyManager> {
//     void OnMasterServerConnected() override { ... }
//   };
//   LobbyManager::Instance(engine)->Connect();
//
// It is a Singleton (Singletons.h) on the networking behaviour. A derived
// class that overrides Awake calls this class's first; one that overrides
// OnEnable or OnDisable calls the networking behaviour's.
#pragma once

#include "foundation/Singletons.h"
#include "platform/net/NetworkBehaviour.h"

template <class T, SingletonLifetime Lifetime = SingletonLifetime::Scene>
using NetworkedSingleton = Singleton<T, platform::net::NetworkBehaviour, Lifetime>;
