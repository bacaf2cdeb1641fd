/*
 * Keeps a sphere's radius and centre, passes them on as a ShapeDesc, and has its setters check a
 * value, store it and then call ShapeChanged.
 */
#include "platform/physics/SphereCollider.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

namespace platform::physics {

void SphereCollider::Reflect(engine::TypeBuilder<SphereCollider>& t) {
  t.Field("radius", &SphereCollider::radius_).Positive();
  t.Field("center", &SphereCollider::center_);
}

SANDBOX_COMPONENT_BASE(SphereCollider, Collider) { SphereCollider::Reflect(t); }

void SphereCollider::SetRadius(float radius) {
  // A refused value leaves the old radius and skips ShapeChanged.
  if (!AcceptPositive(radius, "radius")) return;
  radius_ = radius;
  ShapeChanged();
}

void SphereCollider::SetCenter(core::Vector3 center) {
  // Any finite centre is accepted, negative coordinates included.
  if (!AcceptFinite(center, "centre")) return;
  center_ = center;
  ShapeChanged();
}

detail::ShapeDesc SphereCollider::Describe() const {
  detail::ShapeDesc d;
  d.kind = detail::ShapeDesc::Kind::Sphere;
  d.center = center_;
  d.radius = radius_;
  return d;
}

}  // namespace platform::physics
