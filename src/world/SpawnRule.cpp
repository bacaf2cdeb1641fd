/*
 * Picks the spawn route by testing private mode first, so the master client's role matters only in
 * a public room.
 */
#include "world/SpawnRule.h"

#include "foundation/GameExtensions.h"
#include "platform/net/NetworkClient.h"

namespace world {

SpawnRoute RouteSpawn(platform::engine::Engine& engine) {
  if (GameExtensions::IsPrivateMode(engine)) return SpawnRoute::Own;
  if (engine.Service<platform::net::NetworkClient>().IsMasterClient()) return SpawnRoute::RoomObject;
  return SpawnRoute::AskMaster;
}

}  // namespace world
