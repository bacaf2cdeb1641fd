// The character motor: ground detection by sphere casts below the capsule,
// a velocity law toward the desired velocity, ground snapping, stepping over
// ledges, and gravity integrated half before and half after each step (so
// positions follow the exact parabola of constant gravity).
#include "platform/physics/CharacterMotor.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/physics/BulletInternal.h"
#include "platform/physics/CapsuleCollider.h"

namespace platform::physics {

using core::Quaternion;
using core::Vector3;

namespace detail {

// Carries one character's state through a physics step. Move detects the ground, sets the body's
// velocity and decides whether gravity applies; PreStep adds queued forces and half the gravity;
// PostStep adds the other half once the body has moved. DetectGround runs once per step, from Move
// or, when no Move came, from PreStep, because wasGrounded must describe the step before.
struct MotorImpl : StepListener {
  explicit MotorImpl(CharacterMotor& m) : motor(m) {}

  CharacterMotor& motor;
  engine::Ref<Rigidbody> body;
  engine::Ref<CapsuleCollider> capsule;
  bool listening = false;

  // Set by Move for the coming step.
  bool moved = false;
  bool applyGravity = false;
  float gravityScale = 1;
  // Set by PreStep and cleared by PostStep, so the second half of gravity is added only after a
  // first half.
  bool halfGravityPending = false;
  bool impulsed = false;  // a vertical impulse after this step's Move: gravity acts from now
  Vector3 pendingAcceleration;
  bool disableGrounding = false;

  // The last ground detection.
  bool grounded = false, onGround = false, wasGrounded = false, walkable = false;
  // Not reset by ClearGround, so it means something only while the last detection found ground.
  float gap = 0;  // m from the capsule's bottom down to the ground
  Vector3 normal = Vector3::up(), point;
  engine::Ref<Collider> ground;
  bool onPlatform = false;
  Vector3 platformVelocity, platformAngularVelocity;

  // The sweeps use a sphere of 90 % of the capsule's radius, so that it does not start in touch
  // with the floor or wall the capsule rests against. Distances measured with it must be corrected
  // by skin.
  struct Geometry {
    Vector3 bottomCenter;  // centre of the capsule's lower sphere
    float radius = 0.5f;
    float castRadius = 0.45f;
    float skin = 0.05f;    // radius - castRadius
  };

  Rigidbody* Body() const { return body.get(); }
  bool Active() const {
    Rigidbody* rb = Body();
    return rb && rb->impl().registered && !rb->isKinematic() && motor.isActiveAndEnabled();
  }

  // With radius 0.5, height 2 and scale 1 the lower sphere's centre lies 0.5 m below the capsule's
  // middle, castRadius is 0.45 and skin 0.05. A capsule shorter than its diameter is treated as a
  // sphere at its middle.
  Geometry Shape() const {
    Geometry g;
    const engine::Transform& t = motor.transform();
    Vector3 s = t.lossyScale();
    CapsuleCollider* c = capsule.get();
    float r = c ? c->radius() : 0.5f, h = c ? c->height() : 2.f;
    Vector3 centre = c ? c->center() : Vector3();
    g.radius = r * std::max(std::fabs(s.x), std::fabs(s.z));
    float height = h * std::fabs(s.y);
    Vector3 mid = t.TransformPoint(centre);
    g.bottomCenter = mid - Vector3::up() * std::max(0.f, height * 0.5f - g.radius);
    g.castRadius = g.radius * 0.9f;
    g.skin = g.radius - g.castRadius;
    return g;
  }

  QueryFilter Filter() const { return CharacterFilter(motor, Body()); }

  // The 0.01 degree of slack keeps a slope built exactly at the limit walkable despite rounding.
  static bool Walkable(Vector3 n, float limit) {
    return Vector3::Angle(n, Vector3::up()) <= limit + 0.01f;
  }

  void ClearGround() {
    grounded = onGround = walkable = onPlatform = false;
    normal = Vector3::up();
    ground.Reset();
    platformVelocity = platformAngularVelocity = Vector3();
  }

  void DetectGround() {
    // Only a body grounded at the last detection may follow the ground down by stepOffset. A
    // falling one has to come within groundTolerance first, or it would be pulled down early.
    bool couldSnap = wasGrounded && motor.snapToGround;
    if (disableGrounding) {
      disableGrounding = false;
      ClearGround();
      wasGrounded = false;
      return;
    }
    WorldImpl& w = WorldOf(motor);
    // The world as of the last step is good enough for the feet (and moving
    // every transform before each probe would cost every character a scan).
    w.FlushIfPending();
    Geometry g = Shape();
    QueryFilter f = Filter();
    // With the default settings and a skin of 0.05 this is 0.41 m when snapping is possible and
    // 0.11 m otherwise.
    float reach = g.skin + (couldSnap ? std::max(motor.stepOffset, motor.groundTolerance) : motor.groundTolerance) + 0.01f;
    RaycastHit hit;
    if (!w.SweepSphere(g.bottomCenter, g.castRadius, Vector3::down(), reach, f, &hit, nullptr)) {
      ClearGround();
      wasGrounded = false;
      return;
    }
    Vector3 n = hit.normal;
    float cosine = std::max(0.1f, Vector3::Dot(n, Vector3::up()));
    // The smaller sphere travels further than the capsule would: by skin on flat ground, by skin /
    // cosine on a slope. A hit at 0.08 m with skin 0.05 leaves a gap of 0.03 on the flat; on a 60
    // degree slope the correction is 0.1. The floor of 0.1 on the cosine keeps near-vertical
    // contacts from blowing it up.
    gap = hit.distance - g.skin / cosine;
    if (!Walkable(n, motor.slopeLimit)) {
      // The sphere may touch an edge. Standing on it: the surface just below
      // the contact decides. Past it: the ground right under the capsule.
      RaycastHit below;
      // The ray starts 5 cm above the contact and ends 10 cm below it, so it sees the ledge's top
      // face instead of the slanted normal a sphere gets from an edge.
      if (w.RayClosest(hit.point + Vector3::up() * 0.05f, Vector3::down(), 0.15f, f, &below) &&
          Walkable(below.normal, motor.slopeLimit)) {
        n = below.normal;
      } else if (w.RayClosest(g.bottomCenter, Vector3::down(), g.radius + reach, f, &below) &&
                 Walkable(below.normal, motor.slopeLimit)) {
        n = below.normal;
        // The ray starts at the sphere's centre, so the radius is taken off, not the skin.
        gap = below.distance - g.radius;
        hit = below;
      }
    }
    walkable = Walkable(n, motor.slopeLimit);
    onGround = gap <= motor.groundTolerance;
    // After a grounded step, a gap of 0.2 m still counts as grounded with the default stepOffset
    // of 0.35, although onGround is false. Steep ground never grounds the body, however close it
    // is.
    grounded = walkable && (onGround || (couldSnap && gap <= motor.stepOffset));
    normal = n;
    point = hit.point;
    ground = hit.collider;
    Rigidbody* other = hit.rigidbody.get();
    onPlatform = grounded && other && other != Body();
    // The velocity is taken at the contact point, so a turning platform carries the character
    // around with it.
    platformVelocity = onPlatform ? other->GetPointVelocity(hit.point) : Vector3();
    platformAngularVelocity = onPlatform ? other->angularVelocity() : Vector3();
    wasGrounded = grounded;
  }

  // The velocity law: with a wish, friction turns the velocity toward it and
  // acceleration closes the rest; without, braking friction and deceleration.
  static Vector3 Approach(Vector3 v, Vector3 want, float acceleration, float deceleration, float friction,
                          float brakingFriction, float dt) {
    // Friction blends the velocity toward the same speed in the wanted direction: 4 m/s along x, a
    // wish along z, friction 8 and dt 0.02 give k = 0.16, so x drops to 3.36 and z rises to 0.64.
    // Clamping k to 1 prevents overshoot. The acceleration rate also slows a body that is faster
    // than the wish.
    if (want.sqrMagnitude() > 1e-8f) {
      Vector3 dir = want.normalized();
      float k = std::min(std::max(0.f, friction) * dt, 1.f);
      v = v - (v - dir * v.magnitude()) * k;
      return Vector3::MoveTowards(v, want, std::max(0.f, acceleration) * dt);
    }
    float k = std::min(std::max(0.f, brakingFriction) * dt, 1.f);
    v = v * (1 - k);
    return Vector3::MoveTowards(v, Vector3(), std::max(0.f, deceleration) * dt);
  }

  // A direction in the ground plane whose horizontal part is `lateral`.
  static Vector3 AlongGround(Vector3 lateral, Vector3 n) {
    float up = Vector3::Dot(Vector3::up(), n);
    if (lateral.sqrMagnitude() < 1e-12f || up < 0.1f) return lateral;
    // Solves for the vertical part that makes the vector perpendicular to n, then restores the
    // length, so speed is measured along the slope. On a 45 degree rise, (1, 0, 0) becomes (1, 1,
    // 0) and then about (0.71, 0.71, 0).
    Vector3 t = lateral - Vector3::up() * (Vector3::Dot(lateral, n) / up);
    return t.normalized() * lateral.magnitude();
  }

  void Move(Vector3 desired, float maxSpeed, float acceleration, float deceleration, float friction,
            float brakingFriction, bool onlyLateral) {
    Rigidbody* rb = Body();
    // An inactive motor leaves moved unset and does not use up a pending DisableGrounding.
    if (!Active()) return;
    float dt = motor.engine().time().fixedDeltaTime;
    DetectGround();
    moved = true;
    const Vector3 up = Vector3::up();
    // All changes below are made relative to the platform; its velocity is added back at the end.
    // Without this, friction and braking would act against the platform's own motion.
    Vector3 base = onPlatform ? platformVelocity : Vector3();
    Vector3 rel = rb->velocity() - base;
    Vector3 want = onlyLateral ? Vector3::ProjectOnPlane(desired, up) : desired;
    want = Vector3::ClampMagnitude(want, std::max(0.f, maxSpeed));
    applyGravity = false;
    gravityScale = 1;

    if (grounded && onlyLateral) {
      Vector3 along = AlongGround(want, normal);
      // Projecting onto the ground plane drops landing speed and the last step's snap. It also
      // drops an upward impulse if the ground is still detected, which is why a jump needs
      // DisableGrounding.
      rel = Approach(Vector3::ProjectOnPlane(rel, normal), along, acceleration, deceleration, friction,
                     brakingFriction, dt);
      // Gives the speed that closes snapStrength of the gap in one step: a gap of 0.1 m, strength
      // 0.5 and dt 0.02 give 2.5 m/s downward, which covers 0.05 m.
      if (motor.snapToGround && gap > 0) rel -= up * (gap * motor.snapStrength / dt);
    } else if (grounded) {
      rel = Approach(rel, want, acceleration, deceleration, friction, brakingFriction, dt);
    } else {
      if (onGround && !walkable) {
        // Steep ground: no pushing up into it.
        Vector3 downhill = Vector3::ProjectOnPlane(normal, up);
        if (downhill.sqrMagnitude() > 1e-8f) {
          downhill = downhill.normalized();
          // The horizontal part of the normal points downhill, so a negative dot product is the
          // share of the wish that climbs. Only that share is removed; moving across or down the
          // slope stays possible.
          float into = Vector3::Dot(want, downhill);
          if (into < 0) want -= downhill * into;
        }
        if (motor.slideOnSteepSlope) gravityScale = motor.slideGravityMultiplier;
      }
      if (onlyLateral) {
        // The vertical speed is set aside so that friction and braking do not slow a fall or a
        // jump.
        float vertical = Vector3::Dot(rel, up);
        Vector3 lateral = Approach(Vector3::ProjectOnPlane(rel, up), want, acceleration, deceleration, friction,
                                   brakingFriction, dt);
        rel = lateral + up * vertical;
      } else {
        rel = Approach(rel, want, acceleration, deceleration, friction, brakingFriction, dt);
      }
      applyGravity = motor.useGravity;
    }

    rel = Limit(rel);
    // Uses the limited velocity relative to the platform, since that is the motion that can run
    // into a ledge. In the air no ledge is climbed.
    if (grounded) StepUp(Vector3::ProjectOnPlane(rel, up), dt);
    rb->SetVelocity(rel + base);
  }

  // Sideways and vertical speed are limited separately, so a fast fall does not cost lateral
  // speed. Raising negative settings to 0 also keeps the lower bound of std::clamp from exceeding
  // the upper one.
  Vector3 Limit(Vector3 v) const {
    const Vector3 up = Vector3::up();
    Vector3 lateral = Vector3::ClampMagnitude(Vector3::ProjectOnPlane(v, up), std::max(0.f, motor.maxLateralSpeed));
    float vertical = std::clamp(Vector3::Dot(v, up), -std::max(0.f, motor.maxFallSpeed), std::max(0.f, motor.maxRiseSpeed));
    return lateral + up * vertical;
  }

  // Lifts the body onto a ledge no higher than stepOffset that blocks the way.
  void StepUp(Vector3 lateral, float dt) {
    float speed = lateral.magnitude();
    if (speed < 0.1f || motor.stepOffset <= 0) return;
    Vector3 dir = lateral / speed;
    const Vector3 up = Vector3::up();
    WorldImpl& w = WorldOf(motor);
    Geometry g = Shape();
    QueryFilter f = Filter();
    // The distance of this step, plus the skin the smaller sphere lacks, plus a margin: 5 m/s at
    // dt 0.02 with skin 0.05 looks 0.2 m ahead.
    float ahead = speed * dt + g.skin + 0.05f;
    Vector3 feet = g.bottomCenter + up * 0.02f;
    RaycastHit wall;
    if (!w.SweepSphere(feet, g.castRadius, dir, ahead, f, &wall, nullptr)) return;
    // A walkable slope is no ledge; AlongGround already leads the velocity up it.
    if (Walkable(wall.normal, motor.slopeLimit)) return;
    float bottom = Vector3::Dot(g.bottomCenter, up) - g.radius;
    if (Vector3::Dot(wall.point, up) - bottom > motor.stepOffset) return;
    // Room at the ledge's height, and a walkable top to stand on.
    Vector3 raised = g.bottomCenter + up * (motor.stepOffset + 0.02f);
    // Half a radius past the contact puts the sphere over the ledge, so the sweep down can find
    // its top.
    float forward = wall.distance + g.radius * 0.5f;
    if (w.SweepSphere(raised, g.castRadius, dir, forward, f, nullptr, nullptr)) return;
    RaycastHit top;
    Vector3 above = raised + dir * forward;
    if (!w.SweepSphere(above, g.castRadius, Vector3::down(), motor.stepOffset + 0.05f, f, &top, nullptr)) return;
    if (!Walkable(top.normal, motor.slopeLimit)) return;
    // Height the capsule must gain to rest on the top. For a ledge of 0.2 m, radius 0.5 and the
    // centre at 0.5, the raised sphere starts at 0.87 and drops 0.22, so the rise is 0.87 - 0.22 +
    // 0.05 - 0.5 = 0.2.
    float rise = Vector3::Dot(above, up) - top.distance + g.skin - Vector3::Dot(g.bottomCenter, up);
    if (rise <= 0.005f || rise > motor.stepOffset + 0.01f) return;
    Rigidbody* rb = Body();
    // Only the height changes here; the velocity set by Move carries the body forward. The extra 5
    // mm keep it clear of the top.
    rb->SetPosition(rb->position() + up * (rise + 0.005f));
  }

  void PreStep(float dt) override {
    if (!Active()) {
      halfGravityPending = false;
      return;
    }
    Rigidbody* rb = Body();
    if (!moved) {
      // Nobody moved the character this step: it keeps falling when in the air.
      DetectGround();
      applyGravity = motor.useGravity && !grounded;
      gravityScale = 1;
    }
    moved = false;
    Vector3 v = rb->velocity() + pendingAcceleration * dt;
    pendingAcceleration = Vector3();
    // A Move on the ground has switched gravity off for this step, so a jump made after it would
    // miss its first step of gravity.
    if (impulsed && motor.useGravity) applyGravity = true;
    impulsed = false;
    halfGravityPending = applyGravity && motor.gravity != 0;
    // At 10 m/s upward, gravity 25 and dt 0.02, the step runs at 9.75 m/s and rises 0.195 m,
    // exactly 10t - 12.5t². PostStep then brings the speed to 9.5.
    if (halfGravityPending) v += Vector3::down() * (motor.gravity * gravityScale * dt * 0.5f);
    // Limited again because forces, impulses and gravity came after the limit in Move.
    rb->SetVelocity(Limit(v));
  }

  void PostStep(float dt) override {
    if (!halfGravityPending || !Active()) return;
    halfGravityPending = false;
    Rigidbody* rb = Body();
    rb->SetVelocity(Limit(rb->velocity() + Vector3::down() * (motor.gravity * gravityScale * dt * 0.5f)));
  }
};

}  // namespace detail

// The ranges bind only values that come in through these fields. Code can assign the public
// members directly, which is why MotorImpl clamps several of them itself.
void CharacterMotor::Reflect(engine::TypeBuilder<CharacterMotor>& t) {
  t.Field("maxLateralSpeed", &CharacterMotor::maxLateralSpeed).NonNegative();
  t.Field("maxRiseSpeed", &CharacterMotor::maxRiseSpeed).NonNegative();
  t.Field("maxFallSpeed", &CharacterMotor::maxFallSpeed).NonNegative();
  t.Field("useGravity", &CharacterMotor::useGravity);
  t.Field("gravity", &CharacterMotor::gravity).NonNegative();
  t.Field("slopeLimit", &CharacterMotor::slopeLimit).Range(0, 90);
  t.Field("slideOnSteepSlope", &CharacterMotor::slideOnSteepSlope);
  t.Field("slideGravityMultiplier", &CharacterMotor::slideGravityMultiplier).NonNegative();
  t.Field("snapToGround", &CharacterMotor::snapToGround);
  t.Field("snapStrength", &CharacterMotor::snapStrength).Range(0, 1);
  t.Field("stepOffset", &CharacterMotor::stepOffset).NonNegative();
  t.Field("groundTolerance", &CharacterMotor::groundTolerance).Positive();
}

SANDBOX_COMPONENT(CharacterMotor) { CharacterMotor::Reflect(t); }

CharacterMotor::CharacterMotor() : impl_(std::make_unique<detail::MotorImpl>(*this)) {}

// Defined here because the unique_ptr needs the complete MotorImpl to delete it.
CharacterMotor::~CharacterMotor() = default;

void CharacterMotor::Awake() {
  Rigidbody* rb = GetComponent<Rigidbody>();
  if (!rb) rb = &gameObject().AddComponent<Rigidbody>();
  CapsuleCollider* c = GetComponent<CapsuleCollider>();
  if (!c) c = &gameObject().AddComponent<CapsuleCollider>();
  rb->SetUseGravity(false);
  rb->SetFreezeRotation(true);
  c->SetFriction(0);
  impl_->body.Reset(rb);
  impl_->capsule.Reset(c);
}

void CharacterMotor::OnEnable() {
  detail::Listen(*this, *impl_, impl_->listening);
}

void CharacterMotor::OnDisable() {
  detail::StopListening(*this, *impl_, impl_->listening);
  // Otherwise a PostStep after enabling again could add the second half of a step that was cut
  // short.
  impl_->halfGravityPending = false;
}

void CharacterMotor::Move(Vector3 desiredVelocity, float maxDesiredSpeed, float acceleration, float deceleration,
                          float friction, float brakingFriction, bool onlyLateral) {
  // One NaN would spread through the body's velocity. A refused call counts as no Move, so PreStep
  // still lets the character fall. Infinity is refused too: for no speed limit, pass a large
  // finite number.
  if (!desiredVelocity.IsFinite() || !std::isfinite(maxDesiredSpeed) || !std::isfinite(acceleration) ||
      !std::isfinite(deceleration) || !std::isfinite(friction) || !std::isfinite(brakingFriction)) {
    engine().log().Warning("CharacterMotor \"{}\": refused a move that is not finite", gameObject().name());
    return;
  }
  impl_->Move(desiredVelocity, maxDesiredSpeed, acceleration, deceleration, friction, brakingFriction, onlyLateral);
}

void CharacterMotor::Move(Vector3 desiredVelocity, float maxDesiredSpeed, bool onlyLateral) {
  // At once: an acceleration that closes any gap within one step.
  constexpr float kInstant = 1e6f;
  // At dt 0.02 this allows a change of 20000 m/s per step, and MoveTowards stops at the target.
  Move(desiredVelocity, maxDesiredSpeed, kInstant, kInstant, 0, 0, onlyLateral);
}

// Acts on the velocity at once, so call it after the step's Move; a grounded lateral Move that
// follows would remove it.
void CharacterMotor::AddVerticalImpulse(float speed) {
  if (!std::isfinite(speed)) {
    engine().log().Warning("CharacterMotor \"{}\": refused an impulse that is not finite", gameObject().name());
    return;
  }
  if (Rigidbody* rb = impl_->Body()) {
    rb->SetVelocity(rb->velocity() + Vector3::up() * speed);
    impl_->impulsed = speed != 0;
  }
}

void CharacterMotor::AddForce(Vector3 acceleration) {
  if (!acceleration.IsFinite()) {
    engine().log().Warning("CharacterMotor \"{}\": refused a force that is not finite", gameObject().name());
    return;
  }
  // Calls add up until the next active PreStep, which applies the sum and clears it. Mass plays no
  // part.
  impl_->pendingAcceleration += acceleration;
}

// Stays set until the next detection uses it up. A 10 m/s jump rises only about 0.2 m in its first
// step, within the default stepOffset, so snapping would pull it back; the skipped detection also
// clears wasGrounded, which ends snapping.
void CharacterMotor::DisableGrounding() { impl_->disableGrounding = true; }

// These getters report the last detection, not the present pose.
bool CharacterMotor::isGrounded() const { return impl_->grounded; }
bool CharacterMotor::isOnGround() const { return impl_->onGround; }
Vector3 CharacterMotor::groundNormal() const { return impl_->normal; }
// Keeps the last contact after the body leaves the ground; check isGrounded or isOnGround first.
Vector3 CharacterMotor::groundPoint() const { return impl_->point; }
Collider* CharacterMotor::groundCollider() const { return impl_->ground.get(); }
bool CharacterMotor::isOnPlatform() const { return impl_->onPlatform; }
Vector3 CharacterMotor::platformVelocity() const { return impl_->platformVelocity; }
Vector3 CharacterMotor::platformAngularVelocity() const { return impl_->platformAngularVelocity; }
Rigidbody* CharacterMotor::body() const { return impl_->Body(); }
CapsuleCollider* CharacterMotor::capsule() const { return impl_->capsule.get(); }

Vector3 CharacterMotor::velocity() const {
  Rigidbody* rb = impl_->Body();
  return rb ? rb->velocity() : Vector3();
}

void CharacterMotor::SetVelocity(Vector3 v) {
  if (Rigidbody* rb = impl_->Body()) rb->SetVelocity(v);
}

Quaternion CharacterMotor::rotation() const {
  Rigidbody* rb = impl_->Body();
  return rb ? rb->rotation() : transform().rotation();
}

void CharacterMotor::SetRotation(Quaternion q) {
  if (Rigidbody* rb = impl_->Body()) rb->SetRotation(q);
  else transform().SetRotation(q);
}

}  // namespace platform::physics
