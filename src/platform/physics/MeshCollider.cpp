/*
 * Keeps the vertex and index lists of a mesh-shaped collider and describes them to the physics
 * side as a hull or a triangle mesh. The lists come from stored fields, from a generated primitive
 * or from the caller. The setters store the new data first and then call ShapeChanged, while Awake
 * only fills in a missing primitive. Flat primitives are literal tables; round ones are profiles
 * spun around the y axis.
 */
#include "platform/physics/MeshCollider.h"

#include <cmath>
#include <utility>

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

// The names follow the order of the enumerators, so a new one must go in the same place in both
// lists.
SANDBOX_ENUM(platform::physics::MeshPrimitive, "None", "Cube", "Sphere", "Capsule", "Cylinder", "Plane",
             "Quad");

namespace platform::physics {

using core::Vector3;

void MeshCollider::Reflect(engine::TypeBuilder<MeshCollider>& t) {
  t.Field("convex", &MeshCollider::convex_);
  t.Field("primitive", &MeshCollider::primitive_);
  t.Field("vertices", &MeshCollider::vertices_);
  t.Field("triangles", &MeshCollider::triangles_).NonNegative();
}

SANDBOX_COMPONENT_BASE(MeshCollider, Collider) { MeshCollider::Reflect(t); }

void MeshCollider::Awake() {
  // Stored vertices win over the primitive, which is generated only when there are none.
  if (primitive_ != MeshPrimitive::None && vertices_.empty()) PrimitiveMesh(primitive_, vertices_, triangles_);
}

void MeshCollider::SetConvex(bool convex) {
  if (convex == convex_) return;
  convex_ = convex;
  ShapeChanged();
}

void MeshCollider::SetPrimitive(MeshPrimitive primitive) {
  primitive_ = primitive;
  vertices_.clear();
  triangles_.clear();
  PrimitiveMesh(primitive, vertices_, triangles_);
  ShapeChanged();
}

void MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<int> triangles) {
  // The check runs before anything is assigned, so a refused call leaves the old mesh in place.
  for (const Vector3& v : vertices)
    if (!v.IsFinite()) {
      engine().log().Warning("MeshCollider \"{}\": refused vertices that are not finite", name());
      return;
    }
  // The data no longer matches a primitive, and None also stops Awake from generating one over an
  // empty mesh.
  primitive_ = MeshPrimitive::None;
  vertices_ = std::move(vertices);
  triangles_ = std::move(triangles);
  ShapeChanged();
}

const std::vector<Vector3>& MeshCollider::vertices() const { return vertices_; }
const std::vector<int>& MeshCollider::triangles() const { return triangles_; }

detail::ShapeDesc MeshCollider::Describe() const {
  detail::ShapeDesc d;
  d.kind = convex_ ? detail::ShapeDesc::Kind::ConvexMesh : detail::ShapeDesc::Kind::TriangleMesh;
  // Points at the collider's own lists without copying them, so the description depends on the
  // collider staying alive.
  d.vertices = &vertices_;
  d.triangles = &triangles_;
  return d;
}

namespace {
// A surface of revolution about y from a profile of (radius, height) points,
// bottom to top; points of radius 0 are single pole vertices.
void Lathe(const std::vector<std::pair<float, float>>& profile, int segments, std::vector<Vector3>& v,
           std::vector<int>& tri) {
  std::vector<int> ringStart;
  for (auto [r, y] : profile) {
    ringStart.push_back(static_cast<int>(v.size()));
    // The test is for exact zero, so callers must pass a literal 0 at a pole; a cosine rounded to
    // nearly zero would produce a tiny ring instead.
    if (r == 0) {
      v.push_back({0, y, 0});
      continue;
    }
    for (int s = 0; s < segments; ++s) {
      float a = 2 * core::Mathf::PI * static_cast<float>(s) / static_cast<float>(segments);
      v.push_back({r * std::cos(a), y, r * std::sin(a)});
    }
  }
  auto at = [&](size_t ring, int s) {
    // Wrapping the index joins the last segment to the first without duplicate seam vertices: with
    // 16 segments, s = 16 gives vertex 0 of the ring.
    return profile[ring].first == 0 ? ringStart[ring] : ringStart[ring] + (s % segments);
  };
  for (size_t i = 0; i + 1 < profile.size(); ++i) {
    bool lowPole = profile[i].first == 0, highPole = profile[i + 1].first == 0;
    if (lowPole && highPole) continue;
    for (int s = 0; s < segments; ++s) {
      int a = at(i, s), b = at(i, s + 1), c = at(i + 1, s), d = at(i + 1, s + 1);
      // At a low pole a and b are the same vertex, and at a high pole c and d are, so the triangle
      // that would have no area is skipped. The winding is counter-clockwise seen from outside.
      if (!lowPole) tri.insert(tri.end(), {a, c, b});
      if (!highPole) tri.insert(tri.end(), {b, c, d});
    }
  }
}
}  // namespace

void MeshCollider::PrimitiveMesh(MeshPrimitive primitive, std::vector<Vector3>& v, std::vector<int>& t) {
  v.clear();
  t.clear();
  constexpr int kSegments = 16;
  switch (primitive) {
    case MeshPrimitive::None:
      break;
    case MeshPrimitive::Cube:
      for (int i = 0; i < 8; ++i)
        v.push_back({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
      // Bits 0, 1 and 2 of a corner's index select +x, +y and +z, so corner 5 is (0.5, -0.5, 0.5).
      // Each pair of triangles forms one face, wound to face outward.
      t = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
           2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
      break;
    case MeshPrimitive::Sphere: {
      std::vector<std::pair<float, float>> profile;
      constexpr int kRings = 12;
      for (int i = 0; i <= kRings; ++i) {
        float a = core::Mathf::PI * static_cast<float>(i) / kRings - core::Mathf::PI / 2;
        // Thirteen profile points, two of them poles, give 2 + 11 * 16 = 178 vertices.
        float r = (i == 0 || i == kRings) ? 0.f : 0.5f * std::cos(a);
        profile.push_back({r, 0.5f * std::sin(a)});
      }
      Lathe(profile, kSegments, v, t);
      break;
    }
    case MeshPrimitive::Capsule: {
      std::vector<std::pair<float, float>> profile;
      constexpr int kCap = 6;
      for (int i = 0; i <= kCap; ++i) {
        float a = core::Mathf::PI / 2 * static_cast<float>(i) / kCap - core::Mathf::PI / 2;
        profile.push_back({i == 0 ? 0.f : 0.5f * std::cos(a), -0.5f + 0.5f * std::sin(a)});
      }
      // Starts again at the equator, so the radius 0.5 rings at y = -0.5 and y = 0.5 both exist
      // and the band between them forms the straight side.
      for (int i = 0; i <= kCap; ++i) {
        float a = core::Mathf::PI / 2 * static_cast<float>(i) / kCap;
        profile.push_back({i == kCap ? 0.f : 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
      }
      Lathe(profile, kSegments, v, t);
      break;
    }
    case MeshPrimitive::Cylinder:
      // The pole points at both ends close the cylinder with flat fans.
      Lathe({{0.f, -1.f}, {0.5f, -1.f}, {0.5f, 1.f}, {0.f, 1.f}}, kSegments, v, t);
      break;
    case MeshPrimitive::Plane:
      v = {{-5, 0, -5}, {5, 0, -5}, {-5, 0, 5}, {5, 0, 5}};
      t = {0, 2, 1, 1, 2, 3};
      break;
    case MeshPrimitive::Quad:
      v = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}};
      t = {0, 2, 1, 1, 2, 3};
      break;
  }
}

}  // namespace platform::physics
