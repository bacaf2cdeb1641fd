/*
 * Builds triangle meshes from primitive shapes, OBJ text and JSON text, and shares them by name.
 * MeshLibrary::Get ties these together: a name already held is returned at once, otherwise a
 * primitive is generated or a text asset goes to one of the two readers, and the result is stored
 * as a shared const mesh. Both readers fill a local mesh and move it to the caller only on
 * success. Primitives bring their own normals, while the readers fall back on RecalculateNormals,
 * which indexes vertices unchecked and so must run after the indices are known to be in range.
 */
#include "platform/scene/Mesh.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <tuple>

#include <nlohmann/json.hpp>

#include "platform/engine/Engine.h"

namespace platform::scene {

using core::Mathf::PI;

// --- Mesh ------------------------------------------------------------------------

std::vector<uint32_t> Mesh::triangles() const {
  std::vector<uint32_t> all;
  for (const auto& sub : subMeshes) all.insert(all.end(), sub.begin(), sub.end());
  return all;
}

Bounds Mesh::bounds() const {
  if (vertices.empty()) return {};
  // Starting from the first vertex rather than zero keeps the origin out of the box: x values 3
  // and 5 give 3 to 5, not 0 to 5.
  Vector3 lo = vertices[0], hi = vertices[0];
  for (const Vector3& v : vertices) {
    lo = Vector3::Min(lo, v);
    hi = Vector3::Max(hi, v);
  }
  return Bounds::FromMinMax(lo, hi);
}

// Adds each triangle's normal to its three corners, then scales the sums to length one. Corners
// are merged by index, not by position, so two vertices at the same place keep separate normals
// and the edge there stays hard. One or two leftover indices at the end of a list are ignored.
void Mesh::RecalculateNormals() {
  normals.assign(vertices.size(), Vector3::zero());
  for (const auto& sub : subMeshes) {
    for (size_t i = 0; i + 2 < sub.size(); i += 3) {
      Vector3 a = vertices[sub[i]], b = vertices[sub[i + 1]], c = vertices[sub[i + 2]];
      // Clockwise front faces in a left-handed space: (b - a) x (c - a) points out.
      Vector3 n = Vector3::Cross(b - a, c - a);
      // The cross product's length is twice the triangle's area, so it is added unnormalised to
      // weight by area: a right triangle with legs of 1 adds length 1, one with legs of 2 adds
      // length 4.
      for (int k = 0; k < 3; ++k) normals[sub[i + k]] += n;
    }
  }
  // A vertex that no triangle uses, or whose triangles have no area or cancel out, has a zero sum
  // with no direction, so it gets up instead.
  for (Vector3& n : normals) n = n.sqrMagnitude() > 0 ? n.normalized() : Vector3::up();
}

std::string Mesh::Validate() const {
  const size_t n = vertices.size();
  auto perVertex = [n](size_t size, const char* what) -> std::string {
    // An empty array means the mesh lacks that attribute, which is allowed; any other length would
    // leave entries and vertices out of step.
    if (size != 0 && size != n)
      return std::string(what) + " has " + std::to_string(size) + " entries for " + std::to_string(n) + " vertices";
    return {};
  };
  for (auto problem : {perVertex(normals.size(), "normals"), perVertex(uv.size(), "uv"),
                       perVertex(colors.size(), "colors"), perVertex(boneWeights.size(), "boneWeights")})
    if (!problem.empty()) return problem;
  for (size_t s = 0; s < subMeshes.size(); ++s) {
    const auto& sub = subMeshes[s];
    if (sub.size() % 3 != 0) return "sub-mesh " + std::to_string(s) + " has an index count not divisible by 3";
    for (size_t i = 0; i < sub.size(); ++i)
      if (sub[i] >= n)
        return "sub-mesh " + std::to_string(s) + " index " + std::to_string(i) + " is " + std::to_string(sub[i]) +
               ", beyond the " + std::to_string(n) + " vertices";
  }
  // Only slots with a positive weight need an existing bone, so unused slots may keep index 0.
  // With 2 bind poses, bones 0 and 1 pass and 2 fails; with none, any positive weight is an error.
  for (size_t v = 0; v < boneWeights.size(); ++v)
    for (int k = 0; k < 4; ++k)
      if (boneWeights[v].weight[k] > 0 &&
          (boneWeights[v].boneIndex[k] < 0 || boneWeights[v].boneIndex[k] >= static_cast<int>(bindposes.size())))
        return "vertex " + std::to_string(v) + " is weighted to bone " + std::to_string(boneWeights[v].boneIndex[k]) +
               " of " + std::to_string(bindposes.size());
  return {};
}

// --- primitives ------------------------------------------------------------------

namespace {

// Appends a grid of (cols+1) x (rows+1) vertices made by `at(u, v)` (u, v in
// 0..1) and its quads, wound so that the side `at` faces when u runs right and v
// runs up is the front.
template <class At>
void AddGrid(Mesh& m, int cols, int rows, At at) {
  // Offsetting by the vertices already present lets several grids share one mesh, as the cube's
  // faces do. Sub-mesh 0 must exist, and cols and rows must be at least 1 because both are
  // divisors.
  uint32_t base = static_cast<uint32_t>(m.vertices.size());
  for (int r = 0; r <= rows; ++r)
    for (int c = 0; c <= cols; ++c) {
      float u = static_cast<float>(c) / cols, v = static_cast<float>(r) / rows;
      Vector3 normal;
      // The call also fills in `normal`, so it has to come before the normal is stored.
      m.vertices.push_back(at(u, v, normal));
      m.normals.push_back(normal);
      m.uv.push_back({u, v});
    }
  auto& tri = m.subMeshes[0];
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      // A row is cols + 1 vertices long, so the vertex above is that many indices on. In the 10 x
      // 10 plane, r = 1 and c = 2 give i0 = 13, i1 = 14, i2 = 24, i3 = 25, hence triangles (13,
      // 24, 14) and (14, 24, 25).
      uint32_t i0 = base + r * (cols + 1) + c, i1 = i0 + 1, i2 = i0 + (cols + 1), i3 = i2 + 1;
      // Seen from the front, u runs right and v up: (i0, i2, i1) is clockwise.
      tri.insert(tri.end(), {i0, i2, i1, i1, i2, i3});
    }
}

// A quad face of the cube centred on `normal * 0.5`, with `right` and `up` the
// directions u and v run in as seen from outside.
void AddCubeFace(Mesh& m, Vector3 normal, Vector3 right, Vector3 up) {
  AddGrid(m, 1, 1, [&](float u, float v, Vector3& n) {
    n = normal;
    return normal * 0.5f + right * (u - 0.5f) + up * (v - 0.5f);
  });
}

// Sphere-like surface of revolution around y: radius and height per ring.
template <class Profile>
void AddRevolution(Mesh& m, int segments, int rings, Profile profile) {
  AddGrid(m, segments, rings, [&](float u, float v, Vector3& n) {
    // The columns at u = 0 and u = 1 fall on the same place but stay separate vertices, so the
    // texture runs from 0 to 1 without jumping back in the last segment. At u = 0.25 the angle is
    // -90 degrees and dir points along -x.
    float angle = -u * 2 * PI;  // seen from outside, u runs to the right
    float radius, height, nx, ny;
    profile(v, radius, height, nx, ny);
    Vector3 dir(std::sin(angle), 0, std::cos(angle));
    n = Vector3(dir.x * nx, ny, dir.z * nx).normalized();
    return Vector3(dir.x * radius, height, dir.z * radius);
  });
}

void AddDisc(Mesh& m, float y, bool facingUp, int segments) {
  uint32_t centre = static_cast<uint32_t>(m.vertices.size());
  Vector3 normal = facingUp ? Vector3::up() : Vector3::down();
  m.vertices.push_back({0, y, 0});
  m.normals.push_back(normal);
  m.uv.push_back({0.5f, 0.5f});
  // The ring has segments + 1 points, the last on top of the first, so the triangles need no index
  // wrap-around: with 24 segments the last one uses centre + 24 and centre + 25.
  for (int i = 0; i <= segments; ++i) {
    float angle = -static_cast<float>(i) / segments * 2 * PI;
    Vector3 p(std::sin(angle) * 0.5f, y, std::cos(angle) * 0.5f);
    m.vertices.push_back(p);
    m.normals.push_back(normal);
    m.uv.push_back({p.x + 0.5f, p.z + 0.5f});
  }
  auto& tri = m.subMeshes[0];
  for (int i = 0; i < segments; ++i) {
    uint32_t a = centre + 1 + i, b = a + 1;
    // Ring points run counter-clockwise seen from above.
    if (facingUp) tri.insert(tri.end(), {centre, b, a});
    else tri.insert(tri.end(), {centre, a, b});
  }
}

}  // namespace

Mesh CreatePrimitiveMesh(PrimitiveType type) {
  Mesh m;
  // The Add helpers write to subMeshes[0], so it must exist before they run.
  m.subMeshes.resize(1);
  switch (type) {
    case PrimitiveType::Cube:
      m.name = "Cube";
      // For each face, up x right must equal the normal, or the face turns inside out. For the
      // back face, (0, 1, 0) x (1, 0, 0) is (0, 0, -1). Each face adds four vertices of its own,
      // 24 in all, which keeps the cube's edges sharp.
      AddCubeFace(m, Vector3::forward(), Vector3::left(), Vector3::up());
      AddCubeFace(m, Vector3::back(), Vector3::right(), Vector3::up());
      AddCubeFace(m, Vector3::right(), Vector3::forward(), Vector3::up());
      AddCubeFace(m, Vector3::left(), Vector3::back(), Vector3::up());
      AddCubeFace(m, Vector3::up(), Vector3::right(), Vector3::forward());
      AddCubeFace(m, Vector3::down(), Vector3::right(), Vector3::back());
      break;
    case PrimitiveType::Sphere:
      m.name = "Sphere";
      AddRevolution(m, 24, 16, [](float v, float& r, float& h, float& nx, float& ny) {
        float lat = (v - 0.5f) * PI;
        r = std::cos(lat) * 0.5f;
        h = std::sin(lat) * 0.5f;
        nx = std::cos(lat);
        ny = std::sin(lat);
      });
      break;
    case PrimitiveType::Capsule:
      m.name = "Capsule";
      // Two hemispheres of radius 0.5 joined by a 1 m tube: 2 m in all.
      AddRevolution(m, 24, 18, [](float v, float& r, float& h, float& nx, float& ny) {
        float lat;
        float offset;
        // The 18 rings split into 6 per hemisphere and 6 for the tube; a count not divisible by 3
        // would put no ring on the joins. The branches agree there: at v = 1/3 both give latitude
        // 0 and height -0.5. At v = 0 the latitude is -90 degrees and the height -0.5 - 0.5 = -1.
        if (v < 1.f / 3) {
          lat = (v * 3 - 1) * PI / 2;
          offset = -0.5f;
        } else if (v > 2.f / 3) {
          lat = (v * 3 - 2) * PI / 2;
          offset = 0.5f;
        } else {
          lat = 0;
          offset = (v - 0.5f) * 3;  // -0.5 .. 0.5 across the tube
        }
        r = std::cos(lat) * 0.5f;
        h = offset + std::sin(lat) * 0.5f;
        nx = std::cos(lat);
        ny = std::sin(lat);
      });
      break;
    case PrimitiveType::Cylinder:
      m.name = "Cylinder";
      AddRevolution(m, 24, 1, [](float v, float& r, float& h, float& nx, float& ny) {
        r = 0.5f;
        h = v * 2 - 1;
        nx = 1;
        ny = 0;
      });
      // The caps have rim vertices of their own with vertical normals, so the edge to the side
      // wall, whose normals are horizontal, stays sharp.
      AddDisc(m, 1, true, 24);
      AddDisc(m, -1, false, 24);
      break;
    case PrimitiveType::Plane:
      m.name = "Plane";
      AddGrid(m, 10, 10, [](float u, float v, Vector3& n) {
        n = Vector3::up();
        return Vector3((u - 0.5f) * 10, 0, (v - 0.5f) * 10);
      });
      break;
    case PrimitiveType::Quad:
      m.name = "Quad";
      // Faces -z: seen from the front (looking along +z) u runs right along +x.
      AddGrid(m, 1, 1, [](float u, float v, Vector3& n) {
        n = Vector3::back();
        return Vector3(u - 0.5f, v - 0.5f, 0);
      });
      break;
  }
  return m;
}

bool PrimitiveFromName(std::string_view name, PrimitiveType& out) {
  static constexpr std::pair<std::string_view, PrimitiveType> kNames[] = {
      {"Sphere", PrimitiveType::Sphere}, {"Capsule", PrimitiveType::Capsule}, {"Cylinder", PrimitiveType::Cylinder},
      {"Cube", PrimitiveType::Cube},     {"Plane", PrimitiveType::Plane},     {"Quad", PrimitiveType::Quad}};
  // The match is exact, including case, and `out` is left untouched when nothing matches.
  for (auto [n, t] : kNames)
    if (n == name) {
      out = t;
      return true;
    }
  return false;
}

// --- OBJ reader --------------------------------------------------------------------

namespace {

std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // The words are views into the line, not copies, so they are valid only as long as the text
    // behind it.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool ParseFloat(std::string_view s, float& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole word must be a number: "1.5x" stops early and fails. from_chars also accepts "inf"
  // and "nan", which isfinite turns away.
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

bool ParseInt(std::string_view s, long& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

bool ReadObjMesh(std::string_view text, const std::string& file, Mesh& out, std::string& error) {
  std::vector<Vector3> positions, normals;
  std::vector<Vector2> uvs;
  std::map<std::tuple<long, long, long>, uint32_t> corners;  // (v, vt, vn) -> vertex
  bool anyNormals = false, anyUv = false;
  Mesh mesh;
  mesh.subMeshes.resize(1);
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    error = file + ": line " + std::to_string(lineNo) + ": " + why;
    return false;
  };

  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto words = SplitWords(line);
    if (words.empty()) continue;
    std::string_view key = words[0];

    auto readFloats = [&](size_t count, float* values) {
      // The extra one is the keyword in words[0]. Further words are ignored, so "v 1 2 3 1" is
      // read as 1, 2, 3.
      if (words.size() < count + 1) return false;
      for (size_t i = 0; i < count; ++i)
        if (!ParseFloat(words[i + 1], values[i])) return false;
      return true;
    };

    if (key == "v") {
      float p[3];
      if (!readFloats(3, p)) return fail("a vertex needs three numbers");
      // The negated x here, the negated x of the normals and the swapped corners of the fan belong
      // together; changing one alone makes faces or normals point the wrong way.
      positions.push_back({-p[0], p[1], p[2]});
    } else if (key == "vn") {
      float n[3];
      if (!readFloats(3, n)) return fail("a normal needs three numbers");
      normals.push_back(Vector3(-n[0], n[1], n[2]).normalized());
    } else if (key == "vt") {
      float t[2];
      if (!readFloats(2, t)) return fail("a texture coordinate needs two numbers");
      uvs.push_back({t[0], t[1]});
    } else if (key == "f") {
      if (words.size() < 4) return fail("a face needs at least three corners");
      std::vector<uint32_t> face;
      for (size_t i = 1; i < words.size(); ++i) {
        std::string_view corner = words[i];
        // Zero stands for an absent part, since OBJ counts from 1: "7//3" is cut into "7", "" and
        // "3" and gives 7, 0, 3.
        long idx[3] = {0, 0, 0};
        for (int part = 0; part < 3 && !corner.empty(); ++part) {
          size_t slash = corner.find('/');
          std::string_view piece = corner.substr(0, slash);
          if (!piece.empty() && !ParseInt(piece, idx[part]))
            return fail("malformed face corner \"" + std::string(words[i]) + "\"");
          corner = slash == std::string_view::npos ? std::string_view() : corner.substr(slash + 1);
        }
        auto resolve = [&](long& v, size_t count, const char* what) {
          // Negative indices count back from the latest entry defined so far: with 8 positions, -1
          // becomes 8, while -9 becomes 0 and is refused. The result is written back to idx, so
          // "-1" and "8" then form the same key in `corners`.
          if (v < 0) v = static_cast<long>(count) + v + 1;
          if (v < 1 || v > static_cast<long>(count)) {
            error = file + ": line " + std::to_string(lineNo) + ": " + what + " index " +
                    std::string(words[i]) + " is out of range (" + std::to_string(count) + " defined)";
            return false;
          }
          return true;
        };
        if (idx[0] == 0) return fail("a face corner needs a vertex index");
        if (!resolve(idx[0], positions.size(), "vertex")) return false;
        if (idx[1] != 0 && !resolve(idx[1], uvs.size(), "texture coordinate")) return false;
        if (idx[2] != 0 && !resolve(idx[2], normals.size(), "normal")) return false;
        // One vertex is made per distinct triple, as a position may carry different texture
        // coordinates or normals. The map spans the whole text, so a repeated corner reuses its
        // vertex even across sub-meshes. The index offered is the current vertex count, which is
        // where the push_back below places a new vertex.
        auto [it, fresh] = corners.try_emplace({idx[0], idx[1], idx[2]}, static_cast<uint32_t>(mesh.vertices.size()));
        if (fresh) {
          mesh.vertices.push_back(positions[idx[0] - 1]);
          // Absent parts still get an entry, which keeps uv and normals in step with vertices. If
          // no corner had any, the array is dropped or recomputed after the loop.
          mesh.uv.push_back(idx[1] ? uvs[idx[1] - 1] : Vector2());
          mesh.normals.push_back(idx[2] ? normals[idx[2] - 1] : Vector3());
          anyUv |= idx[1] != 0;
          anyNormals |= idx[2] != 0;
        }
        face.push_back(it->second);
      }
      // Corners 0, 1, 2, 3 become (0, 2, 1) and (0, 3, 2).
      auto& tri = mesh.subMeshes.back();
      // Fan, with the winding reversed by the mirror.
      for (size_t i = 1; i + 1 < face.size(); ++i) tri.insert(tri.end(), {face[0], face[i + 1], face[i]});
    } else if (key == "usemtl") {
      // A usemtl before the first face, or a second one in a row, adds no empty sub-mesh, so at
      // most one empty list can be left at the end, which is removed after the loop.
      if (!mesh.subMeshes.back().empty()) mesh.subMeshes.emplace_back();
    } else if (key == "o" || key == "g" || key == "s" || key == "mtllib" || key == "l" || key == "p") {
      // Names, groups, smoothing and materials files carry nothing we draw.
    } else {
      return fail("unknown statement \"" + std::string(key) + "\"");
    }
  }
  if (mesh.subMeshes.size() > 1 && mesh.subMeshes.back().empty()) mesh.subMeshes.pop_back();
  // Only face corners create vertices, so a text with v lines but no f lines ends here too.
  if (mesh.vertices.empty()) {
    error = file + ": no faces";
    return false;
  }
  if (!anyUv) mesh.uv.clear();
  // Corners that share a position but differ in texture coordinates are separate vertices, so the
  // smoothing stops at texture seams.
  if (!anyNormals) mesh.RecalculateNormals();
  out = std::move(mesh);
  return true;
}

// --- JSON reader -----------------------------------------------------------------

namespace {

// The numbers of one entry of a per-vertex array, checked for count and kind.
std::vector<float> Numbers(const nlohmann::json& entry, size_t minCount, size_t maxCount, const std::string& where) {
  if (!entry.is_array() || entry.size() < minCount || entry.size() > maxCount)
    throw std::runtime_error(where + ": expected " +
                             (minCount == maxCount ? std::to_string(minCount) : std::to_string(minCount) + " to " + std::to_string(maxCount)) +
                             " numbers");
  std::vector<float> numbers;
  for (const auto& n : entry) {
    if (!n.is_number()) throw std::runtime_error(where + ": expected numbers");
    numbers.push_back(n.get<float>());
  }
  return numbers;
}

const nlohmann::json* ArrayField(const nlohmann::json& root, const char* name) {
  auto it = root.find(name);
  // A missing field gives null and is no error, while one of another kind, JSON null included,
  // throws. The pointer reaches into `root`, which must outlive it.
  if (it == root.end()) return nullptr;
  if (!it->is_array()) throw std::runtime_error(std::string(name) + ": expected an array");
  return &*it;
}

}  // namespace

bool ReadJsonMesh(std::string_view text, const std::string& file, Mesh& out, std::string& error) {
  Mesh mesh;
  try {
    nlohmann::json root = nlohmann::json::parse(text);
    if (!root.is_object()) throw std::runtime_error("expected an object");
    if (const auto* vertices = ArrayField(root, "vertices"))
      for (size_t i = 0; i < vertices->size(); ++i) {
        auto v = Numbers((*vertices)[i], 3, 3, "vertices[" + std::to_string(i) + "]");
        mesh.vertices.push_back({v[0], v[1], v[2]});
      }
    if (const auto* normals = ArrayField(root, "normals"))
      for (size_t i = 0; i < normals->size(); ++i) {
        auto v = Numbers((*normals)[i], 3, 3, "normals[" + std::to_string(i) + "]");
        mesh.normals.push_back({v[0], v[1], v[2]});
      }
    if (const auto* weights = ArrayField(root, "boneWeights"))
      for (size_t i = 0; i < weights->size(); ++i) {
        std::string where = "boneWeights[" + std::to_string(i) + "]";
        auto pairs = Numbers((*weights)[i], 2, 8, where);
        if (pairs.size() % 2 != 0) throw std::runtime_error(where + ": expected bone and weight pairs");
        BoneWeight w;
        w.weight[0] = 0;
        // [2, 0.75, 5, 0.25] gives bone 2 the weight 0.75 and bone 5 the weight 0.25; the
        // remaining slots keep their default weight of 0.
        for (size_t k = 0; k < pairs.size() / 2; ++k) {
          w.boneIndex[k] = static_cast<int>(pairs[2 * k]);
          w.weight[k] = pairs[2 * k + 1];
        }
        mesh.boneWeights.push_back(w);
      }
    if (const auto* bindposes = ArrayField(root, "bindposes"))
      for (size_t i = 0; i < bindposes->size(); ++i) {
        auto v = Numbers((*bindposes)[i], 16, 16, "bindposes[" + std::to_string(i) + "]");
        Matrix4x4 m;
        // The numbers fill one column after another: entry 12 goes to m[3][0], the top of the last
        // column.
        for (int c = 0; c < 4; ++c)
          for (int r = 0; r < 4; ++r) m.m[c][r] = v[c * 4 + r];
        mesh.bindposes.push_back(m);
      }
    if (const auto* subMeshes = ArrayField(root, "subMeshes"))
      for (size_t s = 0; s < subMeshes->size(); ++s) {
        const auto& sub = (*subMeshes)[s];
        std::string where = "subMeshes[" + std::to_string(s) + "]";
        if (!sub.is_array()) throw std::runtime_error(where + ": expected an array of indices");
        std::vector<uint32_t> indices;
        for (const auto& index : sub) {
          // The JSON library marks only whole numbers written without a minus sign as unsigned, so
          // -1 and 1.0 are both refused.
          if (!index.is_number_unsigned()) throw std::runtime_error(where + ": expected vertex indices");
          indices.push_back(index.get<uint32_t>());
        }
        mesh.subMeshes.push_back(std::move(indices));
      }
  } catch (const std::exception& e) {
    error = file + ": " + e.what();
    return false;
  }
  // Parsing checks only the kind of each entry; array lengths, index ranges and bones are compared
  // here, once all arrays are in.
  if (std::string problem = mesh.Validate(); !problem.empty()) {
    error = file + ": " + problem;
    return false;
  }
  if (mesh.normals.empty()) mesh.RecalculateNormals();
  out = std::move(mesh);
  return true;
}

// --- MeshLibrary -----------------------------------------------------------------

std::shared_ptr<const Mesh> MeshLibrary::Get(std::string_view name, std::string& error) {
  // Looking here first lets a mesh given to Add win over a primitive or file of the same name.
  // Failed reads are not stored, so a later call tries again.
  if (auto it = meshes_.find(name); it != meshes_.end()) return it->second;
  Mesh mesh;
  PrimitiveType primitive;
  if (PrimitiveFromName(name, primitive)) {
    mesh = CreatePrimitiveMesh(primitive);
  } else {
    const std::string* text = engine_.resources().LoadText(name);
    if (!text) {
      error = "no mesh named \"" + std::string(name) + "\" (neither a primitive nor a model file)";
      return nullptr;
    }
    // A JSON mesh file is told from an OBJ text by its first character: OBJ
    // lines never start with "{".
    size_t first = text->find_first_not_of(" \t\r\n");
    bool json = first != std::string::npos && (*text)[first] == '{';
    std::string extension = json ? ".json" : ".obj";
    // The text is already loaded, so this path serves only the readers' error messages; without
    // such a file they show the name plus extension.
    std::filesystem::path file = engine_.resources().root() / (std::string(name) + extension);
    std::string fileName = std::filesystem::exists(file) ? file.string() : std::string(name) + extension;
    if (!(json ? ReadJsonMesh(*text, fileName, mesh, error) : ReadObjMesh(*text, fileName, mesh, error))) return nullptr;
    mesh.name = std::string(name);
  }
  auto shared = std::make_shared<const Mesh>(std::move(mesh));
  meshes_.emplace(std::string(name), shared);
  return shared;
}

std::shared_ptr<const Mesh> MeshLibrary::Add(Mesh mesh) {
  auto shared = std::make_shared<const Mesh>(std::move(mesh));
  // The name comes from `shared` because `mesh` has been moved from. Only the table's entry is
  // replaced: holders of the earlier pointer keep the earlier mesh.
  meshes_[shared->name] = shared;
  return shared;
}

}  // namespace platform::scene
