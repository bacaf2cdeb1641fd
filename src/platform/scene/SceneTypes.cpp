/*
 * Box arithmetic in centre and half-size form: growing a box goes through its min and max corners
 * and back, and a transformed box is grown around the moved corners.
 */
#include "platform/scene/SceneTypes.h"

namespace platform::scene {

void Bounds::Encapsulate(Vector3 point) {
  *this = FromMinMax(Vector3::Min(min(), point), Vector3::Max(max(), point));
}

Bounds Bounds::FromMinMax(Vector3 min, Vector3 max) { return {(min + max) * 0.5f, (max - min) * 0.5f}; }

Bounds TransformBounds(const Bounds& local, const Matrix4x4& m) {
  Bounds world{m.MultiplyPoint3x4(local.center), Vector3::zero()};
  for (int i = 0; i < 8; ++i) {
    // Each bit of i picks the sign on one axis, so i = 5 gives +x, -y, +z.
    Vector3 corner = local.center + Vector3(i & 1 ? local.extents.x : -local.extents.x,
                                            i & 2 ? local.extents.y : -local.extents.y,
                                            i & 4 ? local.extents.z : -local.extents.z);
    world.Encapsulate(m.MultiplyPoint3x4(corner));
  }
  return world;
}

}  // namespace platform::scene
