// The ray-cast vehicle behind WheelColliders, on Bullet's btRaycastVehicle
// with our own tyre friction.
//
// Bullet 3.24's friction step has faults we guard against here:
//   - when a wheel's side impulse is exactly zero (or -0) its forward impulse
//     skips the grip limit, so some starts push the car with many times the
//     impulse the tyre can carry;
//   - the rolling-friction (brake) impulse that stops the wheel is computed
//     for the whole car but applied at every wheel on the ground, which
//     shakes a car at rest and jitters when braking at a standstill (the
//     sideways impulse has the same fault and rocks a car at rest);
//   - as an action it runs after the step's integration, so between steps
//     the car's velocity carries the next step's suspension impulse.
// GuardedVehicle::updateFriction is that step with both corrected and a
// friction ellipse per wheel (forward and sideways grip). The vehicle is
// updated right before each step instead of as an action. A sleeping or
// kinematic chassis is not driven, and a diverging one is stopped.
//
// Contents: GuardedVehicle | WheelRaycaster | VehicleImpl | WheelCollider |
//           WorldImpl wheel registration
#include "physics/VehicleInternal.h"

#include <BulletDynamics/ConstraintSolver/btContactConstraint.h>

#include <algorithm>
#include <cmath>

#include "engine/Reflect.h"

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
    forward_.resize(n);
    axle_.resize(n);
    forwardImpulse_.assign(n, 0);
    sideImpulse_.assign(n, 0);
    btRigidBody* chassis = getRigidBody();

    int onGround = 0;
    for (int i = 0; i < n; ++i)
      if (m_wheelInfo[i].m_raycastInfo.m_groundObject) ++onGround;

    // Side impulses that stop each tyre sliding sideways.
    for (int i = 0; i < n; ++i) {
      btWheelInfo& wheel = m_wheelInfo[i];
      auto* ground = static_cast<btRigidBody*>(wheel.m_raycastInfo.m_groundObject);
      if (!ground) continue;
      const btMatrix3x3& basis = getWheelTransformWS(i).getBasis();
      int right = getRightAxis();
      btVector3 axle(basis[0][right], basis[1][right], basis[2][right]);
      const btVector3& normal = wheel.m_raycastInfo.m_contactNormalWS;
      axle -= normal * normal.dot(axle);
      axle.normalize();
      axle_[i] = axle;
      forward_[i] = normal.cross(axle).normalized();
      btScalar side = 0;
      resolveSingleBilateral(*chassis, wheel.m_raycastInfo.m_contactPointWS, *ground,
                             wheel.m_raycastInfo.m_contactPointWS, 0, axle, side, timeStep);
      // Each wheel's impulse would stop the whole car sideways: share it.
      sideImpulse_[i] = side / static_cast<btScalar>(onGround);
    }

    // Forward impulses from the engine, or from the brakes (which hold the
    // wheel up to their impulse); then the tyre's grip limits both together.
    bool sliding = false;
    for (int i = 0; i < n; ++i) {
      btWheelInfo& wheel = m_wheelInfo[i];
      wheel.m_skidInfo = 1;
      auto* ground = static_cast<btRigidBody*>(wheel.m_raycastInfo.m_groundObject);
      if (!ground) continue;
      btScalar rolling;
      if (wheel.m_engineForce != 0) {
        rolling = wheel.m_engineForce * timeStep;
      } else {
        rolling = StoppingImpulse(*chassis, *ground, wheel.m_raycastInfo.m_contactPointWS, forward_[i],
                                  wheel.m_brake * timeStep, onGround);
      }
      forwardImpulse_[i] = rolling;
      btScalar normalImpulse = wheel.m_wheelsSuspensionForce * timeStep;
      btScalar maxForward = normalImpulse * (i < static_cast<int>(forwardGrip.size()) ? forwardGrip[i] : 1);
      btScalar maxSide = normalImpulse * (i < static_cast<int>(sideGrip.size()) ? sideGrip[i] : 1);
      btScalar x = maxForward > 0 ? forwardImpulse_[i] / maxForward : (forwardImpulse_[i] != 0 ? 1e9f : 0);
      btScalar y = maxSide > 0 ? sideImpulse_[i] / maxSide : (sideImpulse_[i] != 0 ? 1e9f : 0);
      btScalar demand = x * x + y * y;
      if (demand > 1) {
        sliding = true;
        wheel.m_skidInfo = 1 / std::sqrt(demand);
      }
    }
    if (sliding) {
      // Every sliding wheel is limited, whatever its side impulse.
      for (int i = 0; i < n; ++i) {
        btScalar skid = m_wheelInfo[i].m_skidInfo;
        if (skid < 1) {
          forwardImpulse_[i] *= skid;
          sideImpulse_[i] *= skid;
        }
      }
    }

    btVector3 up = chassis->getCenterOfMassTransform().getBasis().getColumn(getUpAxis());
    for (int i = 0; i < n; ++i) {
      btWheelInfo& wheel = m_wheelInfo[i];
      auto* ground = static_cast<btRigidBody*>(wheel.m_raycastInfo.m_groundObject);
      if (!ground) continue;
      btVector3 arm = wheel.m_raycastInfo.m_contactPointWS - chassis->getCenterOfMassPosition();
      if (forwardImpulse_[i] != 0) chassis->applyImpulse(forward_[i] * forwardImpulse_[i], arm);
      if (sideImpulse_[i] != 0) {
        btVector3 groundArm = wheel.m_raycastInfo.m_contactPointWS - ground->getCenterOfMassPosition();
        btVector3 impulse = axle_[i] * sideImpulse_[i];
        // Side forces act nearer the centre of mass's height, so cars roll less.
        btVector3 sideArm = arm - up * (up.dot(arm) * (1 - wheel.m_rollInfluence));
        chassis->applyImpulse(impulse, sideArm);
        ground->applyImpulse(-impulse, groundArm);
      }
    }
  }

 private:
  // The impulse along `direction` that stops the contact point, shared among
  // the wheels on the ground, limited to +-maxImpulse.
  static btScalar StoppingImpulse(btRigidBody& chassis, btRigidBody& ground, const btVector3& point,
                                  const btVector3& direction, btScalar maxImpulse, int wheelsOnGround) {
    if (maxImpulse <= 0 || wheelsOnGround <= 0) return 0;
    btScalar denominator =
        chassis.computeImpulseDenominator(point, direction) + ground.computeImpulseDenominator(point, direction);
    if (!(denominator > 0)) return 0;
    btVector3 velocity = chassis.getVelocityInLocalPoint(point - chassis.getCenterOfMassPosition()) -
                         ground.getVelocityInLocalPoint(point - ground.getCenterOfMassPosition());
    btScalar impulse = -direction.dot(velocity) / denominator / static_cast<btScalar>(wheelsOnGround);
    return std::clamp(impulse, -maxImpulse, maxImpulse);
  }

  engine::Engine& engine_;
  std::vector<btVector3> forward_, axle_;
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
