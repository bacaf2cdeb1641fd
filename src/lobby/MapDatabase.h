// The list of maps: one record per map scene, in the order the lobby shows them.
// Loaded from the resource store by the name "MapDatabase".
#pragma once

#include <string>
#include <vector>

#include "platform/engine/DataAsset.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Resources.h"
#include "platform/scene/Material.h"

namespace platform::engine {
class Engine;
}

struct MapData {
  std::string name;  // the map's scene name, also the room property "Map"
  platform::engine::AssetRef<platform::engine::Picture> icon;
  platform::engine::AssetRef<platform::scene::Material> Skybox;
  // Whether the session sets up the sky controller with Skybox.
  bool UseSkyboxBaseManager = true;
};

class MapDatabase : public platform::engine::DataAsset {
 public:
  std::vector<MapData> maps;

  // The first map named like the active scene, or null.
  const MapData* GetCurrentMapData(platform::engine::Engine& engine) const;
};
