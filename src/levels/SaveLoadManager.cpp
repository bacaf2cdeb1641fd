/*
 * Turns the live room into a level record and back. F5 opens the dialog, whose callback calls
 * Save; that builds the record from the prop registry and passes it to the engine's file store.
 * Loading by name or from the lobby ends in Load(level), which spawns the props in one pass and
 * applies runtime data in a second. Wire links rest on list positions: BuildLevel writes each
 * partner's index, and Load looks it up in a vector with one slot for each saved prop, so the two
 * must keep the same numbering.
 */
#include "levels/SaveLoadManager.h"

#include <fmt/format.h>

#include <new>
#include <unordered_map>
#include <vector>

#include "foundation/GameExtensions.h"
#include "levels/SaveDialog.h"
#include "levels/SavePopupManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/Reflect.h"
#include "platform/physics/Rigidbody.h"
#include "wires/WireComponent.h"
#include "world/NetworkObjectManager.h"
#include "world/Prop.h"
#include "world/Providers.h"
#include "world/TemplateNames.h"

using platform::core::FloatList;
using platform::core::Variant;
using platform::core::VariantDict;
using platform::core::VariantList;
using platform::engine::GameObject;

SANDBOX_COMPONENT(SaveLoadManager) {}

namespace {
// The engine service behind Files. It holds levelFromLobby through the store, so the lobby's
// choice does not depend on a SaveLoadManager component existing.
struct LevelFiles {
  explicit LevelFiles(platform::engine::Engine& engine)
      : files(levels::SaveLoadExtensions::StorageDirectoryFor(
                  engine.application().persistentDataPath().string(),
                  engine.application().platform() == platform::engine::RuntimePlatform::Android),
              engine.application().maxFileSize()) {}
  levels::SaveLoadExtensions files;
};

void Tell(platform::engine::Engine& engine, const std::string& message) {
  // Without a Notices provider the message is dropped, which is why Save also logs its failures.
  if (auto* notices = world::Provider<world::Notices>(engine)) notices->PostNotice("<color=red>" + message + "</color>");
}
}  // namespace

levels::SaveLoadExtensions& SaveLoadManager::Files(platform::engine::Engine& engine) {
  return engine.Service<LevelFiles>().files;
}

// --- save -----------------------------------------------------------------------------------

levels::SerializableLevel SaveLoadManager::BuildLevel() {
  levels::SerializableLevel built;
  built.map = engine().activeSceneName();
  NetworkObjectManager* registry = NetworkObjectManager::Instance(engine());
  // A missing registry is not an error: the level then has its map name and no props.
  if (!registry) return built;
  bool privateRoom = GameExtensions::IsPrivateMode(engine());
  // Filled in the first pass for the second: places maps a prop to its index in built.props, and
  // wiresAt runs parallel to built.props with null for props that are not wires. Two passes are
  // needed because a wire's partner may come later in the registry.
  std::unordered_map<const Prop*, size_t> places;
  std::vector<WireComponent*> wiresAt;
  for (const auto& [id, ref] : registry->props()) {
    Prop* prop = ref.get();
    // A prop skipped here gets no index, so a wire linked to it records -1.
    if (!prop || (privateRoom && !prop->IsMine())) continue;
    levels::SerializableProp saved;
    saved.name = prop->gameObject().name();
    saved.uniqueId = prop->UniqueId();
    saved.position = prop->transform().position();
    saved.rotation = prop->transform().rotation();
    auto* body = prop->GetComponent<platform::physics::Rigidbody>();
    // The body's own state wins; the prop's flag serves only when there is no body.
    saved.isKinematic = body ? body->isKinematic() : prop->isKinematic;
    saved.instantiationData = prop->GetInstantiationData();
    saved.runtimeData = prop->GetRuntimeData();
    // The size before the push_back below is the index this prop is about to get, so these three
    // insertions must stay together and in this order.
    places.emplace(prop, built.props.size());
    wiresAt.push_back(dynamic_cast<WireComponent*>(prop));
    built.props.push_back(std::move(saved));
  }
  // The partners' places, element for element with "connectedIds" (the
  // component writes a live partner's UniqueId, skipping destroyed ones).
  for (size_t i = 0; i < built.props.size(); ++i) {
    WireComponent* wire = wiresAt[i];
    // Indices are written only beside an existing "connectedIds", since they pair up with it.
    if (!wire || !built.props[i].runtimeData || !built.props[i].runtimeData->Find("connectedIds")) continue;
    FloatList indices;
    for (const auto& partner : wire->connectedWireComponets) {
      const WireComponent* other = partner.get();
      if (!other) continue;
      auto place = places.find(other);
      // For example, a wire linked to the prop at place 2 and to one left out of the level gets
      // {2, -1}. Floats hold whole numbers exactly up to 16777216, so places below that survive
      // the conversion.
      indices.push_back(place == places.end() ? -1.f : static_cast<float>(place->second));
    }
    built.props[i].runtimeData->Set(std::string(kPartnerIndicesKey), Variant(std::move(indices)));
  }
  return built;
}

bool SaveLoadManager::Save(std::string_view name) {
  // Tested before BuildLevel, so a refused name leaves `level` unchanged; a failed write has
  // already replaced it.
  if (std::optional<std::string> problem = levels::SaveLoadExtensions::SaveNameProblem(name)) {
    Tell(engine(), *problem);
    engine().log().Warning("SaveLoadManager: not saved: {}", *problem);
    return false;
  }
  level = BuildLevel();
  try {
    Files(engine()).Save(level, name, "");
  } catch (const levels::SaveLoadError& e) {
    engine().log().Error("SaveLoadManager: level \"{}\" not saved: {}", name, e.what());
    Tell(engine(), fmt::format("Level \"{}\" could not be saved; the previous file is kept", name));
    return false;
  }
  engine().log().Info("SaveLoadManager: saved level \"{}\" ({} props)", name, level.props.size());
  return true;
}

void SaveLoadManager::ShowSaveList() {
  SaveDialog* dialog = SaveDialog::InGame(engine());
  if (!dialog) {
    engine().log().Error("SaveLoadManager: the in-game save dialog cannot be made");
    return;
  }
  // The callback captures this manager, so it must still exist when a name is picked.
  SavePopupManager::Instance(engine())->ShowSaveList(dialog->mainPanel.get(), dialog->root.get(),
                                                     [this](const std::string& name) { Save(name); });
}

void SaveLoadManager::Update() {
  if (engine().input().GetKeyDown(platform::engine::KeyCode::F5)) ShowSaveList();
}

// --- load -----------------------------------------------------------------------------------

namespace {

// The saved places of a wire's partners, when the file has them.
const FloatList* PartnerPlaces(const levels::SerializableProp& saved) {
  // Requires runtimeData to be set; Load queues only props that have it. An entry that is not a
  // FloatList also gives null and so selects the UniqueId path.
  const Variant* entry = saved.runtimeData->Find(SaveLoadManager::kPartnerIndicesKey);
  return entry ? entry->TryGet<FloatList>() : nullptr;
}

size_t WireCount(Prop* prop) {
  auto* wire = dynamic_cast<WireComponent*>(prop);
  return wire ? wire->connectedWireComponets.size() : 0;
}

}  // namespace

void SaveLoadManager::Load(const levels::SerializableLevel& level) {
  // Cleared before the session check, so a load without a session reports zeros and not the
  // previous result.
  lastLoad_ = {};
  world::Spawner* session = world::Provider<world::Spawner>(engine());
  if (!session) {
    engine().log().Error("SaveLoadManager: no game session to load the level into");
    return;
  }
  // `saved` points into the caller's level, which must stay unchanged during the call. The prop is
  // held as a Ref and tested again before use, as it may be gone by the second pass.
  struct Spawned {
    platform::engine::Ref<Prop> prop;
    const levels::SerializableProp* saved;
  };
  std::vector<Spawned> withRuntimeData;
  // The prop spawned for each saved place, null where none was.
  std::vector<platform::engine::Ref<Prop>> spawnedAt(level.props.size());
  for (size_t i = 0; i < level.props.size(); ++i) {
    const levels::SerializableProp& saved = level.props[i];
    // Skipping leaves the slot at i null instead of shifting the rest: if place 1 of three fails,
    // place 2 still means the third prop.
    if (world::ResolveTemplateName(engine(), saved.name).empty()) {
      lastLoad_.notSpawned.push_back(saved.name);
      continue;
    }
    std::optional<VariantList> data;
    // The saved data travels as the single element of a list; with none saved, the optional stays
    // empty.
    if (saved.instantiationData) data = VariantList{Variant(*saved.instantiationData)};
    GameObject* object = session->SpawnObjectMaster(saved.name, saved.position, saved.rotation, std::move(data));
    if (!object) {
      lastLoad_.notSpawned.push_back(saved.name);
      continue;
    }
    // Counts spawned objects, including one that has no Prop component.
    ++lastLoad_.propsRestored;
    Prop* prop = object->GetComponent<Prop>();
    spawnedAt[i] = platform::engine::Ref<Prop>(prop);
    if (saved.runtimeData && prop) withRuntimeData.push_back({platform::engine::Ref<Prop>(prop), &saved});
    if (auto* body = object->GetComponent<platform::physics::Rigidbody>()) body->SetKinematic(saved.isKinematic);
    if (prop) prop->isKinematic = saved.isKinematic;
  }
  for (const Spawned& spawned : withRuntimeData) {
    Prop* prop = spawned.prop.get();
    if (!prop) continue;
    const FloatList* places = PartnerPlaces(*spawned.saved);
    auto* wire = dynamic_cast<WireComponent*>(prop);
    // Props that are not wires, and wires without saved places, get the whole dictionary,
    // "connectedIds" included.
    if (!places || !wire) {
      prop->ApplyRuntimeDictionaryValues(*spawned.saved->runtimeData);
      lastLoad_.wireLinksRestored += static_cast<int>(WireCount(prop));
      continue;
    }
    // Linked by place, so the UniqueId lookup must not link them a second time.
    VariantDict values = *spawned.saved->runtimeData;
    // Erased from a copy because the level is const and the lobby's choice can be loaded again.
    values.Erase("connectedIds");
    wire->ApplyRuntimeDictionaryValues(values);
    for (float place : *places) {
      // The negated comparison refuses NaN as well as -1. The upper bound must be tested before
      // the cast, since converting an out-of-range float to size_t is undefined. With three
      // places, 2 passes and 3 is refused.
      if (!(place >= 0) || place >= static_cast<float>(spawnedAt.size())) continue;
      Prop* partner = spawnedAt[static_cast<size_t>(place)].get();
      // The partner is addressed by the ViewId of the newly spawned prop, not by an id from the
      // file.
      if (partner) wire->ConnectToWireComponent(partner->ViewId(), false);
    }
    // Adds the length of this wire's own list, so a link that both ends hold can count twice.
    lastLoad_.wireLinksRestored += static_cast<int>(WireCount(prop));
  }
}

bool SaveLoadManager::Load(std::string_view name) {
  levels::SerializableLevel loaded;
  // A failed read returns before Load(level) runs, so lastLoad_ still describes the earlier load.
  try {
    loaded = Files(engine()).Load<levels::SerializableLevel>(name, "");
  } catch (const levels::SaveLoadError& e) {
    engine().log().Error("SaveLoadManager: cannot load level \"{}\": {}", name, e.what());
    return false;
  } catch (const std::bad_alloc&) {
    engine().log().Error("SaveLoadManager: cannot load level \"{}\": not enough memory to read it", name);
    return false;
  }
  Load(loaded);
  return true;
}

void SaveLoadManager::LoadLevelFromLobby() {
  auto& files = Files(engine());
  // The choice is read and not cleared, so a later call loads it again.
  if (files.levelFromLobby) Load(*files.levelFromLobby);
}
