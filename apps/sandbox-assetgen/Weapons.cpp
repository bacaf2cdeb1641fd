// Writes the weapons' generated content: a low-poly mesh per weapon (boxes,
// one sub-mesh per material), its first- and third-person templates, its
// fire, reload and draw sounds (synthesised waveforms), its bar icon (the
// mesh seen from the side), the first-person arms holding it, the
// first-person clips of the weapon kinds that move differently, and the
// crosshair pictures and hit marker.
//
// Files (under the assets folder): Models/Weapons/<W>.json,
// Weapons/Local/<W>.template.json, Weapons/Network/<W>.template.json,
// Sounds/Weapons/<W><Fire|Reload|Draw>.wav, UI/Weapons/<W>.png,
// Animation/FpvWeapon/<Kind><State>.asset.json, UI/Crosshair/<Name>.png.
//
// Weapon space: x right, y up, z along the barrel; metres; the grip at the origin.
//
// Contents: palette and parts | meshes | templates | first-person arms | sounds | pictures | clips | entry
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "Sound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

// main.cpp: the mesh file layout, and writing a file (its folders made).
std::string DumpMesh(const nlohmann::ordered_json& mesh);
void Write(const std::filesystem::path& file, const std::string& text);

namespace {

using Json = nlohmann::ordered_json;
using assetgen::kPi;
using assetgen::kRate;
using assetgen::Noise;
using assetgen::Wav;
namespace fs = std::filesystem;

double Round(double v) {
  double r = std::round(v * 10000.0) / 10000.0;
  return r == 0 ? 0.0 : r;
}

// --- palette and parts -------------------------------------------------------------------------

// The materials a weapon is made of, with the colour its icon draws them in.
struct Paint {
  const char* material;
  uint8_t r, g, b;
};
const Paint kGunmetal{"Materials/Gunmetal", 56, 59, 66};
const Paint kMetal{"Materials/Metal", 140, 145, 153};
const Paint kWood{"Materials/Wood", 158, 110, 61};
const Paint kPlastic{"Materials/Plastic", 242, 128, 26};
const Paint kGlow{"Materials/Glow", 77, 217, 255};
const Paint kSkin{"Materials/PlayerSkinTone", 235, 189, 148};
const Paint kSleeve{"Materials/Player", 51, 102, 217};

struct Box {
  float cx, cy, cz;  // centre
  float sx, sy, sz;  // size
  int paint;         // index into the weapon's paints
};

enum class Kind { Melee, Rifle, Shotgun, PhysicsGun, Empty };

struct Weapon {
  const char* name;
  Kind kind;
  const char* type;  // LocalWeapon.type
  std::vector<Paint> paints;
  std::vector<Box> boxes;
  float muzzleZ;        // the muzzle point (0: none), on the barrel's axis at muzzleY
  float muzzleY;
  float fpX, fpY, fpZ;  // the first-person root below the view
  float tpY;            // third person: the grip sits this much below the hand bone's origin
  bool simpleDraw;
};

const std::vector<Weapon>& Weapons() {
  static const std::vector<Weapon> weapons = {
      {"PhysicsGun", Kind::PhysicsGun, "PhysicsGun", {kPlastic, kGunmetal, kGlow},
       {{0, 0.04f, 0.08f, 0.09f, 0.09f, 0.3f, 0}, {0, -0.04f, -0.02f, 0.04f, 0.12f, 0.06f, 1},
        {0, 0.04f, 0.26f, 0.05f, 0.05f, 0.08f, 2}, {0.035f, 0.04f, 0.3f, 0.015f, 0.015f, 0.1f, 1},
        {-0.035f, 0.04f, 0.3f, 0.015f, 0.015f, 0.1f, 1}, {0, 0.095f, 0.02f, 0.03f, 0.02f, 0.12f, 1}},
       0.34f, 0.04f, 0.2f, -0.21f, 0.45f, 0.06f, true},
      {"ToolBaton", Kind::PhysicsGun, "PhysicsGun", {kGunmetal, kPlastic, kGlow},
       {{0, 0, -0.02f, 0.035f, 0.035f, 0.14f, 0}, {0, 0, 0.12f, 0.05f, 0.05f, 0.16f, 1},
        {0, 0, 0.23f, 0.03f, 0.03f, 0.06f, 2}, {0, 0.035f, 0.1f, 0.02f, 0.02f, 0.06f, 0}},
       0.27f, 0, 0.19f, -0.2f, 0.42f, 0.04f, true},
      {"Hands", Kind::Melee, "Melee", {kSkin, kSleeve},
       {{0.09f, 0, 0.05f, 0.08f, 0.08f, 0.1f, 0}, {-0.09f, 0, 0.05f, 0.08f, 0.08f, 0.1f, 0},
        {0.09f, -0.02f, -0.09f, 0.07f, 0.07f, 0.18f, 1}, {-0.09f, -0.02f, -0.09f, 0.07f, 0.07f, 0.18f, 1}},
       0, 0, 0, -0.24f, 0.4f, 0, true},
      {"Pistol", Kind::Rifle, "Rifle", {kGunmetal, kMetal},
       {{0, 0.035f, 0.06f, 0.032f, 0.04f, 0.19f, 1}, {0, -0.03f, -0.005f, 0.03f, 0.1f, 0.045f, 0},
        {0, 0.005f, 0.06f, 0.028f, 0.018f, 0.14f, 0}, {0, -0.012f, 0.03f, 0.006f, 0.03f, 0.03f, 0}},
       0.16f, 0.035f, 0.18f, -0.19f, 0.42f, 0.03f, true},
      {"Rifle", Kind::Rifle, "Rifle", {kGunmetal, kWood, kMetal},
       {{0, 0.02f, 0.08f, 0.05f, 0.07f, 0.34f, 0}, {0, 0.03f, 0.42f, 0.024f, 0.024f, 0.34f, 2},
        {0, 0.0f, -0.19f, 0.045f, 0.08f, 0.22f, 1}, {0, -0.07f, 0.1f, 0.03f, 0.11f, 0.06f, 0},
        {0, -0.05f, -0.01f, 0.03f, 0.08f, 0.04f, 1}, {0, 0.072f, 0.1f, 0.02f, 0.03f, 0.12f, 0},
        {0, 0.01f, 0.3f, 0.045f, 0.045f, 0.14f, 1}},
       0.59f, 0.03f, 0.17f, -0.19f, 0.36f, 0.03f, false},
      {"Shotgun", Kind::Shotgun, "Shotgun", {kGunmetal, kWood},
       {{0, 0.035f, 0.32f, 0.035f, 0.035f, 0.6f, 0}, {0, 0.0f, 0.3f, 0.03f, 0.03f, 0.5f, 0},
        {0, 0.01f, 0.28f, 0.05f, 0.05f, 0.14f, 1}, {0, 0.015f, -0.01f, 0.05f, 0.07f, 0.16f, 0},
        {0, -0.01f, -0.22f, 0.045f, 0.08f, 0.28f, 1}, {0, -0.05f, -0.02f, 0.03f, 0.07f, 0.04f, 1}},
       0.62f, 0.035f, 0.17f, -0.2f, 0.34f, 0.03f, false},
      {"Axe", Kind::Melee, "Melee", {kWood, kMetal, kGunmetal},
       {{0, 0.16f, 0, 0.03f, 0.5f, 0.03f, 0}, {0, 0.36f, 0.07f, 0.02f, 0.12f, 0.14f, 1},
        {0, 0.36f, -0.03f, 0.03f, 0.06f, 0.05f, 2}, {0, -0.08f, 0, 0.036f, 0.04f, 0.036f, 2}},
       0, 0, 0.22f, -0.36f, 0.45f, 0, false},
      {"Empty", Kind::Empty, "Empty", {}, {}, 0, 0, 0, 0, 0, 0, false},
  };
  return weapons;
}

// --- meshes ------------------------------------------------------------------------------------

Json Mesh(const Weapon& w) {
  Json vertices = Json::array(), normals = Json::array();
  std::vector<Json> subMeshes(w.paints.size(), Json::array());
  // Faces: normal, then two axes spanning the face, wound clockwise from the front.
  const float faces[6][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                                {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}};
  int count = 0;
  for (const Box& b : w.boxes) {
    for (const auto& face : faces) {
      const float* n = face[0];
      const float* u = face[1];
      const float* v = face[2];
      float quad[4][3];
      const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
      for (int k = 0; k < 4; ++k) {
        float a = corners[k][0], c = corners[k][1];
        quad[k][0] = b.cx + (n[0] + u[0] * a + v[0] * c) * b.sx / 2;
        quad[k][1] = b.cy + (n[1] + u[1] * a + v[1] * c) * b.sy / 2;
        quad[k][2] = b.cz + (n[2] + u[2] * a + v[2] * c) * b.sz / 2;
        vertices.push_back(Json::array({Round(quad[k][0]), Round(quad[k][1]), Round(quad[k][2])}));
        normals.push_back(Json::array({n[0], n[1], n[2]}));
      }
      float e1[3], e2[3];
      for (int i = 0; i < 3; ++i) e1[i] = quad[1][i] - quad[0][i], e2[i] = quad[2][i] - quad[0][i];
      float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      bool outward = cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2] > 0;
      const int order[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
      for (int k : order[outward ? 0 : 1]) subMeshes[b.paint].push_back(count + k);
      count += 4;
    }
  }
  Json mesh;
  mesh["type"] = "Mesh";
  mesh["vertices"] = vertices;
  mesh["normals"] = normals;
  mesh["subMeshes"] = subMeshes;
  return mesh;
}

// --- templates ---------------------------------------------------------------------------------

Json ModelChild(const Weapon& w) {
  Json materials = Json::array();
  for (const Paint& p : w.paints) materials.push_back(p.material);
  Json model = {{"name", "Model"},
                {"components", Json::array({{{"type", "MeshFilter"}, {"mesh", std::string("Models/Weapons/") + w.name}},
                                            {{"type", "MeshRenderer"}, {"materials", materials}}})}};
  if (w.muzzleZ > 0)
    model["children"] = Json::array({{{"name", "Muzzle"}, {"position", Json::array({0, Round(w.muzzleY), Round(w.muzzleZ)})}}});
  return model;
}

// The kinds whose first-person clips differ from the controller's own.
struct KindClips {
  const char* fire = nullptr;
  const char* reload = nullptr;
};
KindClips ClipsOf(Kind kind) {
  switch (kind) {
    case Kind::Melee: return {"Animation/FpvWeapon/MeleeFire", nullptr};
    case Kind::Shotgun: return {"Animation/FpvWeapon/ShotgunFire", "Animation/FpvWeapon/ShotgunReload"};
    case Kind::Rifle: return {"Animation/FpvWeapon/RifleFire", nullptr};
    default: return {};
  }
}

Json NetworkTemplate(const Weapon& w) {
  Json root = {{"name", w.name}, {"position", Json::array({0, Round(-w.tpY), 0})}, {"rotation", Json::array({90, 0, 0})}};
  Json network = {{"type", "NetworkWeapon"}};
  if (w.muzzleZ > 0) network["muzzleFlashPoint"] = "Model/Muzzle";
  root["components"] = Json::array({network});
  if (w.kind != Kind::Empty) root["children"] = Json::array({ModelChild(w)});
  return root;
}

// --- first-person arms ---------------------------------------------------------------------------

// Where a weapon is held, in weapon space: the right hand on the grip, the
// left on a support point (none for a one-handed weapon).
struct Hold {
  const char* weapon;
  float rx, ry, rz;
  bool twoHanded;
  float lx, ly, lz;
};
const Hold kHolds[] = {
    {"PhysicsGun", 0, -0.04f, -0.02f, true, 0, -0.02f, 0.17f},
    {"ToolBaton", 0, 0, -0.03f, false, 0, 0, 0},
    {"Pistol", 0, -0.035f, -0.005f, true, -0.035f, -0.045f, 0.01f},
    {"Rifle", 0, -0.05f, -0.01f, true, 0, -0.015f, 0.28f},
    {"Shotgun", 0, -0.05f, -0.02f, true, 0, -0.005f, 0.28f},
    {"Axe", 0, -0.05f, 0, false, 0, 0, 0},
};

// A hand on `at` and its forearm reaching back along `toElbow` (out of the
// view's bottom corner), as boxes of the engine's cube. The hand is drawn in
// the player's skin-tone material and the forearm in the player's clothes,
// which the player's appearance replaces with the worn skin's.
Json Arm(const char* side, float x, float y, float z, float dx, float dy, float dz) {
  const float length = 0.38f, thickness = 0.075f;
  float n = std::sqrt(dx * dx + dy * dy + dz * dz);
  dx /= n, dy /= n, dz /= n;
  const float degrees = 180.f / kPi;
  float yaw = std::atan2(dx, dz) * degrees;
  float pitch = std::atan2(-dy, std::sqrt(dx * dx + dz * dz)) * degrees;
  const float start = 0.04f;  // the forearm begins at the wrist, behind the palm
  Json hand = {{"name", std::string(side) + "Hand"},
               {"position", Json::array({Round(x), Round(y), Round(z)})},
               {"rotation", Json::array({Round(pitch), Round(yaw), 0})},
               {"scale", Json::array({Round(thickness), 0.09, 0.1})},
               {"components", Json::array({{{"type", "MeshFilter"}, {"mesh", "Cube"}},
                                           {{"type", "MeshRenderer"}, {"materials", Json::array({kSkin.material})}}})}};
  float mid = start + length / 2;
  Json sleeve = {{"name", std::string(side) + "Sleeve"},
                 {"position", Json::array({Round(x + dx * mid), Round(y + dy * mid), Round(z + dz * mid)})},
                 {"rotation", Json::array({Round(pitch), Round(yaw), 0})},
                 {"scale", Json::array({Round(thickness + 0.01f), Round(thickness + 0.01f), Round(length)})},
                 {"components", Json::array({{{"type", "MeshFilter"}, {"mesh", "Cube"}},
                                             {{"type", "MeshRenderer"}, {"materials", Json::array({kSleeve.material})}}})}};
  return Json::array({hand, sleeve});
}

// The first-person arms of a weapon, under its model so they follow its clips; none for the fists (their
// model is the hands) and for the empty hand.
Json Arms(const Weapon& w) {
  for (const Hold& h : kHolds) {
    if (std::string(h.weapon) != w.name) continue;
    Json parts = Arm("Right", h.rx, h.ry, h.rz, 0.4f, -0.5f, -0.75f);
    if (h.twoHanded)
      for (Json& part : Arm("Left", h.lx, h.ly, h.lz, -0.5f, -0.5f, -0.7f)) parts.push_back(part);
    return {{"name", "Arms"}, {"layer", "FirstView"}, {"children", parts}};
  }
  return nullptr;
}

// --- sounds ------------------------------------------------------------------------------------

// A shot: a noise crack over a falling thump, both decaying.
std::vector<float> Shot(float seconds, float thumpHz, float decay, uint32_t seed, float volume) {
  Noise noise{seed};
  std::vector<float> out(static_cast<size_t>(seconds * kRate));
  float low = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    float t = static_cast<float>(i) / kRate;
    low += (noise.Next() - low) * 0.25f;  // a darker noise
    float env = std::exp(-t * decay);
    float thump = std::sin(2 * kPi * thumpHz * t * (1 - t)) * std::exp(-t * decay * 0.6f);
    out[i] = volume * (0.6f * low * env + 0.5f * thump);
  }
  return out;
}

// A swing: noise swelling and fading.
std::vector<float> Whoosh(float seconds, uint32_t seed) {
  Noise noise{seed};
  std::vector<float> out(static_cast<size_t>(seconds * kRate));
  float low = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    float t = static_cast<float>(i) / out.size();
    low += (noise.Next() - low) * 0.08f;
    out[i] = 0.8f * low * std::sin(kPi * t);
  }
  return out;
}

// A beam or zap: a tone sweeping from `from` to `to` hertz, square-ish when `hard`.
std::vector<float> Sweep(float seconds, float from, float to, bool hard) {
  std::vector<float> out(static_cast<size_t>(seconds * kRate));
  float phase = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    float t = static_cast<float>(i) / out.size();
    phase += 2 * kPi * (from + (to - from) * t) / kRate;
    float s = std::sin(phase);
    if (hard) s = s > 0 ? 0.6f : -0.6f;
    out[i] = 0.35f * s * (1 - t) * std::min(1.f, t * 40);
  }
  return out;
}

// Metal clicks at the given times, with a short ring after each.
std::vector<float> Clicks(float seconds, std::vector<float> at, float ringHz, uint32_t seed) {
  Noise noise{seed};
  std::vector<float> out(static_cast<size_t>(seconds * kRate));
  for (float start : at)
    for (size_t i = static_cast<size_t>(start * kRate); i < out.size(); ++i) {
      float t = static_cast<float>(i) / kRate - start;
      if (t > 0.15f) break;
      out[i] += 0.6f * noise.Next() * std::exp(-t * 90) + 0.25f * std::sin(2 * kPi * ringHz * t) * std::exp(-t * 30);
    }
  return out;
}

struct Sounds {
  std::vector<float> fire, reload, draw;
};

Sounds SoundsOf(const Weapon& w, uint32_t seed) {
  std::string name = w.name;
  Sounds s;
  if (name == "PhysicsGun") s.fire = Sweep(0.35f, 180, 90, false);
  else if (name == "ToolBaton") s.fire = Sweep(0.18f, 900, 1500, true);
  else if (w.kind == Kind::Melee) s.fire = Whoosh(name == "Axe" ? 0.35f : 0.22f, seed);
  else if (name == "Pistol") s.fire = Shot(0.25f, 150, 22, seed, 0.8f);
  else if (name == "Rifle") s.fire = Shot(0.3f, 110, 16, seed, 0.9f);
  else s.fire = Shot(0.5f, 70, 9, seed, 1.f);
  s.reload = w.kind == Kind::Shotgun ? Clicks(0.7f, {0.05f, 0.35f}, 700, seed + 1)
                                     : Clicks(1.f, {0.1f, 0.55f, 0.8f}, 1100, seed + 1);
  s.draw = Clicks(0.25f, {0.02f}, w.kind == Kind::Melee ? 400 : 1500, seed + 2);
  return s;
}

// --- pictures ----------------------------------------------------------------------------------

struct Canvas {
  int size;
  std::vector<uint8_t> rgba;
  explicit Canvas(int s) : size(s), rgba(static_cast<size_t>(s) * s * 4, 0) {}
  void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    if (x < 0 || y < 0 || x >= size || y >= size) return;
    uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }
  std::string Png() const {
    std::string out;
    stbi_write_png_to_func(
        [](void* context, void* data, int bytes) { static_cast<std::string*>(context)->append(static_cast<char*>(data), bytes); },
        &out, size, size, 4, rgba.data(), size * 4);
    return out;
  }
};

// The weapon from its right side (barrel to the right), fitted into the
// picture with a margin, boxes drawn back to front with a dark outline.
std::string Icon(const Weapon& w) {
  const int n = 64;
  Canvas c(n);
  if (w.boxes.empty()) return c.Png();
  float minZ = 1e9f, maxZ = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (const Box& b : w.boxes) {
    minZ = std::min(minZ, b.cz - b.sz / 2), maxZ = std::max(maxZ, b.cz + b.sz / 2);
    minY = std::min(minY, b.cy - b.sy / 2), maxY = std::max(maxY, b.cy + b.sy / 2);
  }
  float scale = (n - 8) / std::max(maxZ - minZ, maxY - minY);
  float offX = (n - (maxZ - minZ) * scale) / 2, offY = (n - (maxY - minY) * scale) / 2;
  std::vector<Box> order = w.boxes;
  std::stable_sort(order.begin(), order.end(), [](const Box& a, const Box& b) { return a.cx < b.cx; });
  auto fill = [&](const Box& b, int grow, bool outline) {
    int x0 = static_cast<int>(offX + (b.cz - b.sz / 2 - minZ) * scale) - grow;
    int x1 = static_cast<int>(offX + (b.cz + b.sz / 2 - minZ) * scale) + grow;
    int y0 = static_cast<int>(offY + (maxY - (b.cy + b.sy / 2)) * scale) - grow;
    int y1 = static_cast<int>(offY + (maxY - (b.cy - b.sy / 2)) * scale) + grow;
    const Paint& p = w.paints[b.paint];
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        if (outline) c.Set(x, y, 20, 22, 26);
        else {
          // Lit from above: the top rows lighter, the bottom ones darker.
          float shade = 1.15f - 0.3f * static_cast<float>(y - y0) / std::max(1, y1 - y0);
          auto ch = [&](uint8_t v) { return static_cast<uint8_t>(std::min(255.f, v * shade)); };
          c.Set(x, y, ch(p.r), ch(p.g), ch(p.b));
        }
      }
  };
  for (const Box& b : order) fill(b, 1, true);
  for (const Box& b : order) fill(b, 0, false);
  return c.Png();
}

// White line art on transparent: the crosshairs and the hit marker, drawn by a
// distance test so the edges are soft.
std::string LineArt(int n, const std::function<float(float, float)>& distance, float width) {
  Canvas c(n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float u = (x + 0.5f) / n * 2 - 1, v = (y + 0.5f) / n * 2 - 1;
      float d = distance(u, v);
      float a = std::clamp((width - d) / (2.f / n) + 0.5f, 0.f, 1.f);
      if (a > 0) c.Set(x, y, 255, 255, 255, static_cast<uint8_t>(std::lround(a * 255)));
    }
  return c.Png();
}

float Segment(float u, float v, float ax, float ay, float bx, float by) {
  float dx = bx - ax, dy = by - ay;
  float t = std::clamp(((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy), 0.f, 1.f);
  float px = ax + t * dx - u, py = ay + t * dy - v;
  return std::sqrt(px * px + py * py);
}

// --- clips -------------------------------------------------------------------------------------

Json Key(float time, float x, float y, float z) {
  return {{"time", Round(time)}, {"value", Json::array({Round(x), Round(y), Round(z)})}};
}

Json ModelClip(float length, Json positions, Json rotations) {
  return {{"type", "AnimationClip"},
          {"length", Round(length)},
          {"curves", Json::array({{{"path", "Model"}, {"property", "localPosition"}, {"keys", positions}},
                                  {{"path", "Model"}, {"property", "localRotation"}, {"keys", rotations}}})}};
}

std::vector<std::pair<std::string, Json>> Clips() {
  return {
      // The melee swing: raised, brought down across, back.
      {"MeleeFire", ModelClip(0.45f, Json::array({Key(0, 0, 0, 0), Key(0.1f, 0.02f, 0.06f, -0.04f), Key(0.22f, -0.06f, -0.06f, 0.12f), Key(0.45f, 0, 0, 0)}),
                              Json::array({Key(0, 0, 0, 0), Key(0.1f, -35, 10, 0), Key(0.22f, 55, -20, 0), Key(0.45f, 0, 0, 0)}))},
      {"RifleFire", ModelClip(0.1f, Json::array({Key(0, 0, 0, 0), Key(0.02f, 0, 0.005f, -0.035f), Key(0.1f, 0, 0, 0)}),
                              Json::array({Key(0, 0, 0, 0), Key(0.02f, -3, 0, 0), Key(0.1f, 0, 0, 0)}))},
      // The shotgun kicks high and pumps.
      {"ShotgunFire", ModelClip(0.6f, Json::array({Key(0, 0, 0, 0), Key(0.04f, 0, 0.02f, -0.09f), Key(0.25f, 0, 0, 0), Key(0.35f, 0, -0.01f, -0.03f), Key(0.6f, 0, 0, 0)}),
                                Json::array({Key(0, 0, 0, 0), Key(0.04f, -14, 0, 0), Key(0.25f, 0, 0, 0), Key(0.35f, 4, 0, 8), Key(0.6f, 0, 0, 0)}))},
      {"ShotgunReload", ModelClip(0.8f, Json::array({Key(0, 0, 0, 0), Key(0.15f, 0.02f, -0.05f, 0), Key(0.4f, 0.02f, -0.07f, 0.02f), Key(0.65f, 0.02f, -0.05f, 0), Key(0.8f, 0, 0, 0)}),
                                  Json::array({Key(0, 0, 0, 0), Key(0.15f, 0, 0, -35), Key(0.4f, 8, 0, -35), Key(0.65f, 0, 0, -35), Key(0.8f, 0, 0, 0)}))},
  };
}

}  // namespace

// Called by the generator's main with the assets folder.
void WriteWeaponContent(const fs::path& root) {
  uint32_t seed = 17;
  for (const Weapon& w : Weapons()) {
    std::string name = w.name;
    if (!w.boxes.empty()) {
      Write(root / "Models/Weapons" / (name + ".json"), DumpMesh(Mesh(w)));
      Write(root / "UI/Weapons" / (name + ".png"), Icon(w));
      Sounds s = SoundsOf(w, seed);
      Write(root / "Sounds/Weapons" / (name + "Fire.wav"), Wav(s.fire));
      Write(root / "Sounds/Weapons" / (name + "Reload.wav"), Wav(s.reload));
      Write(root / "Sounds/Weapons" / (name + "Draw.wav"), Wav(s.draw));
    }
    seed += 31;

    // First person: the weapon's kind, muzzle, draw and clips on its LocalWeapon.
    Json fields = {{"simpleDraw", w.simpleDraw}};
    if (w.muzzleZ > 0) fields["muzzleFlashPoint"] = "Model/Muzzle";
    KindClips clips = ClipsOf(w.kind);
    if (clips.fire) fields["fireClip"] = clips.fire;
    if (clips.reload) fields["reloadClip"] = clips.reload;
    Json localRoot = {{"name", name}, {"layer", "FirstView"}, {"position", Json::array({Round(w.fpX), Round(w.fpY), Round(w.fpZ)})}};
    Json components = Json::array();
    if (w.kind != Kind::Empty) components.push_back({{"type", "Animator"}});
    Json weaponComponent = {{"type", "LocalWeapon"}};
    weaponComponent["weaponType"] = w.type;
    for (auto& [key, value] : fields.items()) weaponComponent[key] = value;
    components.push_back(weaponComponent);
    // The tool gun's behaviour rides on its first-person weapon.
    if (name == "ToolBaton")
      components.push_back({{"type", "ToolGun"}, {"layerMask", Json::array({"Default", "TransparentFX", "Water"})},
                            {"distance", 5}, {"infoPanelTemplate", "UI/ToolBatonInfo"}, {"electric", "Electric"}});
    // The physics gun's behaviour rides on its weapon: it runs while the weapon is in hand.
    if (name == "PhysicsGun")
      components.push_back({{"type", "PhysicsGun"}, {"_grabLayer", Json::array({"Default", "Water"})},
                            {"_laserStartPoint", "Model/Muzzle"}});
    localRoot["components"] = components;
    if (w.kind != Kind::Empty) {
      Json model = ModelChild(w);
      if (Json arms = Arms(w); !arms.is_null()) model["children"].push_back(arms);
      localRoot["children"] = Json::array({model});
    }
    // The tool gun's sparks at its tip, played on every use.
    if (name == "ToolBaton")
      localRoot["children"].push_back(
          {{"name", "Electric"}, {"layer", "FirstView"}, {"position", Json::array({0, 0, Round(w.muzzleZ)})},
           {"components", Json::array({{{"type", "ParticleSystem"}, {"materials", Json::array({"Materials/Spark"})},
                                        {"duration", 0.2}, {"looping", false}, {"playOnAwake", false},
                                        {"startLifetime", 0.2}, {"startSpeed", 1.5}, {"startSize", 0.02},
                                        {"startColor", Json::array({0.4, 0.85, 1, 1})}, {"simulationSpace", "World"},
                                        {"rateOverTime", 0}, {"bursts", Json::array({{{"time", 0}, {"count", 10}}})},
                                        {"shape", "Cone"}, {"shapeRadius", 0.01}, {"shapeAngle", 45},
                                        {"colorOverLifetime", true}, {"endColor", Json::array({0.3, 0.6, 1, 0})}}})}});
    Write(root / "Weapons/Local" / (name + ".template.json"), localRoot.dump(1) + "\n");
    Write(root / "Weapons/Network" / (name + ".template.json"), NetworkTemplate(w).dump(1) + "\n");
  }
  for (const auto& [name, clip] : Clips()) Write(root / "Animation/FpvWeapon" / (name + ".asset.json"), clip.dump(1) + "\n");

  // Crosshair 0: a small dot; crosshair 1: four ticks around a gap (scaled
  // with the shots); the hit marker: four diagonal ticks.
  Write(root / "UI/Crosshair/Dot.png",
            LineArt(32, [](float u, float v) { return std::max(0.f, std::sqrt(u * u + v * v) - 0.55f); }, 0.1f));
  Write(root / "UI/Crosshair/Cross.png", LineArt(64, [](float u, float v) {
              return std::min({Segment(u, v, 0.3f, 0, 0.95f, 0), Segment(u, v, -0.3f, 0, -0.95f, 0),
                               Segment(u, v, 0, 0.3f, 0, 0.95f), Segment(u, v, 0, -0.3f, 0, -0.95f)});
            }, 0.07f));
  Write(root / "UI/Crosshair/HitMarker.png", LineArt(64, [](float u, float v) {
              return std::min({Segment(u, v, 0.3f, 0.3f, 0.9f, 0.9f), Segment(u, v, -0.3f, 0.3f, -0.9f, 0.9f),
                               Segment(u, v, 0.3f, -0.3f, 0.9f, -0.9f), Segment(u, v, -0.3f, -0.3f, -0.9f, -0.9f)});
            }, 0.08f));
}
