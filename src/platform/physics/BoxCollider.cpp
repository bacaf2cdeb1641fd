/*
 * Keeps a box's size and centre, and describes them as a shape for the physics code. A setter
 * stores an accepted value before it calls ShapeChanged, so Describe already gives the new one.
 */
#include "platform/physics/BoxCollider.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

namespace platform::physics {

void BoxCollider::Reflect(engine::TypeBuilder<BoxCollider>& t) {
  t.Field("size", &BoxCollider::size_).Positive();
  t.Field("center", &BoxCollider::center_);
}

SANDBOX_COMPONENT_BASE(BoxCollider, Collider) { BoxCollider::Reflect(t); }

void BoxCollider::SetSize(core::Vector3 size) {
  // One refused component rejects the whole vector, so the old size stays complete.
  if (!AcceptPositive(size.x, "size x") || !AcceptPositive(size.y, "size y") || !AcceptPositive(size.z, "size z"))
    return;
  size_ = size;
  ShapeChanged();
}

void BoxCollider::SetCenter(core::Vector3 center) {
  if (!AcceptFinite(center, "centre")) return;
  center_ = center;
  ShapeChanged();
}

detail::ShapeDesc BoxCollider::Describe() const {
  detail::ShapeDesc d;
  d.kind = detail::ShapeDesc::Kind::Box;
  d.center = center_;
  d.size = size_;
  return d;
}

}  // namespace platform::physics
