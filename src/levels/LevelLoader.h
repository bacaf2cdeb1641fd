// What the session manager asks of level loading when its scene starts.
//
// Level loading spawns through the session manager, so it sits above it; the
// session reaches it through this interface, which the level subsystem's
// manager implements, rather than by name.
#pragma once

class LevelLoader {
 public:
  virtual ~LevelLoader() = default;
  // Loads the level chosen in the lobby, when there is one.
  virtual void LoadLevelFromLobby() = 0;
};
