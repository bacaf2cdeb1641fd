/*
 * Exposes the map records to the engine's reflection and finds the active scene's record by exact
 * name.
 */
#include "lobby/MapDatabase.h"

#include "platform/engine/Engine.h"

SANDBOX_RECORD(MapData) {
  t.Field("name", &MapData::name);
  t.Field("icon", &MapData::icon);
  t.Field("Skybox", &MapData::Skybox);
  t.Field("UseSkyboxBaseManager", &MapData::UseSkyboxBaseManager);
}

SANDBOX_DATA_ASSET(MapDatabase) { t.Field("maps", &MapDatabase::maps); }

const MapData* MapDatabase::GetCurrentMapData(platform::engine::Engine& engine) const {
  // The order of maps decides between duplicates: the earlier record wins.
  for (const MapData& map : maps)
    if (map.name == engine.activeSceneName()) return &map;
  return nullptr;
}
