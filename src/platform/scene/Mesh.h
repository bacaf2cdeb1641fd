// Meshes: vertex and index arrays the renderer uploads as they are.
//
// Conventions: positions in metres in the object's space (left-handed, y up);
// triangles are wound clockwise seen from their front side; uv (0,0) is the
// bottom-left of a texture. A mesh has one index list per sub-mesh, drawn with
// the renderer's material of the same index.
//
// Meshes come from four places: the built-in primitives ("Cube", "Sphere",
// "Capsule", "Cylinder", "Plane", "Quad", sized like the usual primitives: cube
// 1 m, sphere diameter 1 m, capsule and cylinder 2 m tall and 1 m wide, plane
// 10 m x 10 m facing up, quad 1 m x 1 m facing -z), Wavefront OBJ files among
// the text assets ("Models/Rock" for assets/Models/Rock.obj), mesh files in
// JSON for what OBJ cannot carry (bone weights and bind poses of skinned
// meshes; "Models/Skins/Robot" for assets/Models/Skins/Robot.json), and code.
//
// Contents: BoneWeight | Mesh | Primitives | OBJ reader | JSON reader | MeshLibrary | MeshRef
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/SceneTypes.h"

namespace platform::engine {
class Engine;
}

namespace platform::scene {

// Up to four bones per vertex; weights sum to 1.
struct BoneWeight {
  int boneIndex[4] = {0, 0, 0, 0};
  float weight[4] = {1, 0, 0, 0};
};

class Mesh {
 public:
  std::string name;
  std::vector<Vector3> vertices;
  std::vector<Vector3> normals;     // empty or one per vertex
  std::vector<Vector2> uv;          // empty or one per vertex
  std::vector<Color> colors;        // empty or one per vertex
  std::vector<BoneWeight> boneWeights;  // empty or one per vertex (skinned meshes)
  std::vector<Matrix4x4> bindposes;     // inverse bind pose of each bone
  std::vector<std::vector<uint32_t>> subMeshes;  // triangle lists, 3 indices each

  int subMeshCount() const { return static_cast<int>(subMeshes.size()); }
  // All sub-meshes' triangles in order.
  std::vector<uint32_t> triangles() const;
  Bounds bounds() const;
  // Smooth normals from the triangles (area weighted).
  void RecalculateNormals();
  // Empty when the arrays agree with each other; otherwise what is wrong.
  std::string Validate() const;
};

enum class PrimitiveType { Sphere, Capsule, Cylinder, Cube, Plane, Quad };

Mesh CreatePrimitiveMesh(PrimitiveType type);
// "Cube" -> Cube ...; false for other names.
bool PrimitiveFromName(std::string_view name, PrimitiveType& out);

// Reads a Wavefront OBJ text (v, vt, vn, f with any of the index forms,
// negative indices, polygons as fans; usemtl starts a new sub-mesh; o, g, s and
// mtllib are ignored). The mirror to our left-handed space flips x and the
// winding. On failure returns false with "<file>: line N: <reason>" in `error`.
bool ReadObjMesh(std::string_view text, const std::string& file, Mesh& out, std::string& error);

// Reads a mesh written as JSON, every array as written into the Mesh:
//   { "type": "Mesh", "vertices": [[x, y, z], ...], "normals": [[x, y, z], ...],
//     "boneWeights": [[bone, weight, bone, weight, ...], ...]   (up to four pairs),
//     "bindposes": [[16 numbers, column-major], ...], "subMeshes": [[i, j, k, ...], ...] }
// "normals" may be left out (then smooth normals are computed), and so may the
// skinning arrays. On failure returns false with "<file>: <path>: <reason>".
bool ReadJsonMesh(std::string_view text, const std::string& file, Mesh& out, std::string& error);

// The meshes of one engine by name, each made or read once and shared.
class MeshLibrary {
 public:
  explicit MeshLibrary(engine::Engine& engine) : engine_(engine) {}

  // A primitive name or an OBJ text asset; null with the reason in `error`.
  std::shared_ptr<const Mesh> Get(std::string_view name, std::string& error);
  // Registers a mesh made in code under its name (replaces one of that name).
  std::shared_ptr<const Mesh> Add(Mesh mesh);

 private:
  engine::Engine& engine_;
  std::map<std::string, std::shared_ptr<const Mesh>, std::less<>> meshes_;
};

// A mesh field of a template: the name as written and the mesh it names, read
// when the template loads (an unreadable mesh is a load error of the template).
struct MeshRef {
  std::string name;
  std::shared_ptr<const Mesh> mesh;
  bool operator==(const MeshRef& o) const { return name == o.name && mesh == o.mesh; }
};

}  // namespace platform::scene
