/*
 * Keeps a capsule's radius, height, axis and centre, and describes them as a shape for the physics
 * code. Setters check a value, store it, then call ShapeChanged; a refused value leaves the
 * capsule as it was.
 */
#include "platform/physics/CapsuleCollider.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

namespace platform::physics {

void CapsuleCollider::Reflect(engine::TypeBuilder<CapsuleCollider>& t) {
  t.Field("radius", &CapsuleCollider::radius_).Positive();
  t.Field("height", &CapsuleCollider::height_).Positive();
  t.Field("direction", &CapsuleCollider::direction_).Range(0, 2);
  t.Field("center", &CapsuleCollider::center_);
}

SANDBOX_COMPONENT_BASE(CapsuleCollider, Collider) { CapsuleCollider::Reflect(t); }

void CapsuleCollider::SetRadius(float radius) {
  if (!AcceptPositive(radius, "radius")) return;
  radius_ = radius;
  ShapeChanged();
}

void CapsuleCollider::SetHeight(float height) {
  if (!AcceptPositive(height, "height")) return;
  height_ = height;
  ShapeChanged();
}

void CapsuleCollider::SetDirection(int axis) {
  // The axis is an index, 0 to 2 for X, Y and Z, so other numbers are refused with a warning, not
  // clamped.
  if (axis < 0 || axis > 2) {
    engine().log().Warning("CapsuleCollider \"{}\": refused direction {}", name(), axis);
    return;
  }
  direction_ = axis;
  ShapeChanged();
}

void CapsuleCollider::SetCenter(core::Vector3 center) {
  if (!AcceptFinite(center, "centre")) return;
  center_ = center;
  ShapeChanged();
}

detail::ShapeDesc CapsuleCollider::Describe() const {
  detail::ShapeDesc d;
  d.kind = detail::ShapeDesc::Kind::Capsule;
  d.center = center_;
  d.radius = radius_;
  // Passed on as stored, even when it is below twice the radius.
  d.height = height_;
  d.axis = direction_;
  return d;
}

}  // namespace platform::physics
