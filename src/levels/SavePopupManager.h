// SavePopupManager: the list of level files that serves both directions of
// level saving. In a game scene the chosen name is saved over (or saved new);
// in the lobby it is the level the next room starts from. Whoever opens the
// dialog hands the callback that is done with the chosen name.
//
// A file of the save folder that cannot be read as a level (corrupt, foreign,
// too large) is still listed, marked unreadable: picking it does nothing but
// say so, and it can be deleted like any other.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"

class SavePopupEntity;

class SavePopupManager : public platform::engine::Component {
 public:
  static constexpr const char* kEntityTemplate = "SavePopupEntity";

  // The first SavePopupManager in the loaded scenes; when there is none, a
  // new scene object "SavePopupManager" with one.
  static SavePopupManager* Instance(platform::engine::Engine& engine);

  std::function<void(const std::string&)> executeWhenReady;
  platform::engine::AssetRef<platform::engine::GameObject> savePopupElementTemplate;
  std::vector<platform::engine::Ref<SavePopupEntity>> savePopupElements;
  platform::engine::Ref<platform::engine::GameObject> mainPanel;
  platform::engine::Ref<platform::engine::Transform> lastRoot;

  // Opens the dialog in `root`; `action` (alone: an earlier one is dropped)
  // gets the chosen level name.
  void ShowSaveList(platform::engine::GameObject* panel, platform::engine::Transform* root,
                    std::function<void(const std::string&)> action);
  // Rebuilds the entries from the save folder, in the folder's order.
  void UpdateList(platform::engine::Transform* root);
  // `levelPath` is a level name. With `updateList` the dialog stays open and
  // the list is rebuilt; without, it closes and the callback is cleared.
  void OnSelect(const std::string& levelPath, bool updateList);
  // Deletes the file save folder + `levelPath` when it exists.
  void OnRemove(const std::string& levelPath);

  // The level name of a file name: up to its first ".".
  static std::string LevelNameOf(const std::string& fileName);
};
