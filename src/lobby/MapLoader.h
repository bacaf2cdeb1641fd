// MapLoader: loads a map scene and starts the game there. It survives the
// scene load, creates the session manager from the template "GameManager"
// once the map's scene is in, and then destroys itself.
//
// The network's dispatch stays paused from the call until the session manager
// resumes it, so nothing received while the map loads is handed to the lobby.
#pragma once

#include <string>

#include "platform/core/Event.h"
#include "platform/engine/Component.h"

class MapLoader : public platform::engine::Component {
 public:
  std::string sceneName;  // the map scene being loaded

  // False (logged, nothing changed) when the map's scene cannot be loaded.
  bool LoadMap(const std::string& name);

  void OnDisable() override;

 private:
  void OnSceneLoaded(const std::string& name);
  platform::core::ListenerId subscription_ = 0;
};
