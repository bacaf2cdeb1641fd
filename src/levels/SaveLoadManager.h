// SaveLoadManager: loads a level file's props into the running game scene.
//
// For now it loads (the level chosen in the lobby, or a level by name); saving
// the room's props comes with the level saving's own work.
//
// The storage folder and the level chosen in the lobby belong to the engine:
// SaveLoadManager::Files(engine).
#pragma once

#include <string_view>

#include "foundation/Singletons.h"
#include "levels/SaveLoadExtensions.h"
#include "levels/LevelLoader.h"

class SaveLoadManager : public ComponentSingleton<SaveLoadManager>, public LevelLoader {
 public:
  // The engine's level files and the level chosen in the lobby.
  static levels::SaveLoadExtensions& Files(platform::engine::Engine& engine);

  // Spawns every saved prop first (skipping templates that no longer exist and
  // props the prop limit refuses), then hands each its runtime data, so that
  // links between props find their partners.
  void Load(const levels::SerializableLevel& level);
  // Reads level `name` from the save folder and loads it. A level that cannot
  // be read (missing, too large, malformed, a bad name) is logged with what is
  // wrong and where, and nothing is loaded: false.
  bool Load(std::string_view name);

  void LoadLevelFromLobby() override;
};
