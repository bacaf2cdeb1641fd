/*
 * Fills the save dialog with one entry per level file and passes the chosen name to a single
 * callback. ShowSaveList stores the callback, panel and container, then UpdateList drops the old
 * entries, lists the folder and wires each new entry to OnSelect and OnRemove. OnSelect ends in
 * the callback by one of two routes: the dialog stays and the list is rebuilt in lastRoot, or the
 * dialog closes and the callback is used up.
 */
#include "levels/SavePopupManager.h"

#include <exception>

#include "levels/LevelFile.h"
#include "levels/SaveLoadManager.h"
#include "levels/SavePopupEntity.h"
#include "platform/engine/Engine.h"
#include "platform/files/FileStore.h"

using platform::engine::GameObject;
using platform::engine::Transform;

SANDBOX_COMPONENT(SavePopupManager) {
  t.Field("savePopupElementTemplate", &SavePopupManager::savePopupElementTemplate);
  t.Field("mainPanel", &SavePopupManager::mainPanel);
}

SavePopupManager* SavePopupManager::Instance(platform::engine::Engine& engine) {
  if (auto* found = engine.FindObjectOfType<SavePopupManager>()) return found;
  return &engine.CreateGameObject("SavePopupManager").AddComponent<SavePopupManager>();
}

std::string SavePopupManager::LevelNameOf(const std::string& fileName) {
  // With no dot, find gives npos and substr keeps the whole name; "Castle.old.dat" gives "Castle".
  return fileName.substr(0, fileName.find('.'));
}

void SavePopupManager::ShowSaveList(GameObject* panel, Transform* root, std::function<void(const std::string&)> action) {
  executeWhenReady = std::move(action);
  mainPanel = platform::engine::Ref<GameObject>(panel);
  lastRoot = platform::engine::Ref<Transform>(root);
  UpdateList(root);
  if (panel) panel->SetActive(true);
}

namespace {
// Whether a file of the save folder reads as a level. The whole file is read,
// so a list of many large files costs their reading; level files are small.
bool ReadsAsLevel(const levels::SaveLoadExtensions& files, const std::string& path) {
  // The size limit bounds the read, and a failed read counts the same as a failed parse.
  auto bytes = platform::files::ReadBytes(path, files.maxFileSize());
  if (!bytes) return false;
  try {
    levels::ReadLevel(*bytes);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
}  // namespace

void SavePopupManager::UpdateList(Transform* root) {
  auto& files = SaveLoadManager::Files(engine());
  std::string folder;
  try {
    // On a throw folder stays empty, so the old entries still go and the function stops before
    // listing.
    folder = files.SaveLocation();
  } catch (const levels::SaveLoadError& e) {
    engine().log().Error("SavePopupManager: {}", e.what());
  }
  // Destruction waits for the end of the frame: the old entries leave the
  // container now, so this frame already shows (and lists) only the new ones.
  for (const auto& entry : savePopupElements)
    if (entry) {
      entry->gameObject().SetActive(false);
      entry->transform().SetParent(nullptr, /*worldPositionStays=*/false);
      engine().Destroy(&entry->gameObject());
    }
  savePopupElements.clear();
  if (folder.empty() || !root) return;
  auto names = platform::files::List(folder, levels::SaveLoadExtensions::SaveType);
  if (!names) {
    engine().log().Error("SavePopupManager: {}", names.error());
    return;
  }
  std::string templateName = savePopupElementTemplate.empty() ? kEntityTemplate : savePopupElementTemplate.name;
  for (const std::string& fileName : *names) {
    GameObject* object = engine().Instantiate(templateName, platform::core::Vector3::zero(),
                                              platform::core::Quaternion::identity(), root);
    SavePopupEntity* entry = object ? object->GetComponent<SavePopupEntity>() : nullptr;
    if (!entry) {
      engine().log().Error("SavePopupManager: the entry template \"{}\" cannot be made", templateName);
      if (object) engine().Destroy(object);
      // The same template serves each file, so the first failure ends the rebuild; entries made
      // before it stay.
      return;
    }
    object->transform().SetParent(root, /*worldPositionStays=*/false);
    object->SetName(LevelNameOf(fileName));
    std::string path = folder + fileName;
    auto created = platform::files::CreationTime(path);
    std::string levelName = LevelNameOf(fileName);
    entry->unreadable = !ReadsAsLevel(files, path);
    // An unknown creation time is passed as 0, the first second of 1970.
    entry->Init(levelName, fileName, created ? *created : 0,
                [this](const std::string& name) { OnSelect(name, false); },
                [this](const std::string& name) { OnRemove(name); });
    savePopupElements.emplace_back(entry);
  }
}

void SavePopupManager::OnSelect(const std::string& levelPath, bool updateList) {
  if (updateList) {
    if (executeWhenReady) {
      // Runs a copy, because the callback may call ShowSaveList, which would replace
      // executeWhenReady while it is running. The member keeps its value for the next pick.
      auto action = executeWhenReady;
      action(levelPath);
      UpdateList(lastRoot.get());
    }
    return;
  }
  if (mainPanel) mainPanel->SetActive(false);
  if (executeWhenReady) {
    // Emptied before the call: if the callback opens the dialog again, the action it stores must
    // not be cleared afterwards.
    auto action = std::move(executeWhenReady);
    executeWhenReady = nullptr;
    action(levelPath);
  }
}

void SavePopupManager::OnRemove(const std::string& levelPath) {
  auto& files = SaveLoadManager::Files(engine());
  std::string path = files.PathSaveFolder() + levelPath;
  // The name is joined to the folder as text, so a separator in it could reach another folder. A
  // directory or a missing file is passed over without a log line.
  if (levelPath.empty() || levelPath.find_first_of("/\\") != std::string::npos || !platform::files::IsFile(path)) return;
  if (auto removed = platform::files::Remove(path); !removed)
    engine().log().Error("SavePopupManager: {}", removed.error());
}
