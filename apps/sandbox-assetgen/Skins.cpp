// Writes the skins a player can wear: each the humanoid's boxes in its own
// colours, with a few boxes of its own (a hard hat, a helmet, a bandana, a
// mask, a boxy head), drawn by one skinned mesh over the shared skeleton.
//
// Files (under the assets folder): Materials/Skins/<Colour>.asset.json (the
// skins' one palette), Models/Skins/<Skin>.json, Skins/<Skin>.template.json,
// SkinDatabase.asset.json (the skins in the store's order; the first is the
// one worn when a name is missing or unknown), Animation/HumanoidAvatar.asset.json
// (the skeleton description every skin's animator binds by).
//
// A skin template's root carries its SkinData and the skinned mesh; below it
// the bones, each body part with a kinematic trigger body and a hit box on
// the layer "PlayerSkin" (the ragdoll once the player dies), and "Grip" under
// the right hand, where the third-person weapons hang.
//
// Contents: palette | looks | templates | entry
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Humanoid.h"

std::string DumpMesh(const nlohmann::ordered_json& mesh);
void Write(const std::filesystem::path& file, const std::string& text);

namespace assetgen {
namespace {

// --- palette -----------------------------------------------------------------------------------

struct Colour {
  const char* name;
  float r, g, b;
  float gloss;
};

const std::vector<Colour>& Palette() {
  static const std::vector<Colour> colours = {
      {"Skin", 0.92f, 0.74f, 0.58f, 0.2f},     {"Orange", 0.95f, 0.45f, 0.1f, 0.25f},
      {"Charcoal", 0.14f, 0.14f, 0.16f, 0.2f}, {"White", 0.9f, 0.9f, 0.88f, 0.25f},
      {"Denim", 0.2f, 0.3f, 0.55f, 0.2f},      {"Yellow", 0.98f, 0.78f, 0.1f, 0.35f},
      {"Brown", 0.4f, 0.26f, 0.14f, 0.2f},     {"Olive", 0.33f, 0.38f, 0.2f, 0.2f},
      {"Khaki", 0.6f, 0.53f, 0.36f, 0.2f},     {"Grey", 0.45f, 0.47f, 0.5f, 0.3f},
      {"Red", 0.8f, 0.12f, 0.12f, 0.25f},      {"Silver", 0.72f, 0.75f, 0.8f, 0.6f},
      {"Visor", 0.1f, 0.16f, 0.28f, 0.85f},    {"Eyes", 0.3f, 0.9f, 1.f, 0.9f},
  };
  return colours;
}

std::string MaterialOf(const std::string& colour) { return "Materials/Skins/" + colour; }

// --- looks -------------------------------------------------------------------------------------

// A box of a skin's own (a hat, a visor): on a bone, in the mesh's space.
struct Extra {
  const char* bone;
  Vec3 centre, size;
  const char* colour;
};

// The colour of each part of the plain body, and the skin's own boxes.
struct Look {
  const char* name;
  const char *head, *torso, *arms, *hands, *hips, *legs, *feet;
  std::vector<Extra> extras;
  bool replacesHead = false;  // its first extra is the head (a helmet, a robot's box)
};

const std::vector<Look>& Looks() {
  const Vec3 face{0, 1.69f, 0.125f};  // the middle of the face's front, at the eyes
  static const std::vector<Look> looks = {
      {"Prisoner", "Skin", "Orange", "Orange", "Skin", "Orange", "Orange", "Charcoal",
       {{"Spine", {0.08f, 1.38f, 0.116f}, {0.11f, 0.06f, 0.012f}, "White"},
        {"Head", {0, 1.795f, 0}, {0.23f, 0.04f, 0.25f}, "Charcoal"}}},
      {"Builder", "Skin", "Yellow", "Grey", "Skin", "Denim", "Denim", "Brown",
       {{"Head", {0, 1.82f, 0}, {0.25f, 0.08f, 0.27f}, "Yellow"},
        {"Head", {0, 1.785f, 0.02f}, {0.3f, 0.02f, 0.33f}, "Yellow"},
        {"Hips", {0, 0.99f, 0}, {0.36f, 0.05f, 0.22f}, "Brown"}}},
      {"Soldier", "Skin", "Olive", "Olive", "Skin", "Khaki", "Khaki", "Charcoal",
       {{"Head", {0, 1.81f, 0}, {0.27f, 0.1f, 0.29f}, "Olive"},
        {"Head", {0, 1.765f, 0}, {0.29f, 0.025f, 0.31f}, "Olive"},
        {"Hips", {0, 0.99f, 0}, {0.36f, 0.05f, 0.22f}, "Charcoal"}}},
      {"Scientist", "Skin", "White", "White", "Skin", "White", "Grey", "Charcoal",
       {{"Hips", {0, 0.86f, 0}, {0.37f, 0.26f, 0.23f}, "White"},
        {"Head", face, {0.23f, 0.05f, 0.016f}, "Visor"},
        {"Head", {0, 1.795f, 0}, {0.23f, 0.04f, 0.25f}, "Grey"}}},
      {"Pirate", "Skin", "White", "White", "Skin", "Charcoal", "Charcoal", "Brown",
       {{"Head", {0, 1.775f, 0}, {0.24f, 0.07f, 0.26f}, "Red"},
        {"Head", {0, 1.76f, -0.14f}, {0.06f, 0.06f, 0.04f}, "Red"},
        {"Head", {0.05f, 1.69f, 0.125f}, {0.06f, 0.05f, 0.012f}, "Charcoal"},
        {"Hips", {0, 0.99f, 0}, {0.36f, 0.06f, 0.22f}, "Red"}}},
      {"Ninja", "Charcoal", "Charcoal", "Charcoal", "Charcoal", "Charcoal", "Charcoal", "Charcoal",
       {{"Head", face, {0.18f, 0.035f, 0.012f}, "Skin"},
        {"Hips", {0, 0.99f, 0}, {0.36f, 0.05f, 0.22f}, "Red"}}},
      {"Astronaut", "White", "White", "White", "Grey", "White", "White", "Grey",
       {{"Head", {0, 1.67f, 0}, {0.32f, 0.34f, 0.32f}, "White"},
        {"Head", {0, 1.68f, 0.165f}, {0.24f, 0.16f, 0.02f}, "Visor"},
        {"Spine", {0, 1.33f, 0.116f}, {0.14f, 0.1f, 0.014f}, "Grey"}},
       true},
      {"Robot", "Silver", "Silver", "Silver", "Grey", "Grey", "Silver", "Grey",
       {{"Head", {0, 1.67f, 0}, {0.28f, 0.28f, 0.28f}, "Silver"},
        {"Head", {-0.06f, 1.7f, 0.146f}, {0.06f, 0.035f, 0.012f}, "Eyes"},
        {"Head", {0.06f, 1.7f, 0.146f}, {0.06f, 0.035f, 0.012f}, "Eyes"},
        {"Head", {0, 1.86f, 0}, {0.02f, 0.1f, 0.02f}, "Grey"},
        {"Head", {0, 1.92f, 0}, {0.04f, 0.04f, 0.04f}, "Red"},
        {"Spine", {0, 1.3f, 0.116f}, {0.16f, 0.12f, 0.014f}, "Grey"}},
       true},
  };
  return looks;
}

// The colour a part of the plain body takes in a look.
const char* ColourOf(const Look& look, const std::string& bone) {
  if (bone == "Head") return look.head;
  if (bone == "Spine") return look.torso;
  if (bone == "Hips") return look.hips;
  if (bone.find("Hand") != std::string::npos) return look.hands;
  if (bone.find("Arm") != std::string::npos) return look.arms;
  if (bone.find("Foot") != std::string::npos) return look.feet;
  return look.legs;
}

// The boxes of a look and its materials, one per colour in the order first used.
struct Dressed {
  std::vector<BodyBox> boxes;
  std::vector<std::string> colours;
};

Dressed Dress(const Look& look) {
  Dressed d;
  auto paint = [&](const std::string& colour) {
    auto at = std::find(d.colours.begin(), d.colours.end(), colour);
    if (at == d.colours.end()) at = d.colours.insert(at, colour);
    return static_cast<int>(at - d.colours.begin());
  };
  for (BodyBox part : BodyParts()) {
    if (look.replacesHead && std::string(part.bone) == "Head") continue;
    part.paint = paint(ColourOf(look, part.bone));
    d.boxes.push_back(part);
  }
  for (const Extra& e : look.extras) d.boxes.push_back({e.bone, e.centre, e.size, paint(e.colour)});
  return d;
}

// --- templates ---------------------------------------------------------------------------------

// The body parts the ragdoll and the weapons know: all but the hands and feet.
bool HasHitBox(const std::string& bone) {
  return bone.find("Hand") == std::string::npos && bone.find("Foot") == std::string::npos;
}

// The box a part's hit box covers: the head as the look draws it, the rest as the plain body.
BodyBox HitBoxOf(const Look& look, const BodyBox& part) {
  if (look.replacesHead && std::string(part.bone) == "Head") return {"Head", look.extras.front().centre, look.extras.front().size, 0};
  return part;
}

Json BoneObject(const Look& look, int bone) {
  const auto& skeleton = Skeleton();
  const std::string name = skeleton[bone].name;
  Json object = {{"name", name}, {"position", Array(skeleton[bone].local)}, {"layer", "PlayerSkin"}};
  if (HasHitBox(name)) {
    const auto& parts = BodyParts();
    auto part = std::find_if(parts.begin(), parts.end(), [&](const BodyBox& p) { return name == p.bone; });
    BodyBox box = HitBoxOf(look, *part);
    object["components"] = Json::array({{{"type", "Rigidbody"}, {"isKinematic", true}, {"mass", 5}},
                                         {{"type", "BoxCollider"}, {"isTrigger", true}, {"size", Array(box.size)},
                                          {"center", Array(box.centre - RestPosition(bone))}},
                                         {{"type", "HitBox"}}});
  }
  Json children = Json::array();
  for (size_t child = 0; child < skeleton.size(); ++child)
    if (skeleton[child].parent == bone) children.push_back(BoneObject(look, static_cast<int>(child)));
  // The grip of the third-person weapons, a little below the palm.
  if (name == "RightHand")
    children.push_back({{"name", "Grip"}, {"position", Json::array({0, -0.05, 0.02})}, {"layer", "PlayerSkin"}});
  if (!children.empty()) object["children"] = children;
  return object;
}

Json SkinTemplate(const Look& look, const Dressed& dressed) {
  const auto& skeleton = Skeleton();
  Json bones = Json::array();
  for (size_t b = 0; b < skeleton.size(); ++b) bones.push_back(BonePath(static_cast<int>(b)));
  Json materials = Json::array();
  for (const std::string& colour : dressed.colours) materials.push_back(MaterialOf(colour));
  auto path = [&](const char* bone) { return BonePath(BoneIndex(bone)); };
  Json skinData = {{"type", "SkinData"},
                   {"weaponRoot", path("RightHand") + "/Grip"},
                   {"hipsRoot", path("Hips")},
                   {"spineBone", path("Spine")},
                   {"avatar", "Animation/HumanoidAvatar"},
                   {"upperBodyChain", Json::array({path("Spine"), path("Head"), path("LeftUpperArm"), path("RightUpperArm")})},
                   {"handMaterial", MaterialOf(look.hands)},
                   {"sleeveMaterial", MaterialOf(look.arms)}};
  Json renderer = {{"type", "SkinnedMeshRenderer"},
                   {"mesh", std::string("Models/Skins/") + look.name},
                   {"materials", materials},
                   {"bones", bones},
                   {"rootBone", path("Hips")}};
  return {{"name", look.name},
          {"layer", "PlayerSkin"},
          {"components", Json::array({skinData, renderer})},
          {"children", Json::array({BoneObject(look, 0)})}};
}

Json Avatar() {
  Json bones = Json::array();
  for (const Bone& bone : Skeleton()) bones.push_back({{"name", bone.name}, {"transform", bone.name}});
  return {{"type", "Avatar"}, {"bones", bones}};
}

}  // namespace

// --- entry ---------------------------------------------------------------------------------------

void WriteSkins(const std::filesystem::path& root) {
  for (const Colour& c : Palette()) {
    Json material = {{"type", "Material"},
                     {"shader", "Standard"},
                     {"colors", {{"_Color", Json::array({Round(c.r), Round(c.g), Round(c.b), 1})}}},
                     {"floats", {{"_Glossiness", Round(c.gloss)}}}};
    Write(root / "Materials/Skins" / (std::string(c.name) + ".asset.json"), material.dump() + "\n");
  }
  Json list = Json::array();
  for (const Look& look : Looks()) {
    Dressed dressed = Dress(look);
    Write(root / "Models/Skins" / (std::string(look.name) + ".json"),
          DumpMesh(SkinnedMesh(dressed.boxes, static_cast<int>(dressed.colours.size()))));
    Write(root / "Skins" / (std::string(look.name) + ".template.json"), SkinTemplate(look, dressed).dump(1) + "\n");
    list.push_back(std::string("Skins/") + look.name);
  }
  Write(root / "SkinDatabase.asset.json", Json({{"type", "SkinDatabase"}, {"skins", list}}).dump(1) + "\n");
  Write(root / "Animation/HumanoidAvatar.asset.json", Avatar().dump(1) + "\n");
}

}  // namespace assetgen
