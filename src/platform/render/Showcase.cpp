// Contents: body mesh | world (ground, sun, sky, camera, props, bodies,
// effects) | interface
#include "platform/render/Showcase.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/Random.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Layers.h"
#include "platform/scene/Audio.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Effects.h"
#include "platform/scene/Light.h"
#include "platform/scene/LineRenderer.h"
#include "platform/scene/Material.h"
#include "platform/scene/MeshFilter.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/ParticleSystem.h"
#include "platform/scene/RenderSettings.h"
#include "platform/scene/SkinnedMeshRenderer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/CanvasScaler.h"
#include "platform/ui/Image.h"
#include "platform/ui/OnScreenControl.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"

namespace platform::render {

using core::Color;
using core::Matrix4x4;
using core::Quaternion;
using core::Vector2;
using core::Vector3;
using engine::GameObject;
namespace sc = platform::scene;

// Turns the capsule primitive into a skinned mesh by giving each vertex two bone weights chosen by
// its height alone. The bones are numbered from the bottom up, 0 to 2, and a renderer using this
// mesh has to list its bones in that order.
scene::Mesh MakePlaceholderBodyMesh() {
  sc::Mesh mesh = sc::CreatePrimitiveMesh(sc::PrimitiveType::Capsule);
  mesh.name = "PlaceholderBody";
  // Rest heights of hips, chest and head in the mesh's space. They must agree with the bone
  // objects in BuildShowcase, whose local offsets add up to the same values: -0.5, then -0.5 + 0.7
  // = 0.2, then 0.2 + 0.5 = 0.7. If one side changes alone, the body is distorted even at rest.
  const float heights[3] = {-0.5f, 0.2f, 0.7f};
  mesh.boneWeights.resize(mesh.vertices.size());
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    float y = mesh.vertices[i].y;
    sc::BoneWeight& w = mesh.boneWeights[i];
    // Between two bones the weight slides linearly from one to the next.
    int lower = y < heights[1] ? 0 : 1;
    // At y = 0 the lower bone is 0 and t = 0.5 / 0.7, about 0.71, so the chest has 0.71 of the
    // weight and the hips 0.29. The clamp gives vertices below -0.5 wholly to the hips and those
    // above 0.7 wholly to the head; without it, weights would leave 0..1.
    float t = std::clamp((y - heights[lower]) / (heights[lower + 1] - heights[lower]), 0.f, 1.f);
    w.boneIndex[0] = lower;
    w.boneIndex[1] = lower + 1;
    w.weight[0] = 1 - t;
    w.weight[1] = t;
    // The skinned shader sums four influences without a test, so the two unused ones need weight
    // 0.
    w.weight[2] = w.weight[3] = 0;
  }
  // A bind pose takes a vertex from mesh space to its bone's space. The bones rest without
  // rotation or scale, so subtracting the height is enough: a vertex at the chest's height of 0.2
  // lands at 0. The order must be that of the bone indices.
  for (float h : heights) mesh.bindposes.push_back(Matrix4x4::Translate({0, -h, 0}));
  return mesh;
}

namespace {

// Creates a new material on each call, so changing one result leaves the others alone; objects
// share a look by holding the same pointer. The tiling is applied only along with a texture.
std::shared_ptr<sc::Material> MakeMaterial(const char* shader, Color color, const std::string& texture = "",
                                           Vector2 tiling = {1, 1}) {
  auto m = std::make_shared<sc::Material>(shader);
  m->SetColor(color);
  if (!texture.empty()) {
    m->SetMainTexture(texture);
    m->SetTextureScale("_MainTex", tiling);
  }
  return m;
}

// The material is stored as the shared one, so objects given the same pointer change together.
// Placement is left to the caller, who receives the new object.
GameObject& MeshObject(engine::Engine& engine, const std::string& name, const char* mesh,
                       std::shared_ptr<sc::Material> material) {
  GameObject& go = engine.CreateGameObject(name);
  std::string error;
  go.AddComponent<sc::MeshFilter>().SetSharedMesh(engine.Service<sc::MeshLibrary>().Get(mesh, error));
  go.AddComponent<sc::MeshRenderer>().SetSharedMaterial(std::move(material));
  return go;
}

// --- interface helpers ------------------------------------------------------------------
ui::RectTransform& Rect(GameObject& go) { return *go.GetComponent<ui::RectTransform>(); }

// The returned object already has its Image, so callers add behaviour such as a mask or a button
// to it, or use its rectangle as the parent of further elements.
GameObject& Panel(engine::Engine& engine, const std::string& name, ui::RectTransform& parent, Vector2 anchor,
                  Vector2 position, Vector2 size, Color color, const std::string& sprite = "") {
  GameObject& go = ui::CreateUIObject(engine, name, parent);
  Rect(go).Place(anchor, position, size);
  auto& image = go.AddComponent<ui::Image>();
  image.color = color;
  image.sprite = sprite;
  return go;
}

// Stretches the text over its parent, with a margin of 8 at either side, so it follows the
// parent's size. It is no raycast target, so a press on the caption goes to the control beneath
// it.
ui::Text& Label(engine::Engine& engine, const std::string& name, ui::RectTransform& parent, const std::string& text,
                int size, Color color, ui::TextAnchor alignment = ui::TextAnchor::MiddleLeft) {
  GameObject& go = ui::CreateUIObject(engine, name, parent);
  Rect(go).Stretch(8, 0, 8, 0);
  auto& label = go.AddComponent<ui::Text>();
  label.text = text;
  label.fontSize = size;
  label.color = color;
  label.alignment = alignment;
  label.raycastTarget = false;
  return label;
}

// Builds from the canvas down, because each element needs its parent's rectangle. Of the showcase
// it fills in just the title and its colour.
void BuildInterface(engine::Engine& engine, Showcase& show, const ShowcaseOptions& options) {
  GameObject& canvasObject = ui::CreateUIObject(engine, "ShowcaseCanvas", nullptr);
  canvasObject.AddComponent<ui::Canvas>();
  auto& scaler = canvasObject.AddComponent<ui::CanvasScaler>();
  scaler.uiScaleMode = ui::ScaleMode::ScaleWithScreenSize;
  // Sizes and offsets below are written in units of this reference resolution, not in pixels of
  // the actual screen.
  scaler.referenceResolution = {1280, 720};
  scaler.matchWidthOrHeight = 1;
  ui::RectTransform& root = Rect(canvasObject);

  // Title panel: the text tests look for.
  GameObject& header = Panel(engine, "Header", root, {0, 1}, {16, -16}, {420, 84}, {0.05f, 0.06f, 0.08f, 0.72f});
  show.titleColor = Color(1.f, 0.85f, 0.1f, 1);
  GameObject& titleBox = ui::CreateUIObject(engine, "Title", Rect(header));
  Rect(titleBox).Place({0, 1}, {12, -6}, {396, 40});
  auto& title = titleBox.AddComponent<ui::Text>();
  title.text = "SANDBOX";
  title.fontSize = 30;
  title.fontStyle = ui::FontStyle::Bold;
  title.color = show.titleColor;
  title.alignment = ui::TextAnchor::MiddleLeft;
  // Borrowed pointer: the component belongs to its game object and must not be used after that
  // object is destroyed.
  show.title = &title;
  GameObject& statusBox = ui::CreateUIObject(engine, "Status", Rect(header));
  Rect(statusBox).Place({0, 0}, {12, 6}, {396, 30});
  auto& status = statusBox.AddComponent<ui::Text>();
  // The counts are the requested options, written once; the text doesn't follow props or bodies
  // added or removed later.
  status.text = "Props: <color=#5ad45a>" + std::to_string(options.props) + "</color>   Players: <color=orange>" +
                std::to_string(options.bodies) + "</color>   <i>offline</i>";
  status.fontSize = 17;
  status.color = Color(0.92f, 0.92f, 0.92f, 1);
  status.alignment = ui::TextAnchor::MiddleLeft;

  // Tool bar at half opacity through a canvas group; icons are generated.
  GameObject& bar = Panel(engine, "Toolbar", root, {0.5f, 1}, {0, -16}, {6 * 64 + 16, 80}, {0, 0, 0, 0.5f});
  bar.AddComponent<ui::CanvasGroup>().alpha = 0.75f;
  const char* icons[6] = {"icon:P:#d9534f", "icon:T:#5bc0de", "icon:W:#5cb85c", "Icons/Crate", "Icons/Barrel",
                          "icon:G:#f0ad4e"};
  // Each icon has a slot of 64, is 60 wide and starts 2 into it. After the bar's margin of 8 the
  // first begins at 10 and the last ends at 330 + 60 = 390, which leaves the same 10 at the right
  // of the 400 wide bar.
  for (int i = 0; i < 6; ++i)
    Panel(engine, "Tool" + std::to_string(i), Rect(bar), {0, 0.5f}, {8.f + i * 64 + 2, 0}, {60, 60},
          Color::white(), icons[i]);

  // Spawn list: a scroll view whose rows are clipped by its viewport.
  GameObject& list = Panel(engine, "SpawnList", root, {1, 1}, {-16, -16}, {270, 330}, {0.05f, 0.06f, 0.08f, 0.72f});
  GameObject& viewport = ui::CreateUIObject(engine, "Viewport", Rect(list));
  Rect(viewport).Stretch(6, 6, 6, 6);
  viewport.AddComponent<ui::Image>().color = Color(0, 0, 0, 0.01f);
  viewport.AddComponent<ui::RectMask2D>();
  GameObject& content = ui::CreateUIObject(engine, "Content", Rect(viewport));
  ui::RectTransform& contentRect = Rect(content);
  // Anchored to both upper corners, the content takes its width from the viewport, so the 0 in
  // sizeDelta means no extra width. Its height of 14 x 44 = 616 exceeds the viewport's 330 - 12 =
  // 318, which gives the list something to scroll.
  contentRect.anchorMin = {0, 1};
  contentRect.anchorMax = {1, 1};
  contentRect.pivot = {0.5f, 1};
  contentRect.sizeDelta = {0, 14 * 44.f};
  contentRect.anchoredPosition = {0, -22};  // scrolled half a row, so the first row is cut
  const char* names[7] = {"Crate", "Barrel", "Wheel", "Lamp", "Thruster", "Button", "Balloon"};
  for (int i = 0; i < 14; ++i) {
    // Rows are 40 high at a pitch of 44. Row 13 starts at -576 and ends at -616, exactly the
    // content's lower edge, so the number of rows, the pitch and sizeDelta must change together.
    GameObject& row = Panel(engine, "Row" + std::to_string(i), contentRect, {0.5f, 1}, {0, -4.f - i * 44},
                            {250, 40}, i % 2 ? Color(1, 1, 1, 0.06f) : Color(1, 1, 1, 0.12f));
    Rect(row).pivot = {0.5f, 1};
    // Seven names serve fourteen rows: row 7 is a crate again, labelled x8. The name also forms
    // the icon's path, so a new entry needs a picture of that name.
    std::string name = names[i % 7];
    Panel(engine, "Icon", Rect(row), {0, 0.5f}, {4, 0}, {34, 34}, Color::white(), "Icons/" + name);
    GameObject& text = ui::CreateUIObject(engine, "Label", Rect(row));
    // The left margin clears the icon, which spans 4 to 38, and adds a gap of 8.
    Rect(text).Stretch(46, 0, 4, 0);
    auto& label = text.AddComponent<ui::Text>();
    label.text = name + " <color=#9ab>x" + std::to_string(i + 1) + "</color>";
    label.fontSize = 18;
    label.alignment = ui::TextAnchor::MiddleLeft;
    label.raycastTarget = false;
  }
  // The scroll view sits on the outer panel and moves the content within the viewport. Both
  // pointers refer to rectangles owned by their own objects, which have to live as long as the
  // list.
  auto& scroll = list.AddComponent<ui::ScrollRect>();
  scroll.content = &contentRect;
  scroll.viewport = &Rect(viewport);
  scroll.horizontal = false;

  // On-screen controls: a stick and two buttons.
  GameObject& stick = Panel(engine, "Joystick", root, {0, 0}, {40, 40}, {190, 190}, Color(1, 1, 1, 0.35f), "ring");
  GameObject& knob = Panel(engine, "Knob", Rect(stick), {0.5f, 0.5f}, {0, 0}, {84, 84}, Color(1, 1, 1, 0.55f),
                           "circle");
  Rect(knob).pivot = {0.5f, 0.5f};
  // The press must reach the stick, which carries the joystick component; the knob is just the
  // handle it moves.
  knob.GetComponent<ui::Image>()->raycastTarget = false;
  auto& joystick = stick.AddComponent<ui::OnScreenJoystick>();
  joystick.handle = &Rect(knob);
  joystick.movementRange = 60;
  struct {
    const char* name;
    const char* input;
    Vector2 position;
  } buttons[2] = {{"JumpButton", "Jump", {-40, 40}}, {"FireButton", "Fire1", {-170, 90}}};
  // The input name doubles as the caption, so renaming the input also changes what the player
  // reads; the object's name is separate.
  for (auto& b : buttons) {
    GameObject& go = Panel(engine, b.name, root, {1, 0}, b.position, {110, 110}, Color(1, 1, 1, 0.35f), "circle");
    go.AddComponent<ui::OnScreenButton>().buttonName = b.input;
    Label(engine, "Label", Rect(go), b.input, 20, Color(0.1f, 0.1f, 0.1f, 0.9f), ui::TextAnchor::MiddleCenter);
  }
}

}  // namespace

// The pose depends on the given time alone and nothing accumulates, so the same time gives the
// same picture whatever the frame rate. Bodies are one radian apart in phase, so they don't sway
// in step. The head is a child of the chest and turns with it, while the hips stay still.
void Showcase::Animate(float time) {
  for (size_t i = 0; i < chests.size(); ++i)
    chests[i]->SetLocalRotation(Quaternion::Euler(0, std::sin(time * 2.f + i) * 35.f, std::sin(time * 1.3f + i) * 12.f));
  // The beam is missing when effects are off. Otherwise its texture moves by two repeats a second:
  // at 0.5 s the offset is -1.
  if (beam)
    if (sc::Material* m = beam->material()) m->SetMainTextureOffset({-time * 2.f, 0});
}

// Builds the scene in order of dependence: the sky needs the sun's transform, and the effects need
// the camera and the palette. The result holds shared materials but raw pointers to components,
// which are valid only while the engine keeps their objects. The same options and seed repeat the
// same sequence of random draws.
Showcase BuildShowcase(engine::Engine& engine, const ShowcaseOptions& options) {
  Showcase show;
  core::Random random(options.seed);
  auto& settings = engine.Service<sc::RenderSettings>();

  // --- ground, sun, sky ---------------------------------------------------------------------
  show.ground = options.texturedGround
                    ? MakeMaterial("Standard", Color(0.55f, 0.7f, 0.45f, 1), "checker", {20, 20})
                    : MakeMaterial("Standard", Color(0.35f, 0.55f, 0.3f, 1));
  show.ground->SetFloat("_Glossiness", 0);
  GameObject& ground = MeshObject(engine, "Ground", "Plane", show.ground);
  ground.transform().SetLocalScale({12, 1, 12});

  GameObject& sunObject = engine.CreateGameObject("Sun");
  sunObject.transform().SetRotation(Quaternion::Euler(50, -30, 0));
  auto& sun = sunObject.AddComponent<sc::Light>();
  sun.type = sc::LightType::Directional;
  sun.color = Color(1, 0.96f, 0.88f, 1);
  sun.intensity = 1;
  sun.shadows = sc::LightShadows::Soft;
  sun.shadowStrength = 0.8f;
  show.sun = &sun;

  show.sky = std::make_shared<sc::Material>("Skybox/Procedural");
  sc::Material& sky = *show.sky;
  sky.SetColor("_TopColor", Color(0.22f, 0.45f, 0.85f, 1));
  sky.SetColor("_MiddleColor", Color(0.68f, 0.8f, 0.93f, 1));
  sky.SetColor("_BottomColor", Color(0.42f, 0.43f, 0.46f, 1));
  sky.SetFloat("_TopExponent", 0.6f);
  sky.SetFloat("_BottomExponent", 1);
  // The sky shader doubles tints, so 0.5 is full strength: this one gives the disc a colour of 1,
  // 0.96, 0.84.
  sky.SetColor("_SunTint", Color(0.5f, 0.48f, 0.42f, 1));
  sky.SetFloat("_SunSize", 1);
  sky.SetFloat("_SunHalo", 1);
  sky.SetColor("_CloudsTint", Color(0.5f, 0.5f, 0.52f, 0.9f));
  sky.SetFloat("_CloudsHeight", 0.05f);
  sky.SetFloat("_Exposure", 1);
  // With the moon compiled out, no moon matrix or tint has to be set.
  sky.EnableKeyword("MOON_OFF");
  if (!options.stars) sky.EnableKeyword("STARS_OFF");
  if (!options.clouds) sky.EnableKeyword("CLOUDS_OFF");
  // This is a copy of the sun's matrix at this moment. Code that turns the sun later must set it
  // again, or the disc stays behind while light and shadows move.
  sky.SetMatrix("sunMatrix", sunObject.transform().worldToLocalMatrix());
  settings.skybox = show.sky;
  settings.sun = &sun;
  settings.ambientLight = Color(0.36f, 0.4f, 0.46f, 1);

  // --- camera -----------------------------------------------------------------------------
  GameObject& cameraObject = engine.CreateGameObject("Main Camera");
  cameraObject.SetTag("MainCamera");
  cameraObject.transform().SetPosition({0, 3.2f, -11});
  cameraObject.transform().SetRotation(Quaternion::Euler(9, 0, 0));
  auto& camera = cameraObject.AddComponent<sc::Camera>();
  camera.fieldOfView = 60;
  camera.farClipPlane = 400;
  cameraObject.AddComponent<sc::AudioListener>();
  show.camera = &camera;

  // --- props: every primitive, a few shared materials ----------------------------------------
  std::vector<std::shared_ptr<sc::Material>> palette = {
      MakeMaterial("Standard", Color(0.85f, 0.3f, 0.25f, 1)),
      MakeMaterial("Standard", Color(0.25f, 0.5f, 0.9f, 1)),
      MakeMaterial("Standard", Color(0.95f, 0.8f, 0.3f, 1)),
      MakeMaterial("Standard", Color(0.8f, 0.8f, 0.82f, 1), "checker"),
      MakeMaterial("Standard", Color(0.6f, 0.45f, 0.3f, 1), "noise"),
      MakeMaterial("Standard", Color(0.35f, 0.75f, 0.45f, 1)),
  };
  palette[1]->SetFloat("_Glossiness", 0.8f);
  const char* meshes[4] = {"Cube", "Sphere", "Cylinder", "Capsule"};
  // Makes the grid somewhat wider than deep: 20 props give sqrt(25) = 5 columns and 4 rows. The
  // lower limit of 1 keeps the division and remainder in the loop valid.
  const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(options.props * 1.25f))));
  for (int i = 0; i < options.props; ++i) {
    int column = i % columns, row = i / columns;
    // Size, shape, material, offsets and yaw are drawn in a fixed order from one generator. Adding
    // or moving a draw changes the layout that a seed produces from there on.
    float size = random.Range(0.6f, 1.3f);
    int shape = random.Range(0, 10);
    // Draws 0 to 4 give a cube, 5 and 6 a sphere, 7 and 8 a cylinder and the rest a capsule, so
    // cubes are the most common.
    const char* mesh = meshes[shape < 5 ? 0 : shape < 7 ? 1 : shape < 9 ? 2 : 3];
    GameObject& prop = MeshObject(engine, std::string("Prop") + std::to_string(i), mesh,
                                  palette[random.Range(0, static_cast<int>(palette.size()))]);
    // Puts the prop's lower end on the ground at y = 0. Cube and sphere are 1 high, cylinder and
    // capsule 2, so at size 1.2 the centre lies at 0.6 or 1.2. The later rotation is about y alone
    // and keeps this true.
    float height = std::string(mesh) == "Cube" || std::string(mesh) == "Sphere" ? size * 0.5f : size;
    // Columns are centred on x = 0: with five, they run from -3.8 to 3.8. The random shift of up
    // to 0.3 breaks up the grid.
    prop.transform().SetPosition({(column - (columns - 1) * 0.5f) * 1.9f + random.Range(-0.3f, 0.3f), height,
                                  2.f + row * 1.9f + random.Range(-0.3f, 0.3f)});
    prop.transform().SetRotation(Quaternion::Euler(0, random.Range(0.f, 360.f), 0));
    prop.transform().SetLocalScale({size, size, size});
  }

  // --- player bodies --------------------------------------------------------------------------
  auto bodyMesh = engine.Service<sc::MeshLibrary>().Add(MakePlaceholderBodyMesh());
  for (int i = 0; i < options.bodies; ++i) {
    GameObject& body = engine.CreateGameObject("Player" + std::to_string(i));
    body.SetLayer(engine::Layers::NetworkPlayer);
    // Centres the line of bodies: four stand at -2.1, -0.7, 0.7 and 2.1, and odd ones step 1.2
    // towards the camera.
    float across = (i - (options.bodies - 1) * 0.5f) * 1.4f;
    body.transform().SetPosition({across, 1, -3.5f - (i % 2) * 1.2f});
    GameObject& hips = engine.CreateGameObject("Hips");
    hips.transform().SetParent(&body.transform(), false);
    hips.transform().SetLocalPosition({0, -0.5f, 0});
    GameObject& chest = engine.CreateGameObject("Chest");
    chest.transform().SetParent(&hips.transform(), false);
    chest.transform().SetLocalPosition({0, 0.7f, 0});
    GameObject& head = engine.CreateGameObject("Head");
    head.transform().SetParent(&chest.transform(), false);
    head.transform().SetLocalPosition({0, 0.5f, 0});
    auto& skin = body.AddComponent<sc::SkinnedMeshRenderer>();
    skin.SetSharedMesh(bodyMesh);
    // The order must match the bone indices and bind poses of the body mesh: hips 0, chest 1, head
    // 2.
    skin.bones = {&hips.transform(), &chest.transform(), &head.transform()};
    skin.rootBone = &hips.transform();
    // Blends from blue towards red across the bodies. Each body gets its own material, so one can
    // be recoloured without affecting the rest.
    float hue = static_cast<float>(i) / std::max(options.bodies, 1);
    skin.SetSharedMaterial(MakeMaterial("Standard", Color(0.3f + 0.6f * hue, 0.45f, 0.9f - 0.6f * hue, 1)));
    show.chests.push_back(&chest.transform());
  }

  // --- effects ----------------------------------------------------------------------------------
  if (options.effects) {
    GameObject& lamp = engine.CreateGameObject("Lamp");
    lamp.transform().SetPosition({-3, 1.5f, 1});
    auto& light = lamp.AddComponent<sc::Light>();
    light.type = sc::LightType::Point;
    light.color = Color(1, 0.55f, 0.2f, 1);
    light.intensity = 2;
    light.range = 6;
    GameObject& bulb = MeshObject(engine, "Bulb", "Sphere", MakeMaterial("Standard", Color(1, 0.7f, 0.4f, 1)));
    bulb.transform().SetPosition({-3, 1.5f, 1});
    bulb.transform().SetLocalScale({0.3f, 0.3f, 0.3f});
    bulb.GetComponent<sc::MeshRenderer>()->sharedMaterial()->EnableKeyword("_EMISSION");
    // Red and green lie above the bloom threshold of 0.9 set below, so the bulb glows. The
    // material was made for this bulb alone, so no prop lights up with it.
    bulb.GetComponent<sc::MeshRenderer>()->sharedMaterial()->SetColor("_EmissionColor", Color(2, 1.2f, 0.5f, 1));
    bulb.GetComponent<sc::MeshRenderer>()->shadowCastingMode = sc::ShadowCastingMode::Off;

    // The physics gun's beam: a strip with a texture crawling along it.
    GameObject& beamObject = engine.CreateGameObject("Beam");
    auto& beam = beamObject.AddComponent<sc::LineRenderer>();
    // The last point is the position of the held cube below; move them together or the beam ends
    // in empty air.
    beam.SetPositions({{1.5f, 1.2f, -6}, {2.2f, 1.6f, -2}, {2.5f, 1.4f, 2}});
    beam.startWidth = 0.12f;
    beam.endWidth = 0.05f;
    beam.startColor = Color(0.4f, 0.8f, 1, 1);
    beam.endColor = Color(0.4f, 0.8f, 1, 0.6f);
    beam.textureMode = sc::LineTextureMode::Tile;
    // The beam needs a material of its own, because Animate shifts its texture offset and would
    // drag along anything sharing it.
    beam.SetSharedMaterial(MakeMaterial("Particles/Additive", Color::white(), "noise"));
    show.beam = &beam;

    GameObject& sparks = engine.CreateGameObject("Sparks");
    sparks.transform().SetPosition({3, 0.2f, 0});
    sparks.transform().SetRotation(Quaternion::Euler(-90, 0, 0));
    auto& particles = sparks.AddComponent<sc::ParticleSystem>();
    particles.startSpeed = 2;
    particles.startSize = 0.25f;
    particles.startLifetime = 1.5f;
    particles.rateOverTime = 40;
    particles.gravityModifier = 0.2f;
    particles.startColor = Color(1, 0.8f, 0.4f, 0.9f);
    particles.colorOverLifetime = true;
    particles.simulationSpace = sc::ParticleSimulationSpace::World;
    particles.SetSharedMaterial(MakeMaterial("Particles/Alpha Blended", Color::white()));
    // Runs the system ahead by one full lifetime, so the first frame already shows a steady
    // stream, about 40 x 1.5 = 60 particles. It has to follow the settings above, which it uses.
    particles.Simulate(1.5f);

    // The prop the physics gun holds, outlined.
    GameObject& held = MeshObject(engine, "Held", "Cube", palette[2]);
    held.transform().SetPosition({2.5f, 1.4f, 2});
    held.transform().SetRotation(Quaternion::Euler(20, 30, 10));
    held.transform().SetLocalScale({0.8f, 0.8f, 0.8f});
    // The number selects a line colour of the camera's effect, here lineColor1, which is set just
    // below.
    held.AddComponent<sc::Outline>().color = 1;
    auto& outline = cameraObject.AddComponent<sc::OutlineEffect>();
    outline.lineColor1 = Color(0.3f, 1, 0.4f, 1);
    outline.lineThickness = 2;
    auto& bloom = cameraObject.AddComponent<sc::Bloom>();
    bloom.threshold = 0.9f;
    bloom.intensity = 0.8f;
  }

  if (options.interface) BuildInterface(engine, show, options);
  return show;
}

}  // namespace platform::render
