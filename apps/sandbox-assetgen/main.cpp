// Writes the player's body: the skeleton and the boxes of the humanoid, its
// animation clips (walking, seated, aiming, the six emotes) and the body
// animation controller; the skins dressed on it (Skins.cpp); the lobby's map
// pictures (MapIcons.h); the weapons (Weapons.cpp); the vehicles' engine and
// horn sounds (Vehicles.cpp); the special props' sounds (PropSounds.cpp).
//
//   sandbox-assetgen ASSETS_DIR
// writes Animation/Humanoid.asset.json, Animation/Humanoid/<clip>.asset.json,
// the skins (Skins.cpp) and UI/Maps/<map>.png, among others, under ASSETS_DIR.
// The generated files are committed; a test runs this program and compares its
// output with them, so a change here must be regenerated into assets/.
//
// Every skin template is built on the skeleton below (same bone names and rest
// positions): the bind poses are made from it, and the clips name its bones.
//
// Contents: skeleton | mesh | clips | controller | main
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Humanoid.h"
#include "MapIcons.h"
#include "platform/core/CommandLine.h"

namespace assetgen {

double Round(double v) {
  double r = std::round(v * 10000.0) / 10000.0;
  return r == 0 ? 0.0 : r;
}
Json Array(Vec3 v) { return Json::array({Round(v.x), Round(v.y), Round(v.z)}); }

// --- skeleton ----------------------------------------------------------------------------------

const std::vector<Bone>& Skeleton() {
  static const std::vector<Bone> bones = {
      {"Hips", -1, {0, 0.95f, 0}},
      {"Spine", 0, {0, 0.1f, 0}},
      {"Head", 1, {0, 0.47f, 0}},
      {"LeftUpperArm", 1, {-0.25f, 0.41f, 0}},
      {"LeftLowerArm", 3, {0, -0.28f, 0}},
      {"LeftHand", 4, {0, -0.26f, 0}},
      {"RightUpperArm", 1, {0.25f, 0.41f, 0}},
      {"RightLowerArm", 6, {0, -0.28f, 0}},
      {"RightHand", 7, {0, -0.26f, 0}},
      {"LeftUpperLeg", 0, {-0.1f, -0.05f, 0}},
      {"LeftLowerLeg", 9, {0, -0.42f, 0}},
      {"LeftFoot", 10, {0, -0.4f, 0}},
      {"RightUpperLeg", 0, {0.1f, -0.05f, 0}},
      {"RightLowerLeg", 12, {0, -0.42f, 0}},
      {"RightFoot", 13, {0, -0.4f, 0}},
  };
  return bones;
}

int BoneIndex(const char* name) {
  const auto& bones = Skeleton();
  for (size_t i = 0; i < bones.size(); ++i)
    if (std::string(bones[i].name) == name) return static_cast<int>(i);
  throw std::runtime_error(std::string("no bone ") + name);
}

Vec3 RestPosition(int bone) {
  const auto& bones = Skeleton();
  Vec3 p{0, 0, 0};
  for (int b = bone; b >= 0; b = bones[b].parent) p = p + bones[b].local;
  return p;
}

std::string BonePath(int bone) {
  const auto& bones = Skeleton();
  std::string path = bones[bone].name;
  for (int b = bones[bone].parent; b >= 0; b = bones[b].parent) path = std::string(bones[b].name) + "/" + path;
  return path;
}

// --- mesh --------------------------------------------------------------------------------------

const std::vector<BodyBox>& BodyParts() {
  static const std::vector<BodyBox> parts = {
      {"Hips", {0, 0.93f, 0}, {0.34f, 0.18f, 0.2f}, 0},
      {"Spine", {0, 1.27f, 0}, {0.38f, 0.48f, 0.22f}, 0},
      {"Head", {0, 1.66f, 0}, {0.22f, 0.26f, 0.24f}, 0},
      {"LeftUpperArm", {-0.25f, 1.33f, 0}, {0.1f, 0.3f, 0.11f}, 0},
      {"LeftLowerArm", {-0.25f, 1.06f, 0}, {0.09f, 0.26f, 0.1f}, 0},
      {"LeftHand", {-0.25f, 0.86f, 0}, {0.08f, 0.13f, 0.09f}, 0},
      {"RightUpperArm", {0.25f, 1.33f, 0}, {0.1f, 0.3f, 0.11f}, 0},
      {"RightLowerArm", {0.25f, 1.06f, 0}, {0.09f, 0.26f, 0.1f}, 0},
      {"RightHand", {0.25f, 0.86f, 0}, {0.08f, 0.13f, 0.09f}, 0},
      {"LeftUpperLeg", {-0.1f, 0.68f, 0}, {0.15f, 0.44f, 0.15f}, 0},
      {"LeftLowerLeg", {-0.1f, 0.28f, 0}, {0.13f, 0.4f, 0.13f}, 0},
      {"LeftFoot", {-0.1f, 0.04f, 0.04f}, {0.12f, 0.08f, 0.24f}, 0},
      {"RightUpperLeg", {0.1f, 0.68f, 0}, {0.15f, 0.44f, 0.15f}, 0},
      {"RightLowerLeg", {0.1f, 0.28f, 0}, {0.13f, 0.4f, 0.13f}, 0},
      {"RightFoot", {0.1f, 0.04f, 0.04f}, {0.12f, 0.08f, 0.24f}, 0},
  };
  return parts;
}

Json SkinnedMesh(const std::vector<BodyBox>& boxes, int paints) {
  Json vertices = Json::array(), normals = Json::array(), weights = Json::array(), bindposes = Json::array();
  std::vector<Json> subMeshes(static_cast<size_t>(paints), Json::array());
  // Faces of a unit box: normal, then two axes spanning the face.
  const Vec3 faces[6][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                            {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                            {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}};
  int count = 0;
  for (const BodyBox& part : boxes) {
    int bone = BoneIndex(part.bone);
    Vec3 h{part.size.x / 2, part.size.y / 2, part.size.z / 2};
    for (const auto& face : faces) {
      Vec3 n = face[0], u = face[1], v = face[2];
      auto corner = [&](float a, float b) {
        Vec3 local{n.x + u.x * a + v.x * b, n.y + u.y * a + v.y * b, n.z + u.z * a + v.z * b};
        return part.centre + Vec3{local.x * h.x, local.y * h.y, local.z * h.z};
      };
      Vec3 quad[4] = {corner(-1, -1), corner(-1, 1), corner(1, 1), corner(1, -1)};
      for (const Vec3& q : quad) {
        vertices.push_back(Array(q));
        normals.push_back(Array(n));
        weights.push_back(Json::array({bone, 1}));
      }
      // Clockwise seen from the front in our left-handed space: the cross
      // product of the first two edges points out of the face.
      Vec3 e1 = quad[1] - quad[0], e2 = quad[2] - quad[0];
      Vec3 c{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
      bool outward = c.x * n.x + c.y * n.y + c.z * n.z > 0;
      const int order[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
      for (int k : order[outward ? 0 : 1]) subMeshes.at(static_cast<size_t>(part.paint)).push_back(count + k);
      count += 4;
    }
  }
  // Unrotated bones: the inverse bind pose only takes the rest position away.
  for (size_t b = 0; b < Skeleton().size(); ++b) {
    Vec3 p = RestPosition(static_cast<int>(b));
    bindposes.push_back(Json::array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, Round(-p.x), Round(-p.y), Round(-p.z), 1}));
  }
  Json mesh;
  mesh["type"] = "Mesh";
  mesh["vertices"] = vertices;
  mesh["normals"] = normals;
  mesh["boneWeights"] = weights;
  mesh["bindposes"] = bindposes;
  mesh["subMeshes"] = subMeshes;
  return mesh;
}

}  // namespace assetgen

namespace {

using assetgen::Array;
using assetgen::Json;
using assetgen::Round;
using assetgen::Skeleton;
using assetgen::Vec3;

// --- clips -------------------------------------------------------------------------------------

// A clip is a set of bone rotations (Euler degrees) keyed at evenly spaced
// times; a looping clip's last key repeats its first so the loop is seamless.
struct Pose {
  std::vector<std::pair<const char*, Vec3>> rotations;
  Vec3 hipsOffset{0, 0, 0};  // added to the hips' rest position
};

Json Clip(float length, bool loop, const std::vector<Pose>& poses) {
  std::vector<const char*> bones;
  for (const Pose& pose : poses)
    for (const auto& [bone, _] : pose.rotations)
      if (std::find_if(bones.begin(), bones.end(), [&](const char* b) { return std::string(b) == bone; }) == bones.end())
        bones.push_back(bone);
  std::vector<Pose> keyed = poses;
  if (loop) keyed.push_back(poses.front());
  auto timeOf = [&](size_t i) { return Round(keyed.size() == 1 ? 0.0 : length * i / (keyed.size() - 1)); };
  Json curves = Json::array();
  for (const char* bone : bones) {
    Json keys = Json::array();
    for (size_t i = 0; i < keyed.size(); ++i) {
      Vec3 r{0, 0, 0};
      for (const auto& [b, rotation] : keyed[i].rotations)
        if (std::string(b) == bone) r = rotation;
      keys.push_back({{"time", timeOf(i)}, {"value", Array(r)}});
    }
    curves.push_back({{"path", bone}, {"property", "localRotation"}, {"keys", keys}});
  }
  bool movesHips = std::any_of(keyed.begin(), keyed.end(), [](const Pose& p) { return p.hipsOffset.y != 0 || p.hipsOffset.z != 0; });
  if (movesHips) {
    Json keys = Json::array();
    for (size_t i = 0; i < keyed.size(); ++i)
      keys.push_back({{"time", timeOf(i)}, {"value", Array(Skeleton()[0].local + keyed[i].hipsOffset)}});
    curves.push_back({{"path", "Hips"}, {"property", "localPosition"}, {"keys", keys}});
  }
  return {{"type", "AnimationClip"}, {"length", Round(length)}, {"loop", loop}, {"curves", curves}};
}

// A stride: legs swing `legs` degrees about x (negative is forward), knees bend
// on the leg behind, arms swing against the legs; `bob` lifts the hips twice a step.
std::vector<Pose> Stride(float legs, float arms, float knee, float bob, float lean) {
  auto pose = [&](float s, float lift) {
    return Pose{{{"LeftUpperLeg", {-legs * s, 0, 0}},
                 {"RightUpperLeg", {legs * s, 0, 0}},
                 {"LeftLowerLeg", {s < 0 ? knee : knee * 0.3f, 0, 0}},
                 {"RightLowerLeg", {s > 0 ? knee : knee * 0.3f, 0, 0}},
                 {"LeftUpperArm", {arms * s, 0, 0}},
                 {"RightUpperArm", {-arms * s, 0, 0}},
                 {"LeftLowerArm", {-arms * 0.6f, 0, 0}},
                 {"RightLowerArm", {-arms * 0.6f, 0, 0}},
                 {"Spine", {lean, 0, 0}}},
                {0, lift, 0}};
  };
  return {pose(1, 0), pose(0, bob), pose(-1, 0), pose(0, bob)};
}

// Side steps: legs open and close about z.
std::vector<Pose> SideStep(float sign) {
  auto pose = [&](float open, float lift) {
    return Pose{{{"LeftUpperLeg", {0, 0, -open}}, {"RightUpperLeg", {0, 0, open}},
                 {"LeftUpperArm", {0, 0, -4}}, {"RightUpperArm", {0, 0, 4}}, {"Spine", {0, 0, -3 * sign}}},
                {0, lift, 0}};
  };
  return {pose(0, 0), pose(14, -0.02f), pose(0, 0), pose(14, -0.02f)};
}

// The emotes of the store, each a clip of the same name played once on the
// controller's "Emotions" layer. Each starts and ends near the rest pose, so
// the fades in and out stay short.
const char* const kEmotes[] = {"Wave", "Clap", "Salute", "Dance", "Laugh", "Cheer"};

std::vector<std::pair<std::string, Json>> EmoteClips() {
  using Rotations = std::vector<std::pair<const char*, Vec3>>;
  // Arms at the sides, as the other layers leave them.
  const Rotations down = {{"LeftUpperArm", {0, 0, -4}}, {"RightUpperArm", {0, 0, 4}}, {"LeftLowerArm", {0, 0, 0}},
                          {"RightLowerArm", {0, 0, 0}}, {"Spine", {0, 0, 0}}, {"Head", {0, 0, 0}}};
  auto with = [&](Rotations changes, Vec3 hips = {0, 0, 0}) {
    Rotations r = down;
    for (const auto& [bone, rotation] : changes) {
      bool found = false;
      for (auto& [b, value] : r)
        if (std::string(b) == bone) value = rotation, found = true;
      if (!found) r.push_back({bone, rotation});
    }
    return Pose{r, hips};
  };
  // Wave: the right arm up and out, the forearm swinging side to side.
  auto wave = [&](float swing) { return with({{"RightUpperArm", {0, 0, 150}}, {"RightLowerArm", {0, 0, swing}}, {"Head", {0, 0, -5}}}); };
  // Clap: both arms forward, the hands meeting in front of the chest and parting.
  auto clap = [&](float in) {
    return with({{"LeftUpperArm", {-55, in, 0}}, {"RightUpperArm", {-55, -in, 0}}, {"LeftLowerArm", {-40, 0, 0}},
                 {"RightLowerArm", {-40, 0, 0}}});
  };
  // Salute: the right elbow out and forward, the hand at the brow.
  const Pose salute = with({{"RightUpperArm", {-20, -40, 95}}, {"RightLowerArm", {0, 0, 125}}, {"Spine", {-3, 0, 0}}});
  // Dance: the hips sway and bob, the arms pump in turn, the knees give.
  auto dance = [&](float side) {
    return with({{"Spine", {0, 0, 10 * side}}, {"Head", {0, 0, -8 * side}},
                 {"LeftUpperArm", {side > 0 ? -60.f : -20.f, 0, -30}}, {"RightUpperArm", {side < 0 ? -60.f : -20.f, 0, 30}},
                 {"LeftLowerArm", {-70, 0, 0}}, {"RightLowerArm", {-70, 0, 0}},
                 {"LeftUpperLeg", {side > 0 ? -25.f : 0.f, 0, 0}}, {"RightUpperLeg", {side < 0 ? -25.f : 0.f, 0, 0}},
                 {"LeftLowerLeg", {side > 0 ? 35.f : 5.f, 0, 0}}, {"RightLowerLeg", {side < 0 ? 35.f : 5.f, 0, 0}}},
                {0, -0.04f, 0});
  };
  const Pose standing = with({{"LeftUpperLeg", {0, 0, 0}}, {"RightUpperLeg", {0, 0, 0}}, {"LeftLowerLeg", {0, 0, 0}},
                              {"RightLowerLeg", {0, 0, 0}}});
  // Laugh: hands on the belly, the body rocking back and doubling over.
  auto laugh = [&](float back) {
    return with({{"Spine", {back, 0, 0}}, {"Head", {back * 0.8f, 0, 0}}, {"LeftUpperArm", {-25, 0, -15}},
                 {"RightUpperArm", {-25, 0, 15}}, {"LeftLowerArm", {-80, -30, 0}}, {"RightLowerArm", {-80, 30, 0}}});
  };
  // Cheer: both arms thrown up, a hop at each shout.
  auto cheer = [&](float lift) {
    return with({{"LeftUpperArm", {0, 0, -165}}, {"RightUpperArm", {0, 0, 165}}, {"LeftLowerArm", {0, 0, -10}},
                 {"RightLowerArm", {0, 0, 10}}, {"Head", {-15, 0, 0}}},
                {0, lift, 0});
  };
  const Pose rest = with({});
  return {
      {"Wave", Clip(2.4f, false, {rest, wave(0), wave(-35), wave(25), wave(-35), wave(25), wave(-35), wave(0), rest})},
      {"Clap", Clip(2.4f, false, {rest, clap(-10), clap(28), clap(-10), clap(28), clap(-10), clap(28), clap(-10), clap(28), rest})},
      {"Salute", Clip(2, false, {rest, salute, salute, salute, rest})},
      {"Dance", Clip(4, false, {standing, dance(1), dance(-1), dance(1), dance(-1), dance(1), dance(-1), dance(1), dance(-1), standing})},
      {"Laugh", Clip(2.6f, false, {rest, laugh(-14), laugh(18), laugh(-10), laugh(20), laugh(-12), laugh(18), rest})},
      {"Cheer", Clip(2, false, {rest, cheer(0), cheer(0.08f), cheer(0), cheer(0.08f), cheer(0), rest})},
  };
}

std::vector<std::pair<std::string, Json>> Clips() {
  const Pose rest{{{"Spine", {0, 0, 0}}, {"LeftUpperArm", {0, 0, -4}}, {"RightUpperArm", {0, 0, 4}}}};
  const Pose breathe{{{"Spine", {-2, 0, 0}}, {"LeftUpperArm", {0, 0, -6}}, {"RightUpperArm", {0, 0, 6}}}};
  const Pose jump{{{"LeftUpperLeg", {-35, 0, 0}}, {"RightUpperLeg", {-10, 0, 0}}, {"LeftLowerLeg", {50, 0, 0}},
                   {"RightLowerLeg", {30, 0, 0}}, {"LeftUpperArm", {-30, 0, -25}}, {"RightUpperArm", {-30, 0, 25}}}};
  const Pose fall{{{"LeftUpperLeg", {-15, 0, -6}}, {"RightUpperLeg", {5, 0, 6}}, {"LeftLowerLeg", {25, 0, 0}},
                   {"RightLowerLeg", {15, 0, 0}}, {"LeftUpperArm", {0, 0, -70}}, {"RightUpperArm", {0, 0, 70}}}};
  const Pose fallFlail{{{"LeftUpperLeg", {-5, 0, -6}}, {"RightUpperLeg", {-5, 0, 6}}, {"LeftLowerLeg", {15, 0, 0}},
                        {"RightLowerLeg", {25, 0, 0}}, {"LeftUpperArm", {0, 0, -80}}, {"RightUpperArm", {0, 0, 80}}}};
  // Seated: thighs forward, shins down, hips lowered to a seat's height.
  const Pose sit{{{"LeftUpperLeg", {-90, 0, 0}}, {"RightUpperLeg", {-90, 0, 0}}, {"LeftLowerLeg", {90, 0, 0}},
                  {"RightLowerLeg", {90, 0, 0}}},
                 {0, -0.42f, 0}};
  const Pose sitArms{{{"LeftUpperArm", {-30, 0, 0}}, {"RightUpperArm", {-30, 0, 0}}, {"LeftLowerArm", {-40, 0, 0}},
                      {"RightLowerArm", {-40, 0, 0}}}};
  // Holding a weapon at the shoulder: the right arm points forward, the left supports it.
  const Pose aim{{{"RightUpperArm", {-85, 0, 0}}, {"RightLowerArm", {-5, 0, 0}}, {"LeftUpperArm", {-70, 0, 30}},
                  {"LeftLowerArm", {-30, 0, 0}}}};
  const Pose recoil{{{"RightUpperArm", {-100, 0, 0}}, {"RightLowerArm", {-15, 0, 0}}, {"LeftUpperArm", {-80, 0, 30}},
                     {"LeftLowerArm", {-35, 0, 0}}}};
  const Pose reloadDown{{{"RightUpperArm", {-45, 0, 0}}, {"RightLowerArm", {-40, 0, 0}}, {"LeftUpperArm", {-40, 0, 20}},
                         {"LeftLowerArm", {-70, 0, 0}}}};
  const Pose reloadUp{{{"RightUpperArm", {-50, 0, 0}}, {"RightLowerArm", {-40, 0, 0}}, {"LeftUpperArm", {-30, 0, 10}},
                       {"LeftLowerArm", {-90, 0, 0}}}};
  auto backwards = [](std::vector<Pose> poses) {
    std::reverse(poses.begin() + 1, poses.end());
    return poses;
  };
  std::vector<std::pair<std::string, Json>> clips = {
      {"Idle", Clip(3, true, {rest, breathe})},
      {"WalkForward", Clip(1, true, Stride(25, 20, 30, 0.03f, 0))},
      {"WalkBackward", Clip(1.1f, true, backwards(Stride(20, 12, 25, 0.02f, 0)))},
      {"Run", Clip(0.64f, true, Stride(45, 40, 70, 0.06f, -8))},
      {"StrafeLeft", Clip(0.9f, true, SideStep(-1))},
      {"StrafeRight", Clip(0.9f, true, SideStep(1))},
      {"Jump", Clip(0.3f, false, {rest, jump})},
      {"Fall", Clip(0.8f, true, {fall, fallFlail})},
      {"Sit", Clip(0.25f, false, {sit})},
      {"SitArms", Clip(0.25f, false, {sitArms})},
      {"Aim", Clip(0.25f, false, {aim})},
      {"Shot", Clip(0.2f, false, {recoil, aim})},
      {"Reload", Clip(1, true, {reloadDown, reloadUp})},
  };
  for (auto& emote : EmoteClips()) clips.push_back(std::move(emote));
  return clips;
}

// --- controller --------------------------------------------------------------------------------

Json Condition(const char* parameter, const char* mode, float threshold = 0) {
  Json c = {{"parameter", parameter}, {"mode", mode}};
  if (std::string(mode) == "Greater" || std::string(mode) == "Less") c["threshold"] = Round(threshold);
  return c;
}
Json Transition(const char* destination, Json conditions, float duration) {
  return {{"destination", destination}, {"duration", Round(duration)}, {"conditions", std::move(conditions)}};
}
Json State(const char* name, const char* clip, bool loop, Json transitions) {
  Json state = {{"name", name}};
  if (clip) state["clip"] = std::string("Animation/Humanoid/") + clip;
  if (loop) state["loop"] = true;
  state["transitions"] = std::move(transitions);
  return state;
}
// A layer that plays `clip` while `on` holds and nothing (its bones left to the
// layers below) otherwise.
Json Overlay(const char* layer, const char* state, Json on, Json off) {
  return {{"name", layer},
          {"defaultState", "Empty"},
          {"states", Json::array({State("Empty", nullptr, false, Json::array({Transition(state, std::move(on), 0.15f)})),
                                  State(state, state, true, Json::array({Transition("Empty", std::move(off), 0.15f)}))})}};
}

// The parameters are the names the player's synchronisation drives: the walk
// input ("Horizontal", "Vertical", each -1..1), "IsGrounded", "Sitting",
// "Reloading", "Shot", the third-person weapon's "WeaponType" and the end of
// an emotion; none may be renamed.
Json Controller() {
  const float dead = 0.1f;  // walk input below this (smoothed) counts as standing still
  // The ground states and what of the walk input selects each, in order of precedence.
  struct Ground {
    const char* state;
    std::function<Json()> when;
  };
  const std::vector<Ground> ground = {
      {"WalkForward", [&] { return Json::array({Condition("Vertical", "Greater", dead)}); }},
      {"WalkBackward", [&] { return Json::array({Condition("Vertical", "Less", -dead)}); }},
      {"StrafeRight", [&] {
         return Json::array({Condition("Horizontal", "Greater", dead), Condition("Vertical", "Less", dead),
                             Condition("Vertical", "Greater", -dead)});
       }},
      {"StrafeLeft", [&] {
         return Json::array({Condition("Horizontal", "Less", -dead), Condition("Vertical", "Less", dead),
                             Condition("Vertical", "Greater", -dead)});
       }},
      {"Idle", [&] {
         return Json::array({Condition("Vertical", "Less", dead), Condition("Vertical", "Greater", -dead),
                             Condition("Horizontal", "Less", dead), Condition("Horizontal", "Greater", -dead)});
       }},
  };
  auto groundTransitions = [&](const char* self) {
    Json t = Json::array({Transition("Jump", Json::array({Condition("IsGrounded", "IfNot")}), 0.1f)});
    for (const Ground& g : ground)
      if (std::string(g.state) != self) t.push_back(Transition(g.state, g.when(), 0.2f));
    return t;
  };
  Json base = Json::array();
  base.push_back(State("Idle", "Idle", true, groundTransitions("Idle")));
  for (const char* s : {"WalkForward", "WalkBackward", "StrafeLeft", "StrafeRight"})
    base.push_back(State(s, s, true, groundTransitions(s)));
  // The walk input the players stream has no speed: running is entered by
  // whoever knows it (a cross-fade), and leaves like any ground state.
  base.push_back(State("Run", "Run", true, groundTransitions("Run")));
  Json jumpState = State("Jump", "Jump", false,
                         Json::array({Transition("Idle", Json::array({Condition("IsGrounded", "If")}), 0.1f)}));
  jumpState["transitions"].push_back({{"destination", "Fall"}, {"hasExitTime", true}, {"exitTime", 1}, {"duration", 0.2},
                                      {"conditions", Json::array()}});
  base.push_back(jumpState);
  base.push_back(State("Fall", "Fall", true,
                       Json::array({Transition("Idle", Json::array({Condition("IsGrounded", "If")}), 0.15f)})));
  base.push_back(State("Sit", "Sit", false,
                       Json::array({Transition("Idle", Json::array({Condition("Sitting", "IfNot")}), 0.2f)})));
  Json sitFromAnywhere = {{"destination", "Sit"}, {"duration", 0.2}, {"canTransitionToSelf", false},
                          {"conditions", Json::array({Condition("Sitting", "If")})}};

  Json layers = Json::array();
  layers.push_back({{"name", "Base Layer"}, {"defaultState", "Idle"}, {"states", base},
                    {"anyStateTransitions", Json::array({sitFromAnywhere})}});
  layers.push_back(Overlay("Aim", "Aim", Json::array({Condition("WeaponType", "Greater", 0.5f)}),
                           Json::array({Condition("WeaponType", "Less", 0.5f)})));
  layers.push_back(Overlay("Reload", "Reload", Json::array({Condition("Reloading", "If")}),
                           Json::array({Condition("Reloading", "IfNot")})));
  Json shot = {{"name", "Shot"},
               {"defaultState", "Empty"},
               {"states", Json::array({State("Empty", nullptr, false,
                                             Json::array({Transition("Shot", Json::array({Condition("Shot", "If")}), 0.02f)})),
                                       State("Shot", "Shot", false, Json::array())})}};
  shot["states"][1]["transitions"].push_back(Transition("Shot", Json::array({Condition("Shot", "If")}), 0.02f));
  shot["states"][1]["transitions"].push_back(
      {{"destination", "Empty"}, {"hasExitTime", true}, {"exitTime", 1}, {"duration", 0.1}, {"conditions", Json::array()}});
  layers.push_back(shot);
  // Seated arms rest on the lap over any weapon pose below.
  layers.push_back(Overlay("Sit", "SitArms", Json::array({Condition("Sitting", "If")}),
                           Json::array({Condition("Sitting", "IfNot")})));
  // Emotions: one state per emote of the store, named like its item, playing
  // its clip once and then back to "Empty", whose behaviour ends the emotion;
  // "End Emotion" leaves any of them.
  Json emotions = Json::array({State("Empty", nullptr, false, Json::array())});
  emotions[0]["behaviours"] = Json::array({{{"type", "EmotionEndBehaviour"}}});
  for (const char* emote : kEmotes)
    emotions.push_back(State(emote, emote, false,
                             Json::array({{{"destination", "Empty"}, {"hasExitTime", true}, {"exitTime", 1},
                                           {"duration", 0.25}, {"conditions", Json::array()}}})));
  layers.push_back({{"name", "Emotions"},
                    {"defaultState", "Empty"},
                    {"states", emotions},
                    {"anyStateTransitions", Json::array({{{"destination", "Empty"}, {"duration", 0.25},
                                                          {"canTransitionToSelf", false},
                                                          {"conditions", Json::array({Condition("End Emotion", "If")})}}})}});

  Json parameters = Json::array();
  for (const char* f : {"Horizontal", "Vertical", "WeaponType"}) parameters.push_back({{"name", f}, {"type", "Float"}});
  parameters.push_back({{"name", "IsGrounded"}, {"type", "Bool"}, {"defaultBool", true}});
  for (const char* b : {"Sitting", "Reloading"}) parameters.push_back({{"name", b}, {"type", "Bool"}});
  for (const char* t : {"Shot", "End Emotion"}) parameters.push_back({{"name", t}, {"type", "Trigger"}});
  return {{"type", "AnimatorController"}, {"parameters", parameters}, {"layers", layers}};
}

}  // namespace

// --- main --------------------------------------------------------------------------------------

// One array entry per line keeps the mesh file readable and its diffs small.
// Also used by Weapons.cpp, whose meshes have no bones.
std::string DumpMesh(const assetgen::Json& mesh) {
  std::ostringstream out;
  out << "{\"type\": \"Mesh\"";
  for (const char* key : {"vertices", "normals", "boneWeights", "bindposes", "subMeshes"}) {
    if (!mesh.contains(key)) continue;
    out << ",\n\"" << key << "\": [";
    const Json& list = mesh[key];
    for (size_t i = 0; i < list.size(); ++i) out << (i ? ",\n  " : "\n  ") << list[i].dump();
    out << "\n]";
  }
  out << "}\n";
  return out.str();
}

void Write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Weapons.cpp: the weapons' meshes, templates, sounds, icons and clips.
void WriteWeaponContent(const std::filesystem::path& root);
// PropSounds.cpp: the special props' sounds.
void WritePropSounds(const std::filesystem::path& root);

void WriteVehicleSounds(const std::filesystem::path& root);  // Vehicles.cpp

int main(int argc, char** argv) {
  platform::core::CommandLine cli("sandbox-assetgen", "writes the player's skins, clips and controller, the weapons, sounds and map pictures");
  std::string assets;
  cli.AddArgument("ASSETS_DIR", "the assets folder to write into", assets);
  if (auto exit = cli.Parse(argc, argv)) return *exit;
  try {
    std::filesystem::path root = assets;
    assetgen::WriteSkins(root);
    for (const auto& [name, clip] : Clips()) Write(root / "Animation/Humanoid" / (name + ".asset.json"), clip.dump(1) + "\n");
    Write(root / "Animation/Humanoid.asset.json", Controller().dump(1) + "\n");
    assetgen::WriteMapIcons(root);
    WriteWeaponContent(root);
    WriteVehicleSounds(root);
    WritePropSounds(root);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sandbox-assetgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
