/*
 * Drives one Bullet body from component settings, velocities, forces and poses. Settings are
 * stored in the members first, so they can be changed with no body present; mass and centre of
 * mass then go through Rebuild, the others through ApplyBodySettings on an existing body. Calls
 * that need the body itself get it from Ready, which lets the world finish pending work first and
 * gives null while the component is not registered. Forces are dropped without a body or on a
 * kinematic one, while velocities set without a body are held in BodyImpl. The render poses are
 * derived from the last two step poses kept there.
 */
#include "platform/physics/Rigidbody.h"

#include <cmath>

#include "platform/engine/Reflect.h"
#include "platform/physics/BulletInternal.h"
#include "platform/physics/VehicleInternal.h"

SANDBOX_ENUM(platform::physics::RigidbodyInterpolation, "None", "Interpolate", "Extrapolate");
SANDBOX_ENUM(platform::physics::CollisionDetectionMode, "Discrete", "Continuous");

namespace platform::physics {

using core::Quaternion;
using core::Vector3;
using detail::FromBt;
using detail::ToBt;

namespace detail {
// BodyImpl owns its vehicle through a unique_ptr, and deleting that needs the complete VehicleImpl
// type, which VehicleInternal.h brings in here.
BodyImpl::~BodyImpl() = default;
}  // namespace detail

// Fields bind to the members, not to the setters, so the limits that SetMass, the drag setters and
// SetConstraints keep are stated again here.
void Rigidbody::Reflect(engine::TypeBuilder<Rigidbody>& t) {
  t.Field("mass", &Rigidbody::mass_).Positive();
  t.Field("drag", &Rigidbody::drag_).NonNegative();
  t.Field("angularDrag", &Rigidbody::angularDrag_).NonNegative();
  t.Field("useGravity", &Rigidbody::useGravity_);
  t.Field("isKinematic", &Rigidbody::isKinematic_);
  t.Field("interpolation", &Rigidbody::interpolation_);
  t.Field("collisionDetectionMode", &Rigidbody::collisionDetection_);
  t.Field("constraints", &Rigidbody::constraints_).Range(0, RigidbodyConstraints::FreezeAll);
  t.Field("automaticCenterOfMass", &Rigidbody::automaticCenterOfMass_);
  t.Field("centerOfMass", &Rigidbody::centerOfMass_);
}

SANDBOX_COMPONENT(Rigidbody) { Rigidbody::Reflect(t); }

// impl_ exists from construction on, so impl() can be dereferenced before OnEnable; owner leads
// back from the body state to this component.
Rigidbody::Rigidbody() : impl_(std::make_unique<detail::BodyImpl>()) { impl_->owner = this; }

// Defaulted here because the header only forward-declares BodyImpl, which unique_ptr must see
// complete to delete.
Rigidbody::~Rigidbody() = default;

void Rigidbody::OnEnable() { detail::WorldOf(*this).RegisterBody(*this); }

void Rigidbody::OnDisable() {
  // Looked up with FindService so that disabling still works when there is no PhysicsWorld; there
  // is then nothing to unregister from.
  if (auto* w = engine().FindService<PhysicsWorld>()) w->impl().UnregisterBody(*this);
}

// False means the caller must return before it stores anything, so the previous value stays.
// `what` names the refused quantity in the warning.
bool Rigidbody::Finite(Vector3 v, const char* what) const {
  if (v.IsFinite()) return true;
  engine().log().Warning("Rigidbody \"{}\": refused a {} that is not finite", gameObject().name(), what);
  return false;
}

bool Rigidbody::Finite(float v, const char* what) const {
  if (std::isfinite(v)) return true;
  engine().log().Warning("Rigidbody \"{}\": refused a {} that is not finite", gameObject().name(), what);
  return false;
}

namespace {
// The Bullet body, built first when something about it is pending; null while
// the component is not simulated.
btRigidBody* Ready(const Rigidbody& rb) {
  detail::BodyImpl& b = rb.impl();
  if (!b.registered) return nullptr;
  detail::WorldImpl& w = detail::WorldOf(rb);
  // Colliders waiting anywhere in the world also cause a flush, not just this body's own changes.
  // The body is read again afterwards and may still be null.
  if (b.pending || !b.body || !w.pendingColliders.empty()) w.Flush();
  return b.body.get();
}

// Zeroes the components whose flag is set. With only the y flag set, (1, 2, 3) becomes (1, 0, 3).
Vector3 Unfrozen(Vector3 v, int constraints, int x, int y, int z) {
  if (constraints & x) v.x = 0;
  if (constraints & y) v.y = 0;
  if (constraints & z) v.z = 0;
  return v;
}

// World inertia tensor times a vector.
btVector3 InertiaTimes(const btRigidBody& body, const btVector3& inertia, const btVector3& v) {
  // `inertia` is a diagonal in the body's own axes, so v is turned into that frame, scaled and
  // turned back. For a body turned 90° about z with inertia (1, 2, 3), a vector along world x lies
  // on the body's y axis and is scaled by 2.
  const btMatrix3x3& r = body.getWorldTransform().getBasis();
  btVector3 local = r.transpose() * v;
  return r * btVector3(local.x() * inertia.x(), local.y() * inertia.y(), local.z() * inertia.z());
}
}  // namespace

void Rigidbody::Rebuild() {
  // An unregistered component has nothing to refresh; the new value just stays in its member.
  if (impl_->registered) detail::WorldOf(*this).BodyChanged(*this);
}

// --- settings -------------------------------------------------------------------------

void Rigidbody::SetMass(float mass) {
  // The finite test is needed beside the comparison because NaN <= 0 is false. Zero is refused
  // too: Bullet treats a mass of 0 as a static body.
  if (!std::isfinite(mass) || mass <= 0) {
    engine().log().Warning("Rigidbody \"{}\": refused mass {}", gameObject().name(), mass);
    return;
  }
  mass_ = mass;
  Rebuild();
}

void Rigidbody::SetDrag(float drag) {
  // A negative drag is ignored without a warning; only a non-finite one is logged.
  if (!Finite(drag, "drag") || drag < 0) return;
  drag_ = drag;
  if (impl_->body) detail::WorldOf(*this).ApplyBodySettings(*impl_);
}

void Rigidbody::SetAngularDrag(float angularDrag) {
  if (!Finite(angularDrag, "angular drag") || angularDrag < 0) return;
  angularDrag_ = angularDrag;
  if (impl_->body) detail::WorldOf(*this).ApplyBodySettings(*impl_);
}

void Rigidbody::SetUseGravity(bool on) {
  useGravity_ = on;
  if (impl_->body) detail::WorldOf(*this).ApplyBodySettings(*impl_);
}

void Rigidbody::SetKinematic(bool kinematic) {
  // An unchanged state returns early, which spares the body a needless pass through the
  // broadphase.
  if (kinematic == isKinematic_) return;
  isKinematic_ = kinematic;
  if (!impl_->body) return;
  // Pairs are filtered by kinematic state: the body goes through the broadphase again.
  detail::WorldOf(*this).ApplyBodySettings(*impl_);
}

void Rigidbody::SetCollisionDetectionMode(CollisionDetectionMode mode) {
  collisionDetection_ = mode;
  if (impl_->body) detail::WorldOf(*this).ApplyBodySettings(*impl_);
}

void Rigidbody::SetConstraints(int flags) {
  // Bits outside FreezeAll are dropped, which keeps the value inside the range declared in
  // Reflect.
  constraints_ = flags & RigidbodyConstraints::FreezeAll;
  if (impl_->body) detail::WorldOf(*this).ApplyBodySettings(*impl_);
}

void Rigidbody::SetFreezeRotation(bool freeze) {
  // Only the rotation bits change, so position locks survive. Unfreezing clears all of them,
  // including an axis that was locked on its own through SetConstraints.
  SetConstraints(freeze ? constraints_ | RigidbodyConstraints::FreezeRotation
                        : constraints_ & ~RigidbodyConstraints::FreezeRotation);
}

Vector3 Rigidbody::centerOfMass() const {
  if (!automaticCenterOfMass_) return centerOfMass_;
  // Called for its flush: the automatic centre depends on the colliders, so pending ones must be
  // taken in before com is read.
  Ready(*this);
  return FromBt(impl_->com);
}

void Rigidbody::SetCenterOfMass(Vector3 local) {
  if (!Finite(local, "centre of mass")) return;
  automaticCenterOfMass_ = false;
  centerOfMass_ = local;
  Rebuild();
}

void Rigidbody::ResetCenterOfMass() {
  automaticCenterOfMass_ = true;
  Rebuild();
}

Vector3 Rigidbody::worldCenterOfMass() const {
  // The body's own centre wins; without a body the point is worked out from the transform.
  if (btRigidBody* body = Ready(*this)) return FromBt(body->getCenterOfMassPosition());
  return transform().TransformPoint(centerOfMass());
}

Vector3 Rigidbody::inertiaTensor() const {
  // Flushes first, so the diagonal read below reflects pending changes. With no body it is
  // whatever impl_ last held.
  Ready(*this);
  return FromBt(impl_->inertia);
}

// --- state ----------------------------------------------------------------------------

Vector3 Rigidbody::velocity() const {
  // Reads without flushing; until a body exists, the value held by SetVelocity is returned.
  if (impl_->body) return FromBt(impl_->body->getLinearVelocity());
  return impl_->heldVelocity;
}

void Rigidbody::SetVelocity(Vector3 v) {
  if (!Finite(v, "velocity")) return;
  using namespace RigidbodyConstraints;
  // Locked axes are cleared before the branch below, so a held velocity obeys the constraints as
  // well.
  v = Unfrozen(v, constraints_, FreezePositionX, FreezePositionY, FreezePositionZ);
  btRigidBody* body = Ready(*this);
  if (!body) {
    impl_->heldVelocity = v;
    return;
  }
  if (isKinematic_) return;
  body->setLinearVelocity(ToBt(v));
  // Bullet does not integrate a sleeping body, so a real velocity must wake it. Setting zero
  // leaves a sleeper asleep.
  if (v.sqrMagnitude() > 0) body->activate(true);
}

Vector3 Rigidbody::angularVelocity() const {
  if (impl_->body) return FromBt(impl_->body->getAngularVelocity());
  return impl_->heldAngularVelocity;
}

void Rigidbody::SetAngularVelocity(Vector3 w) {
  if (!Finite(w, "angular velocity")) return;
  using namespace RigidbodyConstraints;
  // Same order as in SetVelocity, with the rotation flags: clear locked axes, then hold or apply.
  w = Unfrozen(w, constraints_, FreezeRotationX, FreezeRotationY, FreezeRotationZ);
  btRigidBody* body = Ready(*this);
  if (!body) {
    impl_->heldAngularVelocity = w;
    return;
  }
  if (isKinematic_) return;
  body->setAngularVelocity(ToBt(w));
  if (w.sqrMagnitude() > 0) body->activate(true);
}

Vector3 Rigidbody::GetPointVelocity(Vector3 worldPoint) const {
  btRigidBody* body = Ready(*this);
  if (!body || !worldPoint.IsFinite()) return velocity();
  // Bullet expects an offset from the centre of mass and adds spin × offset. A spin of (0, 2, 0)
  // at offset (1, 0, 0) adds (0, 0, -2).
  return FromBt(body->getVelocityInLocalPoint(ToBt(worldPoint) - body->getCenterOfMassPosition()));
}

Vector3 Rigidbody::position() const { return transform().position(); }

Quaternion Rigidbody::rotation() const { return transform().rotation(); }

void Rigidbody::SetPosition(Vector3 p) {
  if (!Finite(p, "position")) return;
  // The transform must change first: SyncBody is given only the component, not the new pose.
  transform().SetPosition(p);
  if (auto* w = engine().FindService<PhysicsWorld>()) w->impl().SyncBody(*this);
}

void Rigidbody::SetRotation(Quaternion q) {
  if (!q.IsFinite()) {
    engine().log().Warning("Rigidbody \"{}\": refused a rotation that is not finite", gameObject().name());
    return;
  }
  transform().SetRotation(q);
  if (auto* w = engine().FindService<PhysicsWorld>()) w->impl().SyncBody(*this);
}

void Rigidbody::MovePosition(Vector3 p) {
  if (!Finite(p, "position")) return;
  // Only records the target, so a second call before it is used replaces the first. No body is
  // needed here.
  impl_->hasMovePosition = true;
  impl_->movePosition = p;
}

void Rigidbody::MoveRotation(Quaternion q) {
  // The second test catches quaternions shorter than about 1e-6, which normalized() below could
  // not turn into a meaningful rotation.
  if (!q.IsFinite() || Quaternion::Dot(q, q) < 1e-12f) {
    engine().log().Warning("Rigidbody \"{}\": refused a rotation that is not finite", gameObject().name());
    return;
  }
  impl_->hasMoveRotation = true;
  impl_->moveRotation = q.normalized();
}

// --- forces ----------------------------------------------------------------------------

void Rigidbody::AddForce(Vector3 force, ForceMode mode) {
  if (!Finite(force, "force") || isKinematic_) return;
  btRigidBody* body = Ready(*this);
  if (!body) return;
  btVector3 f = ToBt(force);
  // Bullet divides by mass, so the two mass-independent modes multiply by it first: at mass 2, an
  // acceleration of 3 is applied as a force of 6. Forces act over the step; impulses change the
  // velocity at once.
  switch (mode) {
    case ForceMode::Force: body->applyCentralForce(f); break;
    case ForceMode::Acceleration: body->applyCentralForce(f * mass_); break;
    case ForceMode::Impulse: body->applyCentralImpulse(f); break;
    case ForceMode::VelocityChange: body->applyCentralImpulse(f * mass_); break;
  }
  body->activate(true);
}

void Rigidbody::AddRelativeForce(Vector3 force, ForceMode mode) {
  if (!Finite(force, "force")) return;
  AddForce(rotation() * force, mode);
}

void Rigidbody::AddTorque(Vector3 torque, ForceMode mode) {
  if (!Finite(torque, "torque") || isKinematic_) return;
  btRigidBody* body = Ready(*this);
  if (!body) return;
  btVector3 t = ToBt(torque);
  // As in AddForce, but the factor that cancels out is the world inertia tensor, so the resulting
  // spin change does not depend on the body's shape.
  switch (mode) {
    case ForceMode::Force: body->applyTorque(t); break;
    case ForceMode::Acceleration: body->applyTorque(InertiaTimes(*body, impl_->inertia, t)); break;
    case ForceMode::Impulse: body->applyTorqueImpulse(t); break;
    case ForceMode::VelocityChange: body->applyTorqueImpulse(InertiaTimes(*body, impl_->inertia, t)); break;
  }
  body->activate(true);
}

void Rigidbody::AddRelativeTorque(Vector3 torque, ForceMode mode) {
  if (!Finite(torque, "torque")) return;
  AddTorque(rotation() * torque, mode);
}

void Rigidbody::AddForceAtPosition(Vector3 force, Vector3 worldPosition, ForceMode mode) {
  if (!Finite(force, "force") || !Finite(worldPosition, "force position") || isKinematic_) return;
  btRigidBody* body = Ready(*this);
  if (!body) return;
  btVector3 f = ToBt(force);
  // The arm starts at the centre of mass, in world axes. Arm (1, 0, 0) with force (0, 0, 2) also
  // gives a torque of (0, -2, 0). The mass factor below cancels only for the linear part; the spin
  // still depends on inertia.
  btVector3 arm = ToBt(worldPosition) - body->getCenterOfMassPosition();
  switch (mode) {
    case ForceMode::Force: body->applyForce(f, arm); break;
    case ForceMode::Acceleration: body->applyForce(f * mass_, arm); break;
    case ForceMode::Impulse: body->applyImpulse(f, arm); break;
    case ForceMode::VelocityChange: body->applyImpulse(f * mass_, arm); break;
  }
  body->activate(true);
}

void Rigidbody::AddExplosionForce(float force, Vector3 position, float radius, float upwardsModifier,
                                  ForceMode mode) {
  if (!Finite(force, "explosion force") || !Finite(position, "explosion position") ||
      !Finite(radius, "explosion radius") || !Finite(upwardsModifier, "explosion upwards modifier"))
    return;
  if (isKinematic_ || radius < 0) return;
  if (!Ready(*this)) return;
  Vector3 center = worldCenterOfMass();
  float distance = Vector3::Distance(center, position);
  float strength = force;
  if (radius > 0) {
    if (distance >= radius) return;
    // Force 100 with radius 10 at distance 4 gives 60. The early return above keeps this factor
    // from going negative.
    strength = force * (1 - distance / radius);
  }
  // Strength used the real distance; only the direction sees the lowered point. A blast 2 m to the
  // side with a modifier of 2 pushes along (2, 2, 0), 45° upwards.
  Vector3 away = center - (position - Vector3::up() * upwardsModifier);
  // A centre right on the blast point has no direction of its own, so it is pushed straight up.
  Vector3 direction = away.sqrMagnitude() > 1e-12f ? away.normalized() : Vector3::up();
  AddForce(direction * strength, mode);
}

// --- sleeping ---------------------------------------------------------------------------

bool Rigidbody::IsSleeping() const {
  btRigidBody* body = Ready(*this);
  // Kinematic and unsimulated bodies report false, whatever their activation state.
  return body && !isKinematic_ && !body->isActive();
}

void Rigidbody::Sleep() {
  btRigidBody* body = Ready(*this);
  if (!body || isKinematic_) return;
  // Velocities are cleared before the state changes, so a later wake-up does not resume the old
  // motion.
  body->setLinearVelocity(btVector3(0, 0, 0));
  body->setAngularVelocity(btVector3(0, 0, 0));
  body->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
  if (btRigidBody* body = Ready(*this)) body->activate(true);
}

// --- drawing -----------------------------------------------------------------------------

namespace {
float StepFraction(const engine::Engine& engine) {
  const engine::Time& time = engine.time();
  // Written as a negated comparison so that NaN also ends here, before the division.
  if (!(time.fixedDeltaTime > 0)) return 0;
  return core::Mathf::Clamp01(static_cast<float>((time.time - time.fixedTime) / time.fixedDeltaTime));
}
}  // namespace

Vector3 Rigidbody::renderPosition() const {
  const detail::BodyImpl& b = *impl_;
  // Outside the world no steps update the stored poses, so the transform is drawn.
  if (!b.body || !b.inWorld) return transform().position();
  float alpha = StepFraction(engine());
  switch (interpolation_) {
    case RigidbodyInterpolation::None: return transform().position();
    case RigidbodyInterpolation::Interpolate: return Vector3::Lerp(b.prevPosition, b.currPosition, alpha);
    case RigidbodyInterpolation::Extrapolate:
      // alpha times the step is the seconds since the last step: 0.5 × 0.02 s at 10 m/s draws the
      // body 0.1 m ahead.
      return b.currPosition + velocity() * (alpha * engine().time().fixedDeltaTime);
  }
  return transform().position();
}

Quaternion Rigidbody::renderRotation() const {
  const detail::BodyImpl& b = *impl_;
  if (!b.body || !b.inWorld) return transform().rotation();
  float alpha = StepFraction(engine());
  switch (interpolation_) {
    case RigidbodyInterpolation::None: return transform().rotation();
    case RigidbodyInterpolation::Interpolate: return Quaternion::Slerp(b.prevRotation, b.currRotation, alpha);
    case RigidbodyInterpolation::Extrapolate: {
      Vector3 w = angularVelocity();
      // Radians per second become degrees for AngleAxis: 2 rad/s over 0.01 s is about 1.15°.
      float angle = w.magnitude() * alpha * engine().time().fixedDeltaTime * core::Mathf::Rad2Deg;
      // Without spin, w gives no usable axis, so the last pose is returned as it is.
      if (angle < 1e-6f) return b.currRotation;
      return Quaternion::AngleAxis(angle, w) * b.currRotation;
    }
  }
  return transform().rotation();
}

}  // namespace platform::physics
