// MapList: a map chooser of the lobby. It shows one MapEntity per map of the
// "MapDatabase", in the database's order, and remembers the chosen map's name.
#pragma once

#include <string>
#include <vector>

#include "lobby/MapDatabase.h"
#include "lobby/MapEntity.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"

class MapList : public platform::engine::Component {
 public:
  // The chosen map's name (empty while none is).
  const std::string& Map() const { return map_; }
  platform::engine::Ref<platform::engine::Transform> root;  // parent of the entries
  MapDatabase* mapDatabase = nullptr;
  platform::engine::GameObject* mapEntityTemplate = nullptr;
  std::vector<platform::engine::Ref<MapEntity>> mapEntityList;
  platform::engine::Ref<MapEntity> previousMapEntity;

  void OnSelectMap(const std::string& map);

  void Awake() override;

 private:
  std::string map_;
};
