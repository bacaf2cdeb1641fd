/*
 * Walks the assets folder once at construction and records file paths by kind and name; contents
 * are read only when a load call asks for them. The loaders for templates, data assets, texts and
 * pictures look among the loaded items first, then in the path index, and store a result only on
 * success, so a failed load is tried again next time. ObjectBuilder turns JSON into object trees
 * for templates and scenes, and owns the objects until its caller moves them out. Scenes are not
 * cached: InstantiateScene reads the file on every call and hands new objects to the engine.
 */
#include "platform/engine/Resources.h"

#include <stb_image.h>

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Reflect.h"
#include "platform/files/FileStore.h"

namespace platform::engine {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Used as indexes into files_, which has five slots, so the enum values must stay within 0 to 4.
constexpr int kTemplate = static_cast<int>(AssetKind::Template);
constexpr int kScene = static_cast<int>(AssetKind::Scene);
constexpr int kData = static_cast<int>(AssetKind::DataAsset);
constexpr int kText = static_cast<int>(AssetKind::Text);
constexpr int kPicture = static_cast<int>(AssetKind::Picture);

// The size test comes first because the subtraction would wrap around for a string shorter than
// the suffix.
bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}


// Turns a parse error into an AssetError that starts with the file and the byte offset, so the
// loaders can pass its text on unchanged.
json Parse(const std::string& text, const std::string& file) {
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    throw AssetError(file + ": invalid JSON at byte " + std::to_string(e.byte) + ": " + e.what());
  }
}

// Build rejects a key that is not listed here, so a misspelt "postion" fails the load instead of
// being ignored. A new key needs an entry here as well as the code that reads it.
const std::vector<std::string_view> kObjectKeys = {"name", "tag", "layer", "active", "position",
                                                   "rotation", "scale", "components", "children",
                                                   "template"};

// Applies only the keys that are present. On a copy of a template the other values therefore stay
// as the template set them. Position, rotation and scale are local to the parent.
void ReadPose(GameObject& go, const json& j, LoadContext& ctx) {
  Transform& t = go.transform();
  if (j.contains("position")) {
    PathScope s(ctx, ".position");
    t.SetLocalPosition(reflect::ReadVector3(j["position"], ctx));
  }
  if (j.contains("rotation")) {
    PathScope s(ctx, ".rotation");
    t.SetLocalRotation(reflect::ReadQuaternion(j["rotation"], ctx));
  }
  if (j.contains("scale")) {
    PathScope s(ctx, ".scale");
    t.SetLocalScale(reflect::ReadVector3(j["scale"], ctx));
  }
  if (j.contains("tag")) {
    PathScope s(ctx, ".tag");
    std::string tag;
    reflect::Read(tag, j["tag"], ctx);
    go.SetTag(tag);
  }
  if (j.contains("layer")) {
    PathScope s(ctx, ".layer");
    const json& layer = j["layer"];
    // Stays -1 for a value that is neither a text nor an integer, such as 2.5, so the range check
    // below rejects it together with out-of-range numbers.
    int index = -1;
    if (layer.is_string()) index = Layers::NameToLayer(layer.get<std::string>());
    else if (layer.is_number_integer()) index = layer.get<int>();
    if (index < 0 || index >= Layers::Count) ctx.Fail("unknown layer " + layer.dump());
    go.SetLayer(index);
  }
  if (j.contains("active")) {
    PathScope s(ctx, ".active");
    bool active = true;
    reflect::Read(active, j["active"], ctx);
    go.SetActive(active);
  }
}

}  // namespace

// Builds objects of one file as prototypes; the caller decides whether they
// stay prototypes (templates) or join the scene (scenes).
class ObjectBuilder {
 public:
  ObjectBuilder(Engine& engine, LoadContext& ctx, bool allowTemplates)
      : engine_(engine), ctx_(ctx), allowTemplates_(allowTemplates) {}

  // Builds one object and, by recursion, its children, and returns the object while built_ keeps
  // ownership. Errors leave as exceptions, and whatever was built so far is freed with the
  // builder.
  GameObject* Build(const json& j, GameObject* parent) {
    if (!j.is_object()) ctx_.Fail("expected an object, got " + reflect::JsonKind(j));
    for (const auto& [key, value] : j.items())
      if (std::find(kObjectKeys.begin(), kObjectKeys.end(), key) == kObjectKeys.end())
        ctx_.Fail("unknown key \"" + key + "\"");
    // Checked by hand because value() below would throw the JSON library's own type error, which
    // lacks the path inside the file.
    if (j.contains("name") && !j["name"].is_string()) ctx_.Fail("name must be a text");
    std::string name = j.value("name", std::string());

    GameObject* go = nullptr;
    if (j.contains("template")) {
      // Templates are built with this switched off, so a template cannot contain another one and
      // LoadTemplate does not recurse through here.
      if (!allowTemplates_) ctx_.Fail("\"template\" is only allowed in scenes");
      if (!j["template"].is_string()) {
        if (name.empty()) ctx_.Fail("template must be a text");
        // The scope for this object opens only further down, once its final name is known, so this
        // error adds the name itself.
        PathScope scope(ctx_, name);
        ctx_.Fail("template must be a text");
      }
      std::string templateName = j["template"].get<std::string>();
      std::string error;
      GameObject* prototype = engine_.resources().LoadTemplate(templateName, error);
      if (!prototype) ctx_.Fail("template \"" + templateName + "\" failed to load: " + error);
      GameObject* root = nullptr;
      // The copies go into built_ like plain objects, so a later failure in the scene frees them
      // too. The prototype stays with Resources and can be copied again.
      auto copies = engine_.CloneHierarchy(*prototype, root);
      for (auto& c : copies) built_.push_back(std::move(c));
      go = root;
      // A name in the scene file replaces the one copied from the template; without it the copy's
      // name stays.
      if (!name.empty()) go->SetName(name);
    } else {
      auto owned = std::make_unique<GameObject>(engine_, name.empty() ? "GameObject" : name);
      go = owned.get();
      go->prototype_ = true;
      built_.push_back(std::move(owned));
    }
    // Opened after the object exists because an unnamed one takes its name from the template or
    // the default.
    PathScope scope(ctx_, go->name());
    // Links the two transforms directly instead of calling SetParent, which would recompute the
    // local pose to keep the world pose and report a parent change. The pose in the file is
    // already local.
    if (parent) {
      go->transform_.parent_ = &parent->transform_;
      parent->transform_.children_.push_back(&go->transform_);
    }
    ReadPose(*go, j, ctx_);

    // On a copy of a template these are created in addition to the components it already has; an
    // entry does not edit an existing component.
    if (j.contains("components")) {
      const json& list = j["components"];
      if (!list.is_array()) ctx_.Fail("components must be a list");
      for (size_t i = 0; i < list.size(); ++i) ReadComponent(*go, list[i], i);
    }
    if (j.contains("children")) {
      const json& list = j["children"];
      if (!list.is_array()) ctx_.Fail("children must be a list");
      for (const auto& child : list) Build(child, go);
    }
    return go;
  }

  std::vector<std::unique_ptr<GameObject>>& built() { return built_; }

 private:
  // Creates one component from its "type" and fills it from the remaining keys. The type must be
  // registered as a component and have a factory; an unknown field fails the whole load.
  void ReadComponent(GameObject& go, const json& j, size_t index) {
    PathScope scope(ctx_, "components[" + std::to_string(index) + "]");
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
      ctx_.Fail("a component needs a \"type\"");
    std::string typeName = j["type"].get<std::string>();
    const ComponentType* type = TypeRegistry::Global().Find(typeName);
    if (!type || type->kind != TypeKind::Component) ctx_.Fail("unknown component \"" + typeName + "\"");
    if (!type->createComponent) ctx_.Fail("component \"" + typeName + "\" cannot be created");
    std::unique_ptr<Component> component = type->createComponent();
    // Attach takes over the owning pointer, so the fields are set through this raw one, which the
    // object keeps alive.
    Component* raw = component.get();
    go.Attach(std::move(component), type->hooks, type);
    PathScope typeScope(ctx_, typeName);
    for (const auto& [key, value] : j.items()) {
      // "type" and "enabled" are handled before the field lookup, so a component field with either
      // name could not be set from a file.
      if (key == "type") continue;
      if (key == "enabled") {
        if (!value.is_boolean()) ctx_.Fail("enabled must be a boolean");
        raw->enabled_ = value.get<bool>();
        continue;
      }
      const FieldInfo* field = type->FindField(key);
      if (!field) ctx_.Fail("unknown field \"" + key + "\"");
      PathScope fieldScope(ctx_, "." + key);
      reflect::ReadField(*field, static_cast<Component*>(raw), value, ctx_);
    }
  }

  Engine& engine_;
  LoadContext& ctx_;
  bool allowTemplates_;
  std::vector<std::unique_ptr<GameObject>> built_;
};

// The index is a snapshot: a file put into the folder later is not found by name, while items
// passed to the Add methods are.
Resources::Resources(Engine& engine, fs::path assetsDir) : engine_(engine), root_(std::move(assetsDir)) {
  Index();
}

// Defined here rather than in the header, where GameObject is only forward declared and the
// unique_ptr members could not delete it.
Resources::~Resources() = default;

void Resources::Index() {
  std::error_code ec;
  // A missing folder is only a warning. The index stays empty, and content can still come in
  // through the Add methods.
  if (!fs::is_directory(root_, ec)) {
    engine_.log().Warning("assets folder {} not found", root_.string());
    return;
  }
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string rel = fs::relative(it->path(), root_).generic_string();
    // The JSON suffixes are tested before the general case, which would cut only ".json". The
    // numbers are the suffix lengths: ".template.json" has 14 characters, so
    // "Props/Crate.template.json" becomes "Props/Crate".
    if (EndsWith(rel, ".template.json")) {
      files_[kTemplate][rel.substr(0, rel.size() - 14)] = it->path();
    } else if (EndsWith(rel, ".scene.json")) {
      // Scenes drop their folder, so two scene files with the same file name share one entry and
      // the one visited last stays.
      std::string name = it->path().filename().string();
      files_[kScene][name.substr(0, name.size() - 11)] = it->path();
    } else if (EndsWith(rel, ".asset.json")) {
      files_[kData][rel.substr(0, rel.size() - 11)] = it->path();
    } else if (EndsWith(rel, ".png")) {
      files_[kPicture][rel.substr(0, rel.size() - 4)] = it->path();
    } else {
      auto dot = rel.rfind('.');
      auto slash = rel.rfind('/');
      // Cuts the extension only if the last dot lies in the file name. "Data/notes.v2.txt" becomes
      // "Data/notes.v2", but "a.b/readme" stays whole because its dot belongs to the folder.
      std::string name = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? rel.substr(0, dot) : rel;
      files_[kText][name] = it->path();
    }
  }
}

// True for an indexed file, even one not loaded yet, and for an item added from memory. Scenes
// come only from files, so the index alone decides for them.
bool Resources::Exists(AssetKind kind, std::string_view name) const {
  int k = static_cast<int>(kind);
  if (files_[k].count(name)) return true;
  switch (kind) {
    case AssetKind::Template: return templates_.count(name) > 0;
    case AssetKind::Text: return texts_.count(name) > 0;
    case AssetKind::Picture: return pictures_.count(name) > 0;
    case AssetKind::DataAsset: return assets_.count(name) > 0;
    default: return false;
  }
}

GameObject* Resources::LoadTemplate(std::string_view name) {
  std::string error;
  GameObject* prototype = LoadTemplate(name, error);
  if (!prototype) engine_.log().Error("{}", error);
  return prototype;
}

// Loaded templates are looked up before files, so one passed to AddTemplate hides a file of the
// same name.
GameObject* Resources::LoadTemplate(std::string_view name, std::string& error) {
  if (auto it = templates_.find(name); it != templates_.end()) return it->second;
  auto file = files_[kTemplate].find(name);
  if (file == files_[kTemplate].end()) {
    error = "no template named \"" + std::string(name) + "\"";
    return nullptr;
  }
  auto text = files::ReadText(file->second);
  if (!text) {
    error = text.error();
    return nullptr;
  }
  return BuildTemplate(std::string(name), file->second.string(), *text, error);
}

// The name in angle brackets, such as "<Props/Crate>", stands in for a file path in error
// messages.
GameObject* Resources::AddTemplate(std::string name, const std::string& jsonText, std::string& error) {
  // A template that fails to build leaves the one it was to replace.
  return BuildTemplate(name, "<" + name + ">", jsonText, error);
}

// Shared by file and in-memory templates. Nothing is registered until the build and the deferred
// work have succeeded, so an error leaves templates_ and prototypes_ as they were.
GameObject* Resources::BuildTemplate(const std::string& name, const std::string& file,
                                     const std::string& text, std::string& error) {
  // Declared before the builder, which keeps a reference to it and so must be destroyed first.
  LoadContext ctx(&engine_, file);
  ObjectBuilder builder(engine_, ctx, /*allowTemplates=*/false);
  try {
    json j = Parse(text, file);
    // An unnamed root takes the last part of the template name: "Props/Crate" gives "Crate". This
    // has to happen before Build, which would otherwise call it "GameObject".
    if (j.is_object() && !j.contains("name")) {
      auto slash = name.rfind('/');
      j["name"] = slash == std::string::npos ? name : name.substr(slash + 1);
    }
    GameObject* root = builder.Build(j, nullptr);
    ctx.SetRoots({root});
    // Deferred work waits until the whole tree exists.
    ctx.RunDeferred();
    root->RecomputeActiveSilently();
    // prototypes_ owns the objects and templates_ only points to roots. When a template is
    // replaced, the old objects stay in prototypes_, so pointers to them remain valid.
    for (auto& owned : builder.built()) prototypes_.push_back(std::move(owned));
    templates_[name] = root;
    return root;
  } catch (const AssetError& e) {
    error = e.what();
  } catch (const std::exception& e) {
    error = file + ": " + e.what();
  }
  // Partly built objects are freed without hooks.
  return nullptr;
}

std::vector<std::string> Resources::ListTemplates(std::string_view folder) const {
  std::string prefix(folder);
  // The slash keeps "Props" from also matching "PropsOld/Crate". An empty folder leaves the prefix
  // empty and lists every template.
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  std::vector<std::string> out;
  for (const auto& [name, path] : files_[kTemplate])
    if (name.compare(0, prefix.size(), prefix) == 0) out.push_back(name);
  // Adds the templates that exist only in memory; those with a file are already in the list.
  for (const auto& [name, proto] : templates_)
    if (name.compare(0, prefix.size(), prefix) == 0 && !files_[kTemplate].count(name)) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

// Returns the one shared instance, owned by assets_. Failures are logged here as well as returned
// in the error text, unlike in the LoadTemplate overload with an error argument.
DataAsset* Resources::LoadDataAsset(std::string_view name, std::string& error) {
  if (auto it = assets_.find(name); it != assets_.end()) return it->second.get();
  auto file = files_[kData].find(name);
  if (file == files_[kData].end()) {
    error = "no data asset named \"" + std::string(name) + "\"";
    engine_.log().Error("{}", error);
    return nullptr;
  }
  std::string path = file->second.string();
  try {
    auto text = files::ReadText(file->second);
    if (!text) throw AssetError(text.error());
    json j = Parse(*text, path);
    LoadContext ctx(&engine_, path);
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) ctx.Fail("a data asset needs a \"type\"");
    std::string typeName = j["type"].get<std::string>();
    const ComponentType* type = TypeRegistry::Global().Find(typeName);
    if (!type || type->kind != TypeKind::DataAsset || !type->createAsset)
      ctx.Fail("unknown data asset type \"" + typeName + "\"");
    std::unique_ptr<DataAsset> asset = type->createAsset();
    asset->assetName_ = std::string(name);
    for (const auto& [key, value] : j.items()) {
      if (key == "type") continue;
      const FieldInfo* field = type->FindField(key);
      if (!field) ctx.Fail("unknown field \"" + key + "\" of " + typeName);
      PathScope scope(ctx, key);
      reflect::ReadField(*field, static_cast<DataAsset*>(asset.get()), value, ctx);
    }
    ctx.RunDeferred();
    DataAsset* raw = asset.get();
    // Stored only after every field has been read and the deferred work has run, so a half-filled
    // asset is never found by name.
    assets_[std::string(name)] = std::move(asset);
    return raw;
  } catch (const AssetError& e) {
    error = e.what();
    engine_.log().Error("{}", error);
    return nullptr;
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    engine_.log().Error("{}", error);
    return nullptr;
  }
}

// Null without a log entry means the name is unknown; a file that cannot be read is logged. The
// pointer stays valid while other texts are added, because map entries do not move, but AddText
// with the same name changes the text behind it.
const std::string* Resources::LoadText(std::string_view name) {
  if (auto it = texts_.find(name); it != texts_.end()) return &it->second;
  auto file = files_[kText].find(name);
  if (file == files_[kText].end()) return nullptr;
  auto text = files::ReadText(file->second);
  if (!text) {
    engine_.log().Error("{}", text.error());
    return nullptr;
  }
  return &(texts_[std::string(name)] = std::move(*text));
}

void Resources::AddText(std::string name, std::string text) { texts_[std::move(name)] = std::move(text); }

const Picture* Resources::LoadPicture(std::string_view name) {
  if (auto it = pictures_.find(name); it != pictures_.end()) return &it->second;
  auto file = files_[kPicture].find(name);
  if (file == files_[kPicture].end()) return nullptr;
  int w = 0, h = 0, channels = 0;
  // The 4 asks for four channels whatever the file holds, which the copy below relies on; the
  // file's own count lands in channels.
  unsigned char* pixels = stbi_load(file->second.string().c_str(), &w, &h, &channels, 4);
  if (!pixels) {
    engine_.log().Error("{}: not a readable picture ({})", file->second.string(), stbi_failure_reason());
    return nullptr;
  }
  Picture picture;
  picture.name = std::string(name);
  picture.width = w;
  picture.height = h;
  // The cast makes the product a size_t before it can overflow an int. A 2 by 3 picture copies 24
  // bytes.
  picture.rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
  stbi_image_free(pixels);
  return &(pictures_[std::string(name)] = std::move(picture));
}

void Resources::AddPicture(std::string name, Picture picture) {
  // Copied before the next line moves the name into the map key.
  picture.name = name;
  pictures_[std::move(name)] = std::move(picture);
}

fs::path Resources::ScenePath(std::string_view name) const {
  auto it = files_[kScene].find(name);
  return it == files_[kScene].end() ? fs::path() : it->second;
}

std::vector<std::string> Resources::SceneNames() const {
  std::vector<std::string> out;
  for (const auto& [name, path] : files_[kScene]) out.push_back(name);
  return out;
}

// Works in two stages: build and check everything in the builder, then replace the current scene
// and hand the new objects over. Errors in the first stage return false before replaceCurrent is
// called.
bool Resources::InstantiateScene(std::string_view name, std::string& error,
                                 const std::function<void()>& replaceCurrent) {
  fs::path path = ScenePath(name);
  std::string file = path.string();
  try {
    auto text = files::ReadText(path);
    if (!text) throw AssetError(text.error());
    json j = Parse(*text, file);
    LoadContext ctx(&engine_, file);
    if (!j.is_object() || !j.contains("objects") || !j["objects"].is_array())
      ctx.Fail("a scene needs a list \"objects\"");
    for (const auto& [key, value] : j.items())
      if (key != "objects") ctx.Fail("unknown key \"" + key + "\"");
    ObjectBuilder builder(engine_, ctx, /*allowTemplates=*/true);
    std::vector<GameObject*> roots;
    for (const auto& object : j["objects"]) roots.push_back(builder.Build(object, nullptr));
    // A scene may have several roots, where a template passes exactly one.
    ctx.SetRoots(roots, /*pathsStartAtRootNames=*/true);
    ctx.RunDeferred();
    // Built and checked: only now does the current scene go.
    if (replaceCurrent) replaceCurrent();
    // Hand every root to the scene, each with the objects built under it; they
    // wake together, so that every Awake finds the whole scene.
    auto& built = builder.built();
    std::vector<GameObject*> active;
    for (GameObject* root : roots) {
      std::vector<std::unique_ptr<GameObject>> mine;
      // IsChildOf also counts the root itself. Entries already moved to an earlier root are null
      // and must be skipped before they are dereferenced.
      for (auto& owned : built)
        if (owned && owned->transform().IsChildOf(root->transform())) mine.push_back(std::move(owned));
      engine_.Adopt(std::move(mine), root, nullptr, /*activate=*/false);
      // Inactive roots are adopted too, but left out of the activation below.
      if (root->activeSelf()) active.push_back(root);
    }
    engine_.ActivateRoots(active);
    return true;
  } catch (const AssetError& e) {
    error = e.what();
    return false;
  } catch (const std::exception& e) {
    // As for templates: whatever else fails names the file.
    error = file + ": " + e.what();
    return false;
  }
}

}  // namespace platform::engine
