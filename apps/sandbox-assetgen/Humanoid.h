// The player's body as the generator builds it: the skeleton every skin
// shares, the boxes of the plain body, and the skinned mesh made of boxes
// (main.cpp); the skins dressed on it (Skins.cpp).
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace assetgen {

using Json = nlohmann::ordered_json;

struct Vec3 {
  float x, y, z;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Four decimals are finer than a low-poly body needs and keep the files stable.
double Round(double v);
Json Array(Vec3 v);

// Rest pose: every bone unrotated, positions relative to the parent in metres;
// the mesh's origin is between the feet on the ground.
struct Bone {
  const char* name;
  int parent;  // index, -1 for the root
  Vec3 local;
};
const std::vector<Bone>& Skeleton();
int BoneIndex(const char* name);
Vec3 RestPosition(int bone);
// The bone's object path below the skin's root ("Hips/Spine/Head").
std::string BonePath(int bone);

// One box of the body, carried whole by one bone: joints bend between boxes,
// which is what a low-poly figure looks like anyway.
struct BodyBox {
  const char* bone;
  Vec3 centre;  // in the mesh's space, rest pose
  Vec3 size;
  int paint;  // the sub-mesh (material slot) it is drawn with
};

// The plain body, one box per bone; `paint` is unset (0).
const std::vector<BodyBox>& BodyParts();
// A skinned mesh of boxes with `paints` sub-meshes, bound to the skeleton's rest pose.
Json SkinnedMesh(const std::vector<BodyBox>& boxes, int paints);

// Skins.cpp: the skins' meshes, materials, templates and list, and the skeleton description.
void WriteSkins(const std::filesystem::path& root);

}  // namespace assetgen
