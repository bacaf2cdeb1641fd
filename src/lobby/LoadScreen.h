// LoadScreen: the way into the lobby: loads the scene "Lobby" in place of the current one.
#pragma once

#include "platform/engine/Component.h"

class LoadScreen : public platform::engine::Component {
 public:
  void LoadLobby();
};
