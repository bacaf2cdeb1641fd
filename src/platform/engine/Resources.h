// The resource store of one engine: templates, scenes, data assets, text
// assets and pictures by name, from the files under the assets folder.
//
// A name is the path under the assets folder without the file's kind suffix:
//   Props/Crate.template.json   template  "Props/Crate"
//   Scenes/Track.scene.json     scene     "Track" (scenes by file name)
//   Data/Maps.asset.json        data      "Data/Maps"
//   LocalizationText.xml        text      "LocalizationText"
//   Icons/Crate.png             picture   "Icons/Crate"
// Templates and data assets are loaded once and kept; a load failure is an
// AssetError naming the file and the path inside it, logged, and null returned.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/DataAsset.h"
#include "platform/engine/TypeRegistry.h"

namespace platform::engine {

class Engine;
class GameObject;

struct Picture {
  std::string name;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4, rows from the top
};

class Resources {
 public:
  Resources(Engine& engine, std::filesystem::path assetsDir);
  ~Resources();

  const std::filesystem::path& root() const { return root_; }
  bool Exists(AssetKind kind, std::string_view name) const;

  // A template's prototype (see GameObject::isPrototype); null on failure with
  // the reason in `error` (and logged when no `error` is passed).
  GameObject* LoadTemplate(std::string_view name);
  GameObject* LoadTemplate(std::string_view name, std::string& error);
  // Template names under a folder ("Props" lists "Props/Crate", ...), sorted.
  std::vector<std::string> ListTemplates(std::string_view folder) const;
  // A template from JSON text (tests, generated content); replaces one of the same name.
  GameObject* AddTemplate(std::string name, const std::string& json, std::string& error);

  DataAsset* LoadDataAsset(std::string_view name, std::string& error);
  template <class T>
  T* Load(std::string_view name) {
    std::string error;
    return dynamic_cast<T*>(LoadDataAsset(name, error));
  }

  const std::string* LoadText(std::string_view name);
  void AddText(std::string name, std::string text);
  const Picture* LoadPicture(std::string_view name);
  void AddPicture(std::string name, Picture picture);

  // The file of a scene; empty when there is none.
  std::filesystem::path ScenePath(std::string_view name) const;
  std::vector<std::string> SceneNames() const;
  // Builds the scene's objects and, once the whole file has been read and
  // checked, calls `replaceCurrent` (the engine tears down the current scene)
  // and hands them to the engine. A scene that fails to load changes nothing.
  bool InstantiateScene(std::string_view name, std::string& error,
                        const std::function<void()>& replaceCurrent = {});

 private:
  void Index();
  GameObject* BuildTemplate(const std::string& name, const std::string& file,
                            const std::string& text, std::string& error);

  Engine& engine_;
  std::filesystem::path root_;
  std::map<std::string, std::filesystem::path, std::less<>> files_[5];
  std::map<std::string, GameObject*, std::less<>> templates_;
  std::vector<std::unique_ptr<GameObject>> prototypes_;
  std::map<std::string, std::unique_ptr<DataAsset>, std::less<>> assets_;
  std::map<std::string, std::string, std::less<>> texts_;
  std::map<std::string, Picture, std::less<>> pictures_;
};

}  // namespace platform::engine
