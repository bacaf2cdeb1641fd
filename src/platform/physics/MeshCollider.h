// MeshCollider: a convex hull or a triangle mesh, from a primitive or from
// vertex data. Triangle meshes are for static and kinematic objects; on a
// dynamic body a triangle mesh is used as its convex hull (with a warning).
#pragma once

#include <vector>

#include "platform/physics/Collider.h"

namespace platform::physics {

enum class MeshPrimitive { None, Cube, Sphere, Capsule, Cylinder, Plane, Quad };

class MeshCollider : public Collider {
 public:
  bool convex() const { return convex_; }
  void SetConvex(bool convex);
  MeshPrimitive primitive() const { return primitive_; }
  // Replaces the vertex data with the primitive's (sizes as the primitive meshes:
  // cube 1, sphere diameter 1, capsule and cylinder 2 high, plane 10 × 10, quad 1 × 1).
  void SetPrimitive(MeshPrimitive primitive);
  // Triangles index the vertices, three per triangle.
  void SetMesh(std::vector<core::Vector3> vertices, std::vector<int> triangles);
  const std::vector<core::Vector3>& vertices() const;
  const std::vector<int>& triangles() const;

  void Awake() override;
  detail::ShapeDesc Describe() const override;
  static void Reflect(engine::TypeBuilder<MeshCollider>& t);

  // The vertex data of a primitive mesh.
  static void PrimitiveMesh(MeshPrimitive primitive, std::vector<core::Vector3>& vertices,
                            std::vector<int>& triangles);

 private:
  bool convex_ = false;
  MeshPrimitive primitive_ = MeshPrimitive::None;
  std::vector<core::Vector3> vertices_;
  std::vector<int> triangles_;
};

}  // namespace platform::physics
