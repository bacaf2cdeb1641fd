#include "levels/SaveLoadManager.h"

#include <new>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/physics/Rigidbody.h"
#include "world/Prop.h"
#include "world/Providers.h"
#include "world/TemplateNames.h"

using platform::core::Variant;
using platform::core::VariantList;
using platform::engine::GameObject;

SANDBOX_COMPONENT(SaveLoadManager) {}

namespace {
struct LevelFiles {
  explicit LevelFiles(platform::engine::Engine& engine)
      : files(levels::SaveLoadExtensions::StorageDirectoryFor(
                  engine.application().persistentDataPath().string(),
                  engine.application().platform() == platform::engine::RuntimePlatform::Android),
              engine.application().maxFileSize()) {}
  levels::SaveLoadExtensions files;
};
}  // namespace

levels::SaveLoadExtensions& SaveLoadManager::Files(platform::engine::Engine& engine) {
  return engine.Service<LevelFiles>().files;
}

void SaveLoadManager::Load(const levels::SerializableLevel& level) {
  world::Spawner* session = world::Provider<world::Spawner>(engine());
  if (!session) {
    engine().log().Error("SaveLoadManager: no game session to load the level into");
    return;
  }
  struct Spawned {
    platform::engine::Ref<Prop> prop;
    const levels::SerializableProp* saved;
  };
  std::vector<Spawned> withRuntimeData;
  for (const levels::SerializableProp& saved : level.props) {
    if (world::ResolveTemplateName(engine(), saved.name).empty()) continue;
    std::optional<VariantList> data;
    if (saved.instantiationData) data = VariantList{Variant(*saved.instantiationData)};
    GameObject* object = session->SpawnObjectMaster(saved.name, saved.position, saved.rotation, std::move(data));
    if (!object) continue;
    Prop* prop = object->GetComponent<Prop>();
    if (saved.runtimeData && prop) withRuntimeData.push_back({platform::engine::Ref<Prop>(prop), &saved});
    if (auto* body = object->GetComponent<platform::physics::Rigidbody>()) body->SetKinematic(saved.isKinematic);
    if (prop) prop->isKinematic = saved.isKinematic;
  }
  for (const Spawned& spawned : withRuntimeData)
    if (spawned.prop) spawned.prop->ApplyRuntimeDictionaryValues(*spawned.saved->runtimeData);
}

bool SaveLoadManager::Load(std::string_view name) {
  levels::SerializableLevel level;
  try {
    level = Files(engine()).Load<levels::SerializableLevel>(name, "");
  } catch (const levels::SaveLoadError& e) {
    engine().log().Error("SaveLoadManager: cannot load level \"{}\": {}", name, e.what());
    return false;
  } catch (const std::bad_alloc&) {
    engine().log().Error("SaveLoadManager: cannot load level \"{}\": not enough memory to read it", name);
    return false;
  }
  Load(level);
  return true;
}

void SaveLoadManager::LoadLevelFromLobby() {
  auto& files = Files(engine());
  if (files.levelFromLobby) Load(*files.levelFromLobby);
}
