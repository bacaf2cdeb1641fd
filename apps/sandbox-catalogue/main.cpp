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
//     its first entry; the tool category's from a small tool model).
//
// Contents: catalogue | pictures | main
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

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
    for (auto* renderer : model.GetComponentsInChildren<scene::MeshRenderer>()) {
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

int DrawPictures(const fs::path& assets, const SpawnMenuDatabase& database) {
  platform::engine::EngineOptions options;
  options.name = "sandbox-catalogue";
  options.assetsDir = assets;
  options.application.persistentDataPath = fs::temp_directory_path() / "sandbox-catalogue";
  Engine engine(options);
  platform::render::WindowOptions windowOptions;
  windowOptions.width = windowOptions.height = kPictureSize;
  windowOptions.display = platform::render::DisplayMode::Offscreen;
  windowOptions.audio = false;
  std::string error;
  auto window = platform::render::Window::Open(engine, windowOptions, error);
  if (!window) {
    std::fprintf(stderr, "sandbox-catalogue: no OpenGL context for the pictures: %s\n", error.c_str());
    return 1;
  }
  PictureTaker taker(engine, std::move(window));
  int failures = 0, pictures = 0;
  auto takeTemplate = [&](const std::string& templateName, const fs::path& file) {
    const GameObject* prototype = engine.resources().LoadTemplate(templateName);
    if (!prototype) {
      ++failures;
      return;
    }
    GameObject& model = engine.CreateGameObject(prototype->name());
    CopyVisible(engine, *prototype, &model.transform());
    if (taker.Take(model, file)) ++pictures;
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

}  // namespace

// --- main ---------------------------------------------------------------------------------

int main(int argc, char** argv) {
  SandboxRegisterModules();
  std::string assets;
  std::string out;
  bool pictures = false;
  platform::core::CommandLine cli("sandbox-catalogue",
                                  "sandbox-catalogue: writes the spawn catalogue from the assets' SpawnMenuRuntime "
                                  "tree, and with --pictures draws the spawn menu's pictures.");
  cli.AddArgument("ASSETS_DIR", "the assets folder", assets);
  cli.Add("out", "FILE", "where to write the catalogue (default ASSETS_DIR/SpawnMenuDatabase.asset.json)",
          platform::core::TextInto(out));
  cli.AddFlag("pictures", "also draw every entry's and category's picture (offscreen)",
              platform::core::FlagInto(pictures));
  if (auto exit = cli.Parse(argc, argv)) return *exit;
  fs::path assetsDir = assets;
  fs::path outFile = out.empty() ? assetsDir / "SpawnMenuDatabase.asset.json" : fs::path(out);
  SpawnMenuDatabase database;
  if (int code = WriteCatalogue(assetsDir, outFile, database)) return code;
  if (!pictures) return 0;
  int code = DrawPictures(assetsDir, database);
  // Pictures of new categories make new "Icon" files: the catalogue names them.
  if (code == 0) code = WriteCatalogue(assetsDir, outFile, database);
  return code;
}
