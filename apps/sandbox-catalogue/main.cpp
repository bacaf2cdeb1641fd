// sandbox-catalogue: the spawn catalogue's authoring step, and the pictures of
// the spawn menu.
//
//   sandbox-catalogue ASSETS_DIR [--out FILE]
//     walks ASSETS_DIR/SpawnMenuRuntime (the folder convention of
//     spawnmenu/SpawnMenuDatabase.h) and writes the stored catalogue,
//     ASSETS_DIR/SpawnMenuDatabase.asset.json (or FILE). The file is committed;
//     a test runs this and compares, so a template added to the tree without
//     running it fails the tests.
//   sandbox-catalogue ASSETS_DIR --pictures
//     also draws, offscreen, a picture of every entry of the catalogue from its
//     template (beside it, same name, .png) and each category's "Icon" (from
//     its first entry; the tool category's from a small tool model), and the
//     store's item cards' pictures into ASSETS_DIR/Store.
//   sandbox-catalogue ASSETS_DIR --store-pictures DIR
//     draws only the store's pictures, into DIR (a test compares them with
//     the committed ones).
//
// Contents: catalogue | pictures | store pictures | main
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/CommandLine.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Modules.h"
#include "platform/engine/Transform.h"
#include "platform/files/FileStore.h"
#include "platform/render/Window.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Light.h"
#include "platform/scene/Material.h"
#include "platform/scene/Mesh.h"
#include "platform/scene/MeshFilter.h"
#include "platform/scene/MeshRenderer.h"
#include "backend/LocalStoreDatabase.h"
#include "backend/StoreItemClass.h"
#include "player/SkinDatabase.h"
#include "session/GameData.h"
#include "spawnmenu/SpawnMenuDatabase.h"

namespace fs = std::filesystem;
using platform::core::Color;
using platform::core::Quaternion;
using platform::core::Vector3;
using platform::engine::Engine;
using platform::engine::GameObject;
namespace scene = platform::scene;

namespace {

constexpr int kPictureSize = 128;  // pixels

// --- catalogue -----------------------------------------------------------------------------

int WriteCatalogue(const fs::path& assets, const fs::path& out, SpawnMenuDatabase& database) {
  if (auto built = database.UpdateDatabase(assets); !built) {
    std::fprintf(stderr, "sandbox-catalogue: %s\n", built.error().c_str());
    return 1;
  }
  if (auto written = platform::files::Write(out, database.ToJson()); !written) {
    std::fprintf(stderr, "sandbox-catalogue: %s\n", written.error().c_str());
    return 1;
  }
  size_t entries = 0;
  for (const MainCategory& category : database.categories) {
    entries += category.subToolCategories.size();
    for (const SubSpawnCategory& sub : category.subSpawnCategories) entries += sub.objects.size();
  }
  std::printf("wrote %s: %zu categories, %zu entries\n", out.string().c_str(), database.categories.size(), entries);
  return 0;
}

// --- pictures -------------------------------------------------------------------------------

// The renderer resolves its materials on first use after this.
void ShowMaterials(scene::MeshRenderer& renderer, std::vector<platform::engine::AssetRef<scene::Material>> names) {
  renderer.materialNames = std::move(names);
  renderer.materialSlots.clear();
  renderer.materialsResolved = false;
}

// A copy of the template's visible parts only (meshes and materials, no
// bodies, network views or game components), so that nothing of it wakes.
void CopyVisible(Engine& engine, const GameObject& original, platform::engine::Transform* parent) {
  GameObject& copy = engine.CreateGameObject(original.name());
  if (parent) copy.transform().SetParent(parent, false);
  copy.transform().SetLocalPosition(original.transform().localPosition());
  copy.transform().SetLocalRotation(original.transform().localRotation());
  copy.transform().SetLocalScale(original.transform().localScale());
  if (auto* filter = original.GetComponent<scene::MeshFilter>()) {
    if (auto* renderer = original.GetComponent<scene::MeshRenderer>()) {
      copy.AddComponent<scene::MeshFilter>().mesh = filter->mesh;
      ShowMaterials(copy.AddComponent<scene::MeshRenderer>(), renderer->materialNames);
    }
  }
  for (int i = 0; i < original.transform().childCount(); ++i)
    CopyVisible(engine, original.transform().GetChild(i)->gameObject(), &copy.transform());
}

// The model the tool category's icon shows: a tool gun of boxes.
GameObject& ToolModel(Engine& engine) {
  GameObject& root = engine.CreateGameObject("ToolModel");
  struct Part {
    const char* mesh;
    Vector3 position, rotation, scale;
    const char* material;
  };
  const Part parts[] = {
      {"Cube", {0, 0, 0}, {0, 0, 0}, {0.3f, 0.3f, 1.0f}, "Materials/PaintYellow"},
      {"Cube", {0, -0.35f, -0.3f}, {15, 0, 0}, {0.2f, 0.5f, 0.22f}, "Materials/Rubber"},
      {"Cylinder", {0, 0, 0.6f}, {90, 0, 0}, {0.16f, 0.2f, 0.16f}, "Materials/Metal"},
      {"Sphere", {0, 0.2f, 0.1f}, {0, 0, 0}, {0.16f, 0.16f, 0.16f}, "Materials/PaintBlue"},
  };
  for (const Part& part : parts) {
    GameObject& piece = engine.CreateGameObject(part.mesh);
    piece.transform().SetParent(&root.transform(), false);
    piece.transform().SetLocalPosition(part.position);
    piece.transform().SetLocalRotation(Quaternion::Euler(part.rotation));
    piece.transform().SetLocalScale(part.scale);
    scene::PrimitiveType primitive = scene::PrimitiveType::Cube;
    scene::PrimitiveFromName(part.mesh, primitive);
    piece.AddComponent<scene::MeshFilter>().SetSharedMesh(
        std::make_shared<const scene::Mesh>(scene::CreatePrimitiveMesh(primitive)));
    ShowMaterials(piece.AddComponent<scene::MeshRenderer>(), {{part.material}});
  }
  return root;
}

class PictureTaker {
 public:
  PictureTaker(Engine& engine, std::unique_ptr<platform::render::Window> window)
      : engine_(engine), window_(std::move(window)) {
    GameObject& light = engine.CreateGameObject("Light");
    light.transform().SetLocalRotation(Quaternion::Euler({50, -30, 0}));
    light.AddComponent<scene::Light>().intensity = 1.1f;
    GameObject& camera = engine.CreateGameObject("Camera");
    camera_ = &camera.AddComponent<scene::Camera>();
    camera_->clearFlags = scene::CameraClearFlags::SolidColor;
    camera_->backgroundColor = Color(0.17f, 0.2f, 0.26f, 1);
    camera_->fieldOfView = 30;
  }

  // Frames `model` from the front right, a little above, and writes the picture.
  bool Take(GameObject& model, const fs::path& file) {
    engine_.Tick(0.02f);  // the model's renderers find their meshes and materials
    scene::Bounds bounds;
    bool any = false;
    for (auto* renderer : model.GetComponentsInChildren<scene::Renderer>()) {
      scene::Bounds b = renderer->bounds();
      if (!any) bounds = b;
      else {
        bounds.Encapsulate(b.min());
        bounds.Encapsulate(b.max());
      }
      any = true;
    }
    if (!any) {
      std::fprintf(stderr, "sandbox-catalogue: %s shows nothing\n", model.name().c_str());
      engine_.DestroyImmediate(&model);
      return false;
    }
    const float kPi = 3.14159265f;
    float radius = std::max(bounds.extents.magnitude(), 0.05f);
    float distance = radius / std::sin(camera_->fieldOfView * 0.5f * kPi / 180.f) * 1.05f;
    Vector3 forward = Vector3(-1, -0.75f, 1).normalized();
    camera_->transform().SetPositionAndRotation(bounds.center - forward * distance, Quaternion::LookRotation(forward));
    camera_->nearClipPlane = std::max(0.01f, distance - radius * 2);
    camera_->farClipPlane = distance + radius * 2;
    window_->Draw();
    std::string error;
    bool saved = window_->SaveScreenshot(file, error);
    if (!saved) std::fprintf(stderr, "sandbox-catalogue: %s\n", error.c_str());
    engine_.DestroyImmediate(&model);
    return saved;
  }

 private:
  Engine& engine_;
  std::unique_ptr<platform::render::Window> window_;
  scene::Camera* camera_ = nullptr;
};

platform::engine::EngineOptions PictureEngineOptions(const fs::path& assets) {
  platform::engine::EngineOptions options;
  options.name = "sandbox-catalogue";
  options.assetsDir = assets;
  options.application.persistentDataPath = fs::temp_directory_path() / "sandbox-catalogue";
  return options;
}

std::unique_ptr<platform::render::Window> OpenPictureWindow(Engine& engine) {
  platform::render::WindowOptions windowOptions;
  windowOptions.width = windowOptions.height = kPictureSize;
  windowOptions.display = platform::render::DisplayMode::Offscreen;
  windowOptions.audio = false;
  std::string error;
  auto window = platform::render::Window::Open(engine, windowOptions, error);
  if (!window) std::fprintf(stderr, "sandbox-catalogue: no OpenGL context for the pictures: %s\n", error.c_str());
  return window;
}

// Copies a template's visible parts as a model; null when it does not load.
GameObject* TemplateModel(Engine& engine, const std::string& templateName) {
  const GameObject* prototype = engine.resources().LoadTemplate(templateName);
  if (!prototype) return nullptr;
  GameObject& model = engine.CreateGameObject(prototype->name());
  CopyVisible(engine, *prototype, &model.transform());
  return &model;
}

// A skin as the game builds it: its skinned mesh needs its own bones, so the
// template is copied whole rather than piece by piece.
GameObject* SkinModel(Engine& engine, const std::string& templateName) {
  const GameObject* prototype = engine.resources().LoadTemplate(templateName);
  return prototype ? engine.Instantiate(*prototype) : nullptr;
}

int DrawPictures(const fs::path& assets, const SpawnMenuDatabase& database) {
  Engine engine(PictureEngineOptions(assets));
  auto window = OpenPictureWindow(engine);
  if (!window) return 1;
  PictureTaker taker(engine, std::move(window));
  int failures = 0, pictures = 0;
  auto takeTemplate = [&](const std::string& templateName, const fs::path& file) {
    GameObject* model = TemplateModel(engine, templateName);
    if (model && taker.Take(*model, file)) ++pictures;
    else ++failures;
  };
  for (const MainCategory& category : database.categories) {
    std::string firstEntry;
    for (const SubSpawnCategory& sub : category.subSpawnCategories)
      for (const auto& object : sub.objects) {
        if (firstEntry.empty()) firstEntry = object.name;
        takeTemplate(object.name, assets / (object.name + ".png"));
      }
    // The icon goes where the authoring step looks for it: "<category>/Icon".
    std::string folder;
    if (!category.subToolCategories.empty()) folder = category.subToolCategories.front().name;
    else if (!firstEntry.empty()) folder = firstEntry;
    for (int up = category.subToolCategories.empty() ? 3 : 1; up > 0 && !folder.empty(); --up)
      folder = folder.substr(0, folder.rfind('/'));
    if (folder.empty()) continue;
    fs::path icon = assets / (folder + "/Icon.png");
    if (category.type == CategoryType::Tools) {
      if (taker.Take(ToolModel(engine), icon)) ++pictures;
      else ++failures;
    } else if (!firstEntry.empty()) {
      takeTemplate(firstEntry, icon);
    }
  }
  std::printf("drew %d pictures%s\n", pictures, failures ? " (some failed)" : "");
  return failures ? 1 : 0;
}

// --- store pictures --------------------------------------------------------------------------

// The card pictures of the store, one per item of the local store list that
// has something to draw: skins from their templates, beam colours as a beam
// in the colour, each emote as a figure in its pose, usable items, cars and
// packs from the templates of the props they are, and the two currencies.
// Resource names are "Store/<item>" (StoreItemEntity::PictureName).

GameObject& Piece(Engine& engine, GameObject& root, scene::PrimitiveType primitive, Vector3 position, Vector3 rotation,
                  Vector3 scale, Color color) {
  GameObject& piece = engine.CreateGameObject("Piece");
  piece.transform().SetParent(&root.transform(), false);
  piece.transform().SetLocalPosition(position);
  piece.transform().SetLocalRotation(Quaternion::Euler(rotation));
  piece.transform().SetLocalScale(scale);
  piece.AddComponent<scene::MeshFilter>().SetSharedMesh(
      std::make_shared<const scene::Mesh>(scene::CreatePrimitiveMesh(primitive)));
  auto material = std::make_shared<scene::Material>("Standard");
  material->SetColor("_Color", color);
  piece.AddComponent<scene::MeshRenderer>().SetSharedMaterial(material);
  return piece;
}

// A physics gun's grip and its beam in `color`, ending in a glowing ball.
GameObject& BeamModel(Engine& engine, Color color) {
  GameObject& root = engine.CreateGameObject("Beam");
  const Color metal(0.35f, 0.38f, 0.45f, 1);
  Piece(engine, root, scene::PrimitiveType::Cube, {-0.55f, -0.2f, 0}, {0, 0, 20}, {0.5f, 0.22f, 0.22f}, metal);
  Piece(engine, root, scene::PrimitiveType::Cylinder, {0.05f, 0.02f, 0}, {0, 0, -70}, {0.06f, 0.55f, 0.06f}, color);
  Piece(engine, root, scene::PrimitiveType::Sphere, {0.6f, 0.22f, 0}, {0, 0, 0}, {0.32f, 0.32f, 0.32f}, color);
  return root;
}

// The figure of the emotes' pictures: a body, a head and two arms, each
// emote in its own pose and colour so that the cards tell them apart. The
// figure faces the camera (-z); arm directions are from the shoulder.
struct EmotePose {
  const char* name;
  Color body;
  Vector3 right, left;  // arm directions (+x is the figure's right as seen)
  float lean;           // degrees about the depth axis
  Vector3 head;         // the head's place
};

const EmotePose kEmotePoses[] = {
    {"Wave", Color(0.2f, 0.45f, 0.8f, 1), {0.6f, 1, 0}, {-0.15f, -1, 0}, 0, {0, 0.78f, 0}},
    {"Clap", Color(0.25f, 0.65f, 0.3f, 1), {-0.35f, 0.15f, -1}, {0.35f, 0.15f, -1}, 0, {0, 0.78f, 0}},
    {"Salute", Color(0.45f, 0.5f, 0.25f, 1), {-0.5f, 0.85f, -0.6f}, {-0.15f, -1, 0}, 0, {0, 0.78f, 0}},
    {"Dance", Color(0.6f, 0.3f, 0.8f, 1), {1, 0.8f, 0}, {-1, -0.5f, 0}, 12, {0, 0.78f, 0}},
    {"Laugh", Color(0.9f, 0.5f, 0.15f, 1), {-0.45f, -0.7f, -0.7f}, {0.45f, -0.7f, -0.7f}, 0, {0, 0.76f, 0.12f}},
    {"Cheer", Color(0.85f, 0.25f, 0.3f, 1), {0.45f, 1, 0}, {-0.45f, 1, 0}, 0, {0, 0.78f, 0}},
};

const EmotePose* FindEmotePose(const std::string& name) {
  for (const EmotePose& pose : kEmotePoses)
    if (name == pose.name) return &pose;
  return nullptr;
}

GameObject& EmoteModel(Engine& engine, const EmotePose& pose) {
  GameObject& root = engine.CreateGameObject(pose.name);
  root.transform().SetLocalRotation(Quaternion::Euler({0, 0, pose.lean}));
  const Color skin(1, 0.85f, 0.2f, 1);
  const float armLength = 0.6f;  // the capsule's height at the arm's scale
  Piece(engine, root, scene::PrimitiveType::Capsule, {0, 0, 0}, {0, 0, 0}, {0.5f, 0.55f, 0.5f}, pose.body);
  Piece(engine, root, scene::PrimitiveType::Sphere, pose.head, {0, 0, 0}, {0.36f, 0.36f, 0.36f}, skin);
  for (const auto& [shoulder, direction] : {std::pair{Vector3(0.3f, 0.42f, 0), pose.right},
                                            std::pair{Vector3(-0.3f, 0.42f, 0), pose.left}}) {
    const Vector3 along = direction.normalized();
    GameObject& arm = Piece(engine, root, scene::PrimitiveType::Capsule, shoulder + along * (armLength / 2), {0, 0, 0},
                            {0.14f, 0.3f, 0.14f}, skin);
    arm.transform().SetLocalRotation(Quaternion::FromToRotation(Vector3::up(), along));
  }
  return root;
}

GameObject& CoinModel(Engine& engine) {
  GameObject& root = engine.CreateGameObject("GM");
  Piece(engine, root, scene::PrimitiveType::Cylinder, {0, 0, 0}, {75, 0, 0}, {0.9f, 0.08f, 0.9f}, Color(1, 0.85f, 0.2f, 1));
  return root;
}

GameObject& GemModel(Engine& engine) {
  GameObject& root = engine.CreateGameObject("VM");
  Piece(engine, root, scene::PrimitiveType::Cube, {0, 0, 0}, {45, 0, 45}, {0.6f, 0.6f, 0.6f}, Color(0.7f, 0.3f, 1, 1));
  return root;
}

// The template whose name ends in "/<base>" (the props keep theirs in the
// spawn catalogue's tree), or "" when none does.
std::string FindTemplate(Engine& engine, const std::string& base) {
  for (const std::string& name : engine.resources().ListTemplates(""))
    if (name == base || (name.size() > base.size() && name.compare(name.size() - base.size() - 1, std::string::npos,
                                                                   "/" + base) == 0))
      return name;
  return "";
}

// Several templates side by side (a gap between their bounds), as one model.
GameObject* GroupModel(Engine& engine, const std::string& name, const std::vector<std::string>& bases) {
  GameObject& root = engine.CreateGameObject(name);
  float x = 0;
  bool any = false;
  for (const std::string& base : bases) {
    const std::string found = FindTemplate(engine, base);
    GameObject* part = found.empty() ? nullptr : TemplateModel(engine, found);
    if (!part) continue;
    engine.Tick(0.02f);  // its renderers find their meshes
    float left = 0, right = 0;
    bool measured = false;
    for (auto* renderer : part->GetComponentsInChildren<scene::MeshRenderer>()) {
      scene::Bounds b = renderer->bounds();
      left = measured ? std::min(left, b.min().x) : b.min().x;
      right = measured ? std::max(right, b.max().x) : b.max().x;
      measured = true;
    }
    part->transform().SetParent(&root.transform(), false);
    part->transform().SetLocalPosition({x - left, 0, 0});
    x += right - left + 0.25f;
    any = true;
  }
  if (!any) engine.DestroyImmediate(&root);
  return any ? &root : nullptr;
}

// The props an item of the store is drawn from, where its template is not
// named after it.
const std::map<std::string, std::vector<std::string>>& ItemModels() {
  static const std::map<std::string, std::vector<std::string>> models = {
      {"Sedan", {"SmallCar"}},
      {"Pickup", {"PickUp"}},
      {"ConstructionPack", {"Crate", "Block", "Pillar"}},
      {"FurniturePack", {"Table", "Stool", "Sofa"}},
      {"ExplosivesPack", {"FuelBarrel", "GasCanister"}},
      {"BasicChest", {"Chest"}},
  };
  return models;
}

int DrawStorePictures(const fs::path& assets, const fs::path& out) {
  Engine engine(PictureEngineOptions(assets));
  auto window = OpenPictureWindow(engine);
  if (!window) return 1;
  auto* local = engine.resources().Load<LocalStoreDatabase>(LocalStoreDatabase::kAssetName);
  auto* skins = engine.resources().Load<SkinDatabase>("SkinDatabase");
  auto* colours = engine.resources().Load<GameData>("GameData");
  if (!local || !skins || !colours) {
    std::fprintf(stderr, "sandbox-catalogue: the store pictures need LocalStoreDatabase, SkinDatabase and GameData\n");
    return 1;
  }
  std::error_code ec;
  fs::create_directories(out, ec);
  PictureTaker taker(engine, std::move(window));
  int failures = 0, pictures = 0;
  auto take = [&](GameObject* model, const std::string& name) {
    if (model && taker.Take(*model, out / (name + ".png"))) ++pictures;
    else ++failures;
  };
  std::map<std::string, std::string> skinTemplates;  // skin name -> template
  for (const auto& skin : skins->skins)
    if (const GameObject* prototype = engine.resources().LoadTemplate(skin.name))
      skinTemplates[prototype->name()] = skin.name;
  for (const Old::StoreItem& item : local->storeItems) {
    switch (ParseStoreItemClass(item.itemClass)) {
      case StoreItemClass::Skin:
        // Skins without a template yet keep the card's own picture.
        if (auto found = skinTemplates.find(item.name); found != skinTemplates.end())
          take(SkinModel(engine, found->second), item.name);
        break;
      case StoreItemClass::PhysicGunColor:
        if (const PhysicGunColor* colour = colours->FindPhysicGunColor(item.name))
          take(&BeamModel(engine, colour->color), item.name);
        break;
      case StoreItemClass::Animation:
        if (const EmotePose* pose = FindEmotePose(item.name)) take(&EmoteModel(engine, *pose), item.name);
        else ++failures;  // an emote of the store list needs its pose here
        break;
      default: {
        auto models = ItemModels().find(item.name);
        GameObject* model = GroupModel(engine, item.name,
                                       models != ItemModels().end() ? models->second : std::vector{item.name});
        if (model) take(model, item.name);
        break;
      }
    }
  }
  take(&CoinModel(engine), "GM");
  take(&GemModel(engine), "VM");
  std::printf("drew %d store pictures into %s%s\n", pictures, out.string().c_str(), failures ? " (some failed)" : "");
  return failures ? 1 : 0;
}

}  // namespace

// --- main ---------------------------------------------------------------------------------

int main(int argc, char** argv) {
  SandboxRegisterModules();
  std::string assets;
  std::string out;
  std::string storePictures;
  bool pictures = false;
  platform::core::CommandLine cli("sandbox-catalogue",
                                  "sandbox-catalogue: writes the spawn catalogue from the assets' SpawnMenuRuntime "
                                  "tree, and with --pictures draws the spawn menu's and the store's pictures.");
  cli.AddArgument("ASSETS_DIR", "the assets folder", assets);
  cli.Add("out", "FILE", "where to write the catalogue (default ASSETS_DIR/SpawnMenuDatabase.asset.json)",
          platform::core::TextInto(out));
  cli.AddFlag("pictures", "also draw every entry's and category's picture and the store's pictures (offscreen)",
              platform::core::FlagInto(pictures));
  cli.Add("store-pictures", "DIR", "draw only the store's item pictures, into DIR (offscreen)",
          platform::core::TextInto(storePictures));
  if (auto exit = cli.Parse(argc, argv)) return *exit;
  fs::path assetsDir = assets;
  if (!storePictures.empty()) return DrawStorePictures(assetsDir, storePictures);
  fs::path outFile = out.empty() ? assetsDir / "SpawnMenuDatabase.asset.json" : fs::path(out);
  SpawnMenuDatabase database;
  if (int code = WriteCatalogue(assetsDir, outFile, database)) return code;
  if (!pictures) return 0;
  int code = DrawPictures(assetsDir, database);
  // Pictures of new categories make new "Icon" files: the catalogue names them.
  if (code == 0) code = WriteCatalogue(assetsDir, outFile, database);
  if (code == 0) code = DrawStorePictures(assetsDir, assetsDir / "Store");
  return code;
}
