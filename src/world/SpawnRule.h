// Where a spawn asked for on this client is made. The session's spawning and
// every feature that spawns follow this one rule:
//   - in a private room (and offline) each client makes its own props;
//   - in a public room props are room objects, made by the master client;
//   - any other client asks the master client, which counts the prop.
// The prop limit is PropCounter's: the client that makes a prop counts it.
#pragma once

namespace platform::engine {
class Engine;
}

namespace world {

enum class SpawnRoute {
  Own,         // made here, owned by this client (private room, offline)
  RoomObject,  // made here as a room object (the master client of a public room)
  AskMaster,   // asked of the master client (another client of a public room)
};

SpawnRoute RouteSpawn(platform::engine::Engine& engine);

}  // namespace world
