// The ray-cast vehicle behind WheelColliders, on Bullet's btRaycastVehicle
// with our own tyre friction.
//
// Bullet 3.24's friction step has faults we guard against here:
//   - when a wheel's side impulse is exactly zero (or -0) its forward impulse
//     skips the grip limit, so some starts push the car with many times the
//     impulse the tyre can carry;
//   - each wheel's rolling-friction (brake) and sideways impulse is computed
//     as if that wheel alone had to stop the car, and all of them are
//     applied, which shakes a car at rest, jitters when braking at a
//     standstill and rocks a nudged car;
//   - as an action it runs after the step's integration, so between steps
//     the car's velocity carries the next step's suspension impulse.
// GuardedVehicle::updateFriction replaces that step: the tyres' impulses are
// solved together in a few sequential passes, each bounded by its wheel's
// grip (a friction ellipse of forward and sideways grip). The vehicle is updated
// right before each step instead of as an action. A sleeping or kinematic
// chassis is not driven, and a diverging one is stopped.
//
// Contents: GuardedVehicle | WheelRaycaster | VehicleImpl | WheelCollider |
//           WorldImpl wheel registration
#include "platform/physics/VehicleInternal.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Reflect.h"

namespace platform::physics::detail {

// --- GuardedVehicle ----------------------------------------------------------------------
class GuardedVehicle : public btRaycastVehicle {
 public:
  GuardedVehicle(const btVehicleTuning& tuning, btRigidBody* chassis, btVehicleRaycaster* caster,
                 engine::Engine& engine)
      : btRaycastVehicle(tuning, chassis, caster), engine_(engine) {}

  std::vector<float> forwardGrip, sideGrip;

  void updateVehicle(btScalar step) override {
    btRigidBody* chassis = getRigidBody();
    if (chassis->isStaticOrKinematicObject() || !chassis->isActive()) return;
    btRaycastVehicle::updateVehicle(step);
    if (!std::isfinite(chassis->getLinearVelocity().length2()) || !std::isfinite(chassis->getAngularVelocity().length2())) {
      engine_.log().Warning("vehicle: the simulation diverged; the car is stopped");
      chassis->setLinearVelocity(btVector3(0, 0, 0));
      chassis->setAngularVelocity(btVector3(0, 0, 0));
    }
  }

  void updateFriction(btScalar timeStep) override {
    int n = getNumWheels();
    if (n == 0) return;
    forward_.assign(n, btVector3(0, 0, 0));
    axle_.assign(n, btVector3(0, 0, 0));
    arm_.assign(n, btVector3(0, 0, 0));
    forwardImpulse_.assign(n, 0);
    sideImpulse_.assign(n, 0);
    btRigidBody* chassis = getRigidBody();

    // Each grounded tyre's frame on the ground: along the wheel and along its axle.
    // (Bullet's wheels always stand on a fixed body: the ground does not move.)
    bool grounded = false;
    for (int i = 0; i < n; ++i) {
      const btWheelInfo& wheel = m_wheelInfo[i];
      if (!wheel.m_raycastInfo.m_groundObject) continue;
      grounded = true;
      const btMatrix3x3& basis = getWheelTransformWS(i).getBasis();
      int right = getRightAxis();
      btVector3 axle(basis[0][right], basis[1][right], basis[2][right]);
      const btVector3& normal = wheel.m_raycastInfo.m_contactNormalWS;
      axle -= normal * normal.dot(axle);
      axle.normalize();
      axle_[i] = axle;
      forward_[i] = normal.cross(axle).normalized();
      arm_[i] = wheel.m_raycastInfo.m_contactPointWS - chassis->getCenterOfMassPosition();
    }
    if (!grounded) return;

    // The tyres' impulses are solved together on a copy of the chassis
    // velocity, each wheel seeing what the others already did, so that
    // together they stop the car sliding sideways (and braking wheels stop it
    // rolling) without overshooting.
    btVector3 v = chassis->getLinearVelocity(), w = chassis->getAngularVelocity();
    const btMatrix3x3& invInertia = chassis->getInvInertiaTensorWorld();
    btVector3 linearFactor = chassis->getLinearFactor(), angularFactor = chassis->getAngularFactor();
    btScalar invMass = chassis->getInvMass();
    auto push = [&](const btVector3& impulse, const btVector3& arm) {
      v += impulse * linearFactor * invMass;
      w += (invInertia * arm.cross(impulse)) * angularFactor;
    };
    auto speedAlong = [&](const btVector3& dir, const btVector3& arm) { return dir.dot(v + w.cross(arm)); };
    auto denominator = [&](int i, const btVector3& dir) {
      return chassis->computeImpulseDenominator(m_wheelInfo[i].m_raycastInfo.m_contactPointWS, dir);
    };
    // Each tyre's grip: the largest impulses it carries this step along and
    // across the wheel. They bound the solve, together (a friction ellipse):
    // a wheel spinning or braking at its limit has no side grip left.
    std::vector<btScalar> maxForward(n, 0), maxSide(n, 0), wantForward(n, 0), wantSide(n, 0);
    for (int i = 0; i < n; ++i) {
      const btWheelInfo& wheel = m_wheelInfo[i];
      if (!wheel.m_raycastInfo.m_groundObject) continue;
      btScalar normalImpulse = std::max<btScalar>(0, wheel.m_wheelsSuspensionForce * timeStep);
      maxForward[i] = normalImpulse * (i < static_cast<int>(forwardGrip.size()) ? forwardGrip[i] : 1);
      maxSide[i] = normalImpulse * (i < static_cast<int>(sideGrip.size()) ? sideGrip[i] : 1);
      if (wheel.m_engineForce == 0) continue;
      wantForward[i] = wheel.m_engineForce * timeStep;
      forwardImpulse_[i] = std::clamp(wantForward[i], -maxForward[i], maxForward[i]);
      push(forward_[i] * forwardImpulse_[i], arm_[i]);
    }
    // A tyre driven or braked at its limit keeps a little side grip, as real
    // tyres do, so a car launched at full throttle does not wander off.
    constexpr btScalar kLeastSideGrip = 0.3f;
    auto sideBudget = [&](int i) {
      if (maxForward[i] <= 0) return btScalar(0);
      btScalar used = forwardImpulse_[i] / maxForward[i];
      return maxSide[i] * std::sqrt(std::max(kLeastSideGrip * kLeastSideGrip, 1 - used * used));
    };
    constexpr int kPasses = 4;
    for (int pass = 0; pass < kPasses; ++pass) {
      for (int i = 0; i < n; ++i) {
        const btWheelInfo& wheel = m_wheelInfo[i];
        if (!wheel.m_raycastInfo.m_groundObject) continue;
        // Brakes (a force; as an impulse this step) hold the wheel's rolling.
        btScalar maxBrake = wheel.m_brake * timeStep;
        btScalar forwardDenominator = denominator(i, forward_[i]);
        if (wheel.m_engineForce == 0 && maxBrake > 0 && forwardDenominator > 0) {
          btScalar wanted = forwardImpulse_[i] - speedAlong(forward_[i], arm_[i]) / forwardDenominator;
          wanted = std::clamp(wanted, -maxBrake, maxBrake);
          wantForward[i] = wanted;
          btScalar held = std::clamp(wanted, -maxForward[i], maxForward[i]);
          push(forward_[i] * (held - forwardImpulse_[i]), arm_[i]);
          forwardImpulse_[i] = held;
        }
        btScalar sideDenominator = denominator(i, axle_[i]);
        if (sideDenominator > 0) {
          btScalar wanted = sideImpulse_[i] - speedAlong(axle_[i], arm_[i]) / sideDenominator;
          wantSide[i] = wanted;
          btScalar budget = sideBudget(i);
          btScalar held = std::clamp(wanted, -budget, budget);
          push(axle_[i] * (held - sideImpulse_[i]), arm_[i]);
          sideImpulse_[i] = held;
        }
      }
    }
    // How much of what each tyre was asked for it could carry (1: gripping).
    for (int i = 0; i < n; ++i) {
      btWheelInfo& wheel = m_wheelInfo[i];
      wheel.m_skidInfo = 1;
      if (!wheel.m_raycastInfo.m_groundObject) continue;
      btScalar x = maxForward[i] > 0 ? wantForward[i] / maxForward[i] : (wantForward[i] != 0 ? 1e9f : 0);
      btScalar y = maxSide[i] > 0 ? wantSide[i] / maxSide[i] : (wantSide[i] != 0 ? 1e9f : 0);
      btScalar demand = x * x + y * y;
      if (demand > 1) wheel.m_skidInfo = 1 / std::sqrt(demand);
    }

    btVector3 up = chassis->getCenterOfMassTransform().getBasis().getColumn(getUpAxis());
    for (int i = 0; i < n; ++i) {
      const btWheelInfo& wheel = m_wheelInfo[i];
      if (!wheel.m_raycastInfo.m_groundObject) continue;
      if (forwardImpulse_[i] != 0) chassis->applyImpulse(forward_[i] * forwardImpulse_[i], arm_[i]);
      if (sideImpulse_[i] != 0) {
        // Side forces act nearer the centre of mass's height, so cars roll less.
        btVector3 sideArm = arm_[i] - up * (up.dot(arm_[i]) * (1 - wheel.m_rollInfluence));
        chassis->applyImpulse(axle_[i] * sideImpulse_[i], sideArm);
      }
    }
  }

 private:
  engine::Engine& engine_;
  std::vector<btVector3> forward_, axle_, arm_;
  std::vector<btScalar> forwardImpulse_, sideImpulse_;
};

// --- WheelRaycaster ------------------------------------------------------------------------
// Wheel rays skip the car's own body and triggers and follow the layer matrix.
class WheelRaycaster : public btVehicleRaycaster {
 public:
  WheelRaycaster(WorldImpl& world, BodyImpl& body) : world_(world), body_(body) {}

  void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
    struct Callback : btCollisionWorld::RayResultCallback {
      const WheelRaycaster* self;
      btVector3 normal;
      bool needsCollision(btBroadphaseProxy* proxy) const override {
        const PhysObject* o = Owner(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!o || o->kind == PhysObject::Kind::Trigger || o->body == self->body_.owner) return false;
        return (self->world_.collideMasks[self->body_.obj.layer] >> o->layer) & 1u;
      }
      btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool inWorld) override {
        if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        normal = inWorld ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
      }
    } cb;
    cb.self = this;
    cb.m_flags = kPreciseRays;
    world_.world.rayTest(from, to, cb);
    if (!cb.m_collisionObject) return nullptr;
    result.m_hitPointInWorld.setInterpolate3(from, to, cb.m_closestHitFraction);
    result.m_hitNormalInWorld = cb.normal.fuzzyZero() ? btVector3(0, 1, 0) : cb.normal.normalized();
    result.m_distFraction = cb.m_closestHitFraction;
    return const_cast<btCollisionObject*>(cb.m_collisionObject);
  }

 private:
  WorldImpl& world_;
  BodyImpl& body_;
};

// --- VehicleImpl -----------------------------------------------------------------------------

VehicleImpl::VehicleImpl(WorldImpl& world, BodyImpl& body) : world_(world), body_(body) {}

VehicleImpl::~VehicleImpl() {
  if (listening_) world_.RemoveListener(this);
  for (WheelCollider* w : wheels_) {
    w->impl().vehicle = nullptr;
    w->impl().index = -1;
  }
}

void VehicleImpl::AddWheel(WheelCollider& w) {
  if (std::find(wheels_.begin(), wheels_.end(), &w) == wheels_.end()) wheels_.push_back(&w);
  w.impl().vehicle = this;
}

void VehicleImpl::RemoveWheel(WheelCollider& w) {
  std::erase(wheels_, &w);
  w.impl().vehicle = nullptr;
  w.impl().index = -1;
  Rebuild();
}

void VehicleImpl::Rebuild() {
  inWorld_ = false;
  vehicle_.reset();
  if (!body_.body || wheels_.empty()) return;
  if (!listening_) {
    world_.AddListener(this);
    listening_ = true;
  }
  raycaster_ = std::make_unique<WheelRaycaster>(world_, body_);
  btRaycastVehicle::btVehicleTuning tuning;
  vehicle_ = std::make_unique<GuardedVehicle>(tuning, body_.body.get(), raycaster_.get(), world_.engine);
  vehicle_->setCoordinateSystem(0, 1, 2);
  engine::Transform& car = body_.owner->transform();
  Quaternion toCar = Quaternion::Inverse(car.rotation());
  float mass = body_.owner->mass();
  for (size_t i = 0; i < wheels_.size(); ++i) {
    WheelCollider& w = *wheels_[i];
    Vector3 centre = toCar * (w.transform().TransformPoint(w.center) - car.position());
    // The suspension is fixed half its travel above the wheel's authored centre,
    // so the loaded wheel sits about where it was placed.
    Vector3 hardPoint = centre + Vector3::up() * (w.suspensionDistance * 0.5f);
    // Bullet's wheel frame turns the axle around: (1, 0, 0) rolls forward along +z.
    btWheelInfo& info = vehicle_->addWheel(ToBt(hardPoint) - body_.com, btVector3(0, -1, 0), btVector3(1, 0, 0),
                                           w.suspensionDistance, w.radius, tuning, centre.z > 0);
    // Bullet's suspension constants are per kilogram of chassis.
    info.m_suspensionStiffness = w.suspensionSpring / mass;
    info.m_wheelsDampingCompression = w.suspensionDamper / mass;
    info.m_wheelsDampingRelaxation = w.suspensionDamper / mass;
    info.m_maxSuspensionTravelCm = w.suspensionDistance * 100;
    info.m_maxSuspensionForce = mass * 100;
    info.m_rollInfluence = 0.1f;
    w.impl().index = static_cast<int>(i);
  }
  vehicle_->forwardGrip.assign(wheels_.size(), 1);
  vehicle_->sideGrip.assign(wheels_.size(), 1);
  vehicle_->resetSuspension();
  for (int i = 0; i < vehicle_->getNumWheels(); ++i) vehicle_->updateWheelTransform(i, false);
  if (body_.inWorld) BodyAdded();
}

void VehicleImpl::BodyAdded() {
  if (!vehicle_) {
    Rebuild();
    return;
  }
  inWorld_ = true;
}

void VehicleImpl::BodyRemoved() { inWorld_ = false; }

void VehicleImpl::Detach() {
  BodyRemoved();
  vehicle_.reset();
  for (WheelCollider* w : wheels_) {
    w->impl().vehicle = nullptr;
    w->impl().index = -1;
    if (w->impl().registered) world_.RegisterWheel(*w);  // looks for a body again
  }
  wheels_.clear();
}

void VehicleImpl::PreStep(float dt) {
  if (!vehicle_ || !inWorld_) return;
  bool driving = false;
  for (WheelCollider* w : wheels_) {
    int i = w->impl().index;
    if (i < 0 || i >= vehicle_->getNumWheels()) continue;
    btWheelInfo& info = vehicle_->getWheelInfo(i);
    float r = std::max(0.01f, w->radius);
    float motor = std::isfinite(w->motorTorque) ? w->motorTorque : 0;
    float brake = std::isfinite(w->brakeTorque) ? std::max(0.f, w->brakeTorque) : 0;
    float steer = std::isfinite(w->steerAngle) ? w->steerAngle : 0;
    info.m_engineForce = motor / r;
    info.m_brake = brake / r;  // a force; the friction step turns it into an impulse
    if (info.m_steering != steer * core::Mathf::Deg2Rad) driving = true;
    info.m_steering = steer * core::Mathf::Deg2Rad;
    vehicle_->forwardGrip[i] = std::max(0.f, w->forwardFriction);
    vehicle_->sideGrip[i] = std::max(0.f, w->sidewaysFriction);
    if (motor != 0) driving = true;
  }
  if (driving) body_.body->activate(true);
  // Suspension and tyre impulses go in before the step integrates them.
  vehicle_->updateVehicle(dt);
}

void VehicleImpl::PostStep(float dt) {}

void VehicleImpl::AfterWriteBack(float dt) {
  if (!vehicle_ || !inWorld_ || body_.owner->isKinematic()) return;
  for (WheelCollider* w : wheels_) {
    int i = w->impl().index;
    if (i < 0 || i >= vehicle_->getNumWheels()) continue;
    // Placing the wheel on the moved chassis forgets its contact; keep it.
    btWheelInfo& info = vehicle_->getWheelInfo(i);
    bool contact = info.m_raycastInfo.m_isInContact;
    vehicle_->updateWheelTransform(i, false);
    info.m_raycastInfo.m_isInContact = contact;
    WheelImpl& wi = w->impl();
    float turned = body_.body->isActive() ? info.m_deltaRotation : 0.f;
    wi.rpm = dt > 0 ? turned / dt * 60.f / (2 * core::Mathf::PI) : 0;
    wi.spin = std::fmod(wi.spin + turned * core::Mathf::Rad2Deg, 360.f);
    wi.shownSteer = w->steerAngle;
    Vector3 centre = FromBt(info.m_worldTransform.getOrigin());
    PlaceModel(*w, &centre);
  }
}

const btWheelInfo* VehicleImpl::Info(const WheelCollider& w) const {
  int i = w.impl().index;
  if (!vehicle_ || i < 0 || i >= vehicle_->getNumWheels()) return nullptr;
  return &vehicle_->getWheelInfo(i);
}

float VehicleImpl::SidewaysSlip(const WheelCollider& w) const {
  const btWheelInfo* info = Info(w);
  if (!info || !info->m_raycastInfo.m_isInContact) return 0;
  btVector3 p = info->m_raycastInfo.m_contactPointWS;
  btVector3 v = body_.body->getVelocityInLocalPoint(p - body_.body->getCenterOfMassPosition());
  btVector3 axle = info->m_raycastInfo.m_wheelAxleWS;
  return std::fabs(v.dot(axle));
}

void PlaceModel(WheelCollider& w, const Vector3* position) {
  engine::Transform* model = w.model.get();
  if (!model) return;
  WheelImpl& wi = w.impl();
  Quaternion frame = w.transform().rotation();
  if (!wi.restCaptured) {
    wi.modelRest = Quaternion::Inverse(frame) * model->rotation();
    wi.restCaptured = true;
  }
  Quaternion turned = frame * Quaternion::AngleAxis(wi.shownSteer, Vector3::up()) *
                      Quaternion::AngleAxis(wi.spin, Vector3::right()) * wi.modelRest;
  if (position) model->SetPositionAndRotation(*position, turned);
  else model->SetRotation(turned);
}

// --- WorldImpl: wheels -------------------------------------------------------------------------

void WorldImpl::RegisterWheel(WheelCollider& w) {
  WheelImpl& wi = w.impl();
  wi.registered = true;
  if (!wi.pending && !wi.vehicle) {
    wi.pending = true;
    pendingWheels.push_back(&w);
  }
}

void WorldImpl::UnregisterWheel(WheelCollider& w) {
  WheelImpl& wi = w.impl();
  if (!wi.registered) return;
  wi.registered = false;
  if (wi.pending) {
    std::erase(pendingWheels, &w);
    wi.pending = false;
  }
  if (VehicleImpl* v = wi.vehicle) {
    v->RemoveWheel(w);
    if (v->empty()) v->body().vehicle.reset();
  }
}

void WorldImpl::FlushWheels() {
  if (pendingWheels.empty()) return;
  std::vector<WheelCollider*> wheels;
  wheels.swap(pendingWheels);
  std::vector<VehicleImpl*> touched;
  for (WheelCollider* w : wheels) {
    WheelImpl& wi = w->impl();
    wi.pending = false;
    if (!wi.registered || wi.vehicle) continue;
    Rigidbody* rb = nullptr;
    for (engine::Transform* t = &w->transform(); t && !rb; t = t->parent())
      for (Rigidbody* candidate : t->gameObject().GetComponents<Rigidbody>())
        if (candidate->impl().registered) {
          rb = candidate;
          break;
        }
    if (!rb) {
      engine.log().Warning("WheelCollider \"{}\" has no Rigidbody above it; it does nothing", w->name());
      continue;
    }
    BodyImpl& b = rb->impl();
    if (!b.vehicle) b.vehicle = std::make_unique<VehicleImpl>(*this, b);
    b.vehicle->AddWheel(*w);
    if (std::find(touched.begin(), touched.end(), b.vehicle.get()) == touched.end()) touched.push_back(b.vehicle.get());
  }
  for (VehicleImpl* v : touched) v->Rebuild();
}

}  // namespace platform::physics::detail

// --- WheelCollider ----------------------------------------------------------------------------

namespace platform::physics {

using core::Quaternion;
using core::Vector3;

void WheelCollider::Reflect(engine::TypeBuilder<WheelCollider>& t) {
  t.Field("radius", &WheelCollider::radius).Positive();
  t.Field("suspensionDistance", &WheelCollider::suspensionDistance).Positive();
  t.Field("suspensionSpring", &WheelCollider::suspensionSpring).Positive();
  t.Field("suspensionDamper", &WheelCollider::suspensionDamper).NonNegative();
  t.Field("forwardFriction", &WheelCollider::forwardFriction).NonNegative();
  t.Field("sidewaysFriction", &WheelCollider::sidewaysFriction).NonNegative();
  t.Field("center", &WheelCollider::center);
  t.Field("model", &WheelCollider::model);
}

SANDBOX_COMPONENT(WheelCollider) { WheelCollider::Reflect(t); }

WheelCollider::WheelCollider() : impl_(std::make_unique<detail::WheelImpl>()) {}

WheelCollider::~WheelCollider() {
  if (impl_->vehicle) impl_->vehicle->RemoveWheel(*this);
}

void WheelCollider::OnEnable() {
  if (model && !impl_->restCaptured) {
    impl_->modelRest = Quaternion::Inverse(transform().rotation()) * model->rotation();
    impl_->restCaptured = true;
  }
  detail::WorldOf(*this).RegisterWheel(*this);
}

void WheelCollider::OnDisable() {
  if (auto* w = engine().FindService<PhysicsWorld>()) w->impl().UnregisterWheel(*this);
}

float WheelCollider::rpm() const { return impl_->rpm; }

bool WheelCollider::isGrounded() const {
  const btWheelInfo* info = impl_->vehicle ? impl_->vehicle->Info(*this) : nullptr;
  return info && info->m_raycastInfo.m_isInContact;
}

Vector3 WheelCollider::groundPoint() const {
  const btWheelInfo* info = impl_->vehicle ? impl_->vehicle->Info(*this) : nullptr;
  return info ? detail::FromBt(info->m_raycastInfo.m_contactPointWS) : Vector3();
}

float WheelCollider::sidewaysSlip() const { return impl_->vehicle ? impl_->vehicle->SidewaysSlip(*this) : 0.f; }

float WheelCollider::skid() const {
  const btWheelInfo* info = impl_->vehicle ? impl_->vehicle->Info(*this) : nullptr;
  return info ? info->m_skidInfo : 1.f;
}

void WheelCollider::GetWorldPose(Vector3& position, Quaternion& rotation) const {
  const btWheelInfo* info = impl_->vehicle ? impl_->vehicle->Info(*this) : nullptr;
  position = info ? detail::FromBt(info->m_worldTransform.getOrigin()) : transform().TransformPoint(center);
  rotation = transform().rotation() * Quaternion::AngleAxis(impl_->shownSteer, Vector3::up()) *
             Quaternion::AngleAxis(impl_->spin, Vector3::right());
}

Rigidbody* WheelCollider::attachedRigidbody() const { return GetComponentInParent<Rigidbody>(); }

void WheelCollider::AlignWithoutPhysics(float rpm, float steerAngle) {
  if (!std::isfinite(rpm) || !std::isfinite(steerAngle)) return;
  // rpm × 360° / 60 s turned over this frame.
  impl_->spin = std::fmod(impl_->spin + rpm * 6.f * engine().time().deltaTime, 360.f);
  impl_->shownSteer = steerAngle;
  impl_->rpm = rpm;
  detail::PlaceModel(*this, nullptr);
}

}  // namespace platform::physics
