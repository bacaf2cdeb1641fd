/*
 * Keeps a collider's settings and passes changes on to the physics world, which holds the built
 * shape. Enabling registers the collider and disabling unregisters it. Setters store the value
 * first and notify the world only while registered, so earlier changes simply wait in the fields.
 */
#include "platform/physics/Collider.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/physics/BulletInternal.h"

namespace platform::physics {

Collider::Collider() : impl_(std::make_unique<detail::ColliderImpl>()) { impl_->owner = this; }

Collider::~Collider() = default;

void Collider::Reflect(engine::TypeBuilder<Collider>& t) {
  t.Field("isTrigger", &Collider::isTrigger_);
  t.Field("friction", &Collider::friction_).NonNegative();
  t.Field("bounciness", &Collider::bounciness_).Range(0, 1);
}

SANDBOX_COMPONENT(Collider) { Collider::Reflect(t); }

PhysicsWorld* Collider::world() const { return engine().FindService<PhysicsWorld>(); }

void Collider::OnEnable() { detail::WorldOf(*this).RegisterCollider(*this); }

void Collider::OnDisable() {
  // The world may already be gone, in which case there is nothing to unregister from.
  if (PhysicsWorld* w = world()) w->impl().UnregisterCollider(*this);
}

void Collider::SetTrigger(bool trigger) {
  if (trigger == isTrigger_) return;
  isTrigger_ = trigger;
  if (impl_->registered) world()->impl().ColliderChanged(*this);
}

void Collider::SetFriction(float friction) {
  // The finite test is needed because NaN passes a plain comparison with 0. A refused value leaves
  // the old one in place.
  if (!std::isfinite(friction) || friction < 0) {
    engine().log().Warning("Collider \"{}\": refused friction {}", name(), friction);
    return;
  }
  friction_ = friction;
  if (impl_->registered) world()->impl().ColliderChanged(*this);
}

void Collider::SetBounciness(float bounciness) {
  if (!std::isfinite(bounciness) || bounciness < 0 || bounciness > 1) {
    engine().log().Warning("Collider \"{}\": refused bounciness {}", name(), bounciness);
    return;
  }
  bounciness_ = bounciness;
  if (impl_->registered) world()->impl().ColliderChanged(*this);
}

bool Collider::AcceptPositive(float value, const char* field) const {
  if (std::isfinite(value) && value > 0) return true;
  engine().log().Warning("{} \"{}\": refused {} {}", type() ? type()->name : "Collider", name(), field, value);
  return false;
}

bool Collider::AcceptFinite(core::Vector3 value, const char* field) const {
  if (value.IsFinite()) return true;
  engine().log().Warning("{} \"{}\": refused a {} that is not finite", type() ? type()->name : "Collider", name(),
                         field);
  return false;
}

void Collider::ShapeChanged() {
  // Marked even when unregistered, so the change is not lost before the collider joins the world.
  impl_->shapeDirty = true;
  if (impl_->registered) world()->impl().ColliderChanged(*this);
}

Rigidbody* Collider::attachedRigidbody() const {
  if (impl_->registered && impl_->attachedRef) return impl_->attachedRef.get();
  // Not simulated (yet): the body it would belong to.
  for (engine::Transform* t = &transform(); t; t = t->parent())
    if (auto* rb = t->gameObject().GetComponent<Rigidbody>(); rb && rb->enabled()) return rb;
  return nullptr;
}

Bounds Collider::bounds() const {
  // Brings the world up to date first, so the box reflects pending changes.
  if (PhysicsWorld* w = world()) w->impl().PrepareQuery();
  const detail::ColliderImpl& ci = *impl_;
  btVector3 lo, hi;
  if (ci.place && ci.shape) {
    btTransform pose = ci.place->object->getWorldTransform();
    // A body's object has the body's pose, so the collider's place within it is added; other
    // objects already have the collider's own pose.
    if (ci.place->kind == detail::PhysObject::Kind::Body) pose = pose * ci.localPose;
    ci.shape->getAabb(pose, lo, hi);
    return {detail::FromBt(lo), detail::FromBt(hi)};
  }
  // With no built shape the result is a box of zero size at the object's position.
  core::Vector3 p = transform().position();
  return {p, p};
}

}  // namespace platform::physics
