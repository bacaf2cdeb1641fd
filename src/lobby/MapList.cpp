/*
 * Builds the chooser once in Awake and then keeps one entry highlighted. A click on an entry and
 * the initial choice both go through OnSelectMap, which moves the highlight and stores the name
 * that Map() returns.
 */
#include "lobby/MapList.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"

SANDBOX_COMPONENT(MapList) { t.Field("root", &MapList::root); }

void MapList::Awake() {
  auto& resources = engine().resources();
  mapDatabase = resources.Load<MapDatabase>("MapDatabase");
  mapEntityTemplate = resources.LoadTemplate("MapEntity");
  if (!mapDatabase || !mapEntityTemplate) {
    engine().log().Error("MapList: the \"{}\" did not load", mapDatabase ? "MapEntity template" : "MapDatabase");
    return;
  }
  for (const MapData& map : mapDatabase->maps) {
    platform::engine::GameObject* copy = engine().Instantiate(*mapEntityTemplate, root.get());
    MapEntity* entity = copy ? copy->GetComponent<MapEntity>() : nullptr;
    if (!entity) continue;
    // Local layout kept: the entry sits under the root as the template lays it out.
    if (root) copy->transform().SetParent(root.get(), /*worldPositionStays=*/false);
    // The handler captures its own copy of the name, so a later click does not depend on the
    // database record.
    std::string name = map.name;
    entity->Setup(name, map.icon.name, [this, name] { OnSelectMap(name); });
    mapEntityList.emplace_back(entity);
  }
  if (!mapDatabase->maps.empty()) OnSelectMap(mapDatabase->maps.front().name);
}

void MapList::OnSelectMap(const std::string& map) {
  if (previousMapEntity) previousMapEntity->SetHighlight(false);
  previousMapEntity.Reset(nullptr);
  for (const auto& entity : mapEntityList)
    if (entity && entity->gameObject().name() == map) {
      entity->SetHighlight(true);
      previousMapEntity = entity;
      break;
    }
  // The name is stored even when no entry matches, so the choice does not depend on a highlight.
  map_ = map;
}
