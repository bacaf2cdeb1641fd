/*
 * Pauses network dispatch, asks for the scene and waits for the engine's sceneLoaded event to
 * finish the start.
 */
#include "lobby/MapLoader.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkClient.h"

SANDBOX_COMPONENT(MapLoader) {}

bool MapLoader::LoadMap(const std::string& name) {
  engine().DontDestroyOnLoad(gameObject());
  // A nonzero id means already subscribed, so a second call does not create the session manager
  // twice.
  if (!subscription_) subscription_ = engine().sceneLoaded.Add([this](const std::string& n) { OnSceneLoaded(n); });
  // Set before the load is requested, since OnSceneLoaded compares against it.
  sceneName = name;
  engine().Service<platform::net::NetworkClient>().SetDispatchPaused(true);
  if (!engine().LoadScene(name)) {
    // The lobby stays; what was waiting is handed out again.
    engine().log().Error("MapLoader: the map \"{}\" could not be loaded", name);
    engine().Service<platform::net::NetworkClient>().SetDispatchPaused(false);
    return false;
  }
  return true;
}

void MapLoader::OnSceneLoaded(const std::string& name) {
  // Other scenes also raise this event; only the requested one starts the game.
  if (name != sceneName) return;
  engine().Instantiate("GameManager", platform::core::Vector3::zero(), platform::core::Quaternion::identity());
  engine().Destroy(&gameObject());
}

void MapLoader::OnDisable() {
  if (subscription_) engine().sceneLoaded.Remove(subscription_);
  subscription_ = 0;
}
