// What the session manager asks of level loading when its scene starts: the
// session, above the levels, finds the scene's loader through this interface,
// which the level subsystem's manager implements.
#pragma once

class LevelLoader {
 public:
  virtual ~LevelLoader() = default;
  // Loads the level chosen in the lobby, when there is one.
  virtual void LoadLevelFromLobby() = 0;
};
