// SaveLoadManager: saves the room's props as a level file, and loads a level
// file's props into the running game scene.
//
// Wires are written as the partners' UniqueId ("connectedIds", which existing
// files and readers use) and, beside it, as the partners' places in the
// level's prop list ("connectedPropIndices", -1 for a partner that is not in
// the level). Two props at the same distance from the origin share a UniqueId;
// their places never collide, so a loader that finds the places links by them
// and falls back to UniqueId for files that lack them.
//
// The storage folder and the level chosen in the lobby belong to the engine:
// SaveLoadManager::Files(engine).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/Singletons.h"
#include "levels/LevelLoader.h"
#include "levels/SaveLoadExtensions.h"

class SaveLoadManager : public ComponentSingleton<SaveLoadManager>, public LevelLoader {
 public:
  static constexpr std::string_view kPartnerIndicesKey = "connectedPropIndices";

  // The engine's level files and the level chosen in the lobby.
  static levels::SaveLoadExtensions& Files(platform::engine::Engine& engine);

  // The level record last built by Save.
  levels::SerializableLevel level;

  // Walks the registered props (in a private room only this client's own)
  // into `level` and writes it as level `name`, replacing a file of that
  // name. A refused name or a failed write is told to the player as a notice
  // and leaves the previous file as it was: false.
  bool Save(std::string_view name);
  // The walk alone, as Save does it.
  levels::SerializableLevel BuildLevel();

  // Spawns every saved prop first (skipping templates that no longer exist and
  // props the prop limit refuses), then hands each its runtime data, so that
  // links between props find their partners.
  void Load(const levels::SerializableLevel& level);
  // Reads level `name` from the save folder and loads it. A level that cannot
  // be read (missing, too large, malformed, a bad name) is logged with what is
  // wrong and where, and nothing is loaded: false.
  bool Load(std::string_view name);

  // Opens the save dialog on the in-game save panels; the name picked or
  // typed there is saved.
  void ShowSaveList();

  void LoadLevelFromLobby() override;
  // F5 opens the save dialog (until the in-game menu has a button for it).
  void Update() override;

  // What the last Load did: for the headless start from a level file.
  struct LoadReport {
    int propsRestored = 0;
    int wireLinksRestored = 0;
    std::vector<std::string> notSpawned;  // template names, in file order
  };
  const LoadReport& lastLoad() const { return lastLoad_; }

 private:
  LoadReport lastLoad_;
};
