// The kinematic character motor: a capsule swept through the world each
// physics step. The ground probe is a short capsule sweep down; movement
// slides along what the sweep meets; a ledge is climbed by the sweeps up,
// forward and down.
#include "platform/physics/KinematicCharacterMotor.h"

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

// Holds the motor's state between steps and does one step's work in PreStep. Position and rotation
// are working copies: PreStep reloads them from the transform, the sweeps and Move use them, and
// the body receives them at the end. Velocity and the grounding reports carry over to the next
// step.
struct KinematicMotorImpl : StepListener {
  explicit KinematicMotorImpl(KinematicCharacterMotor& m) : motor(m) {}

  KinematicCharacterMotor& motor;
  engine::Ref<Rigidbody> body;
  engine::Ref<CapsuleCollider> capsule;
  bool listening = false;

  CharacterGroundingReport grounding, lastGrounding;
  float mustUngroundTime = 0;
  Vector3 velocity;
  Vector3 position;
  Quaternion rotation = Quaternion::identity();

  Rigidbody* Body() const { return body.get(); }
  bool Active() const {
    Rigidbody* rb = Body();
    return rb && rb->impl().registered && motor.isActiveAndEnabled();
  }

  Vector3 Up() const { return rotation * Vector3::up(); }

  // The capsule's centre, radius and full height with the root at `at`.
  struct Shape {
    Vector3 center;
    float radius = 0.5f, height = 2;
    Vector3 Bottom(Vector3 up) const { return center - up * (height * 0.5f); }
  };
  Shape ShapeAt(Vector3 at) const {
    Shape s;
    CapsuleCollider* c = capsule.get();
    Vector3 scale = motor.transform().lossyScale();
    // The wider horizontal scale sets the radius, and the height never drops below the diameter,
    // so a flattened capsule becomes a sphere. Radius 0.5 and height 2 under scale (2, 0.5, 1)
    // give radius 1 and height max(2, 1) = 2.
    s.radius = (c ? c->radius() : 0.5f) * std::max(std::fabs(scale.x), std::fabs(scale.z));
    s.height = std::max(2 * s.radius, (c ? c->height() : 2.f) * std::fabs(scale.y));
    Vector3 offset = c ? c->center() : Vector3();
    s.center = at + rotation * Vector3(offset.x * scale.x, offset.y * scale.y, offset.z * scale.z);
    return s;
  }

  bool Sweep(Vector3 at, Vector3 direction, float distance, RaycastHit* hit) const {
    Shape s = ShapeAt(at);
    return WorldOf(motor).SweepCapsule(s.center, rotation, s.radius, s.height, direction, distance,
                                       CharacterFilter(motor, Body()), hit);
  }

  // A sphere touching an edge reports the edge's slant; the surface just
  // below the contact tells what is stood on.
  Vector3 SurfaceNormal(const RaycastHit& hit) const {
    if (motor.IsStableOnNormal(hit.normal)) return hit.normal;
    RaycastHit below;
    Vector3 up = Up();
    // The ray runs from 0.05 above the contact to 0.10 below it. Its normal counts only when
    // stable; otherwise the sweep's own normal stands.
    if (WorldOf(motor).RayClosest(hit.point + up * 0.05f, -up, 0.15f, CharacterFilter(motor, Body()), &below) &&
        motor.IsStableOnNormal(below.normal))
      return below.normal;
    return hit.normal;
  }

  void ProbeGround() {
    lastGrounding = grounding;
    grounding = CharacterGroundingReport();
    // The old report is already shifted and the new one blank, so the character counts as airborne
    // and the snap below cannot pull a jump back down.
    if (mustUngroundTime > 0) return;
    float skin = motor.skinWidth;
    // A character that was stable looks a step height further down, so it follows stairs and
    // slopes instead of flying off them. With the default settings the reach is 0.02 + 0.5 = 0.52,
    // against 0.04 when it was not stable.
    float reach = skin * 2 + (lastGrounding.IsStableOnGround ? motor.maxStepHeight : 0.02f);
    Vector3 up = Up();
    RaycastHit hit;
    if (!Sweep(position + up * skin, -up, reach + skin, &hit)) return;
    Vector3 n = SurfaceNormal(hit);
    grounding.FoundAnyGround = true;
    grounding.GroundNormal = n;
    grounding.GroundPoint = hit.point;
    grounding.GroundCollider = hit.collider;
    grounding.IsStableOnGround = motor.IsStableOnNormal(n);
    // Moving away from the ground (faster than it falls away) is not standing on it.
    if (Vector3::Dot(velocity, n) > 0.01f && !lastGrounding.IsStableOnGround) {
      // Only a character that was not stable gets here. One that was stays attached to ground
      // within reach even with upward velocity, which is why a jump needs ForceUnground.
      grounding.IsStableOnGround = false;
      return;
    }
    // Leaves a gap of one skin. The sweep began a skin higher, so with skin 0.01 a hit at 0.31
    // lowers the position by 0.30 - 0.01 = 0.29, and a hit at 0.02 leaves it unchanged.
    if (grounding.IsStableOnGround) position = position + up * skin - up * std::max(0.f, hit.distance - skin);
  }

  // Up, forward by `move` and down: true (and `at` moved) when the character
  // lands on stable ground above where it was.
  bool TryStep(Vector3& at, Vector3 move) {
    Vector3 up = Up();
    Vector3 lateral = Vector3::ProjectOnPlane(move, up);
    float length = lateral.magnitude();
    if (length < 1e-5f) return false;
    Vector3 dir = lateral / length;
    float skin = motor.skinWidth;
    RaycastHit hit;
    float rise = motor.maxStepHeight;
    // A low ceiling shortens the climb, stopping a skin below it.
    if (Sweep(at, up, rise + skin, &hit)) rise = std::max(0.f, hit.distance - skin);
    Vector3 raised = at + up * rise;
    // Even a tiny move needs four skins of free room ahead at the raised height, though the
    // character advances only by `length`.
    float probe = std::max(length, skin * 4);
    if (Sweep(raised, dir, probe + skin, &hit)) return false;
    Vector3 ahead = raised + dir * length;
    if (!Sweep(ahead, -up, rise + skin, &hit)) return false;
    if (!motor.IsStableOnNormal(SurfaceNormal(hit))) return false;
    // `at` changes only after every test has passed. For a ledge 0.3 high, a rise of 0.5 and skin
    // 0.01, a capsule hovering a skin above the floor meets the top after 0.21; the drop is 0.20
    // and the net climb 0.3.
    float drop = std::max(0.f, hit.distance - skin);
    if (rise - drop < skin) return false;  // no higher than before: not a step
    at = ahead - up * drop;
    return true;
  }

  void Move(float dt) {
    Vector3 up = Up();
    Vector3 remaining = velocity * dt;
    bool stable = grounding.IsStableOnGround;
    float skin = motor.skinWidth;
    // At least one sweep runs even if the setting is zero or negative. Motion left after the last
    // slide is discarded.
    for (int i = 0; i < std::max(1, motor.maxMoveIterations); ++i) {
      float length = remaining.magnitude();
      if (length < 1e-6f) break;
      Vector3 dir = remaining / length;
      RaycastHit hit;
      if (!Sweep(position, dir, length + skin, &hit)) {
        position = position + remaining;
        break;
      }
      // Stop `skin` short of the surface along its normal (not along the way).
      float facing = std::max(0.05f, -Vector3::Dot(dir, hit.normal));
      // Backing off by skin / facing gives a gap of `skin` measured along the normal: at 60
      // degrees from the normal, facing is 0.5 and the back-off is two skins. The floor of 0.05
      // caps it at twenty skins for grazing hits, and the clamp prevents moving backwards.
      float travel = std::clamp(hit.distance - skin / facing, 0.f, length);
      position = position + dir * travel;
      Vector3 left = remaining - dir * travel;
      Vector3 n = hit.normal;
      bool stableHit = motor.IsStableOnNormal(n);
      if (ICharacterController* controller = motor.CharacterController)
        controller->OnMovementHit(hit.collider, n, hit.point, stableHit);
      if (!stableHit && stable) {
        // Height of the contact above the capsule's lowest point. Only contacts within step height
        // are tried as a ledge, and a successful step uses up the rest of the move.
        float contact = Vector3::Dot(hit.point - ShapeAt(position).Bottom(up), up);
        if (contact <= motor.maxStepHeight + skin && TryStep(position, left)) break;
        // A wall or steep ground from the ground: it blocks only sideways.
        Vector3 flat = Vector3::ProjectOnPlane(n, up);
        // Dropping the vertical part keeps the slide from carrying a grounded character up a slope
        // too steep to stand on. A normal parallel to up, such as a flat ceiling's, has no
        // sideways part and stays as it is.
        if (flat.sqrMagnitude() > 1e-8f) n = flat.normalized();
      }
      remaining = Vector3::ProjectOnPlane(left, n);
      // Removes only motion into the surface, and the loss persists into later steps. Velocity
      // already leaving the surface is untouched.
      if (Vector3::Dot(velocity, n) < 0) velocity = Vector3::ProjectOnPlane(velocity, n);
      if (stable && stableHit) {
        // Turns the rest of the move along the new ground while keeping the length left after the
        // projection, so the heading seen from above does not drift on a slope.
        float speed = remaining.magnitude();
        remaining = motor.GetDirectionTangentToSurface(remaining, n) * speed;
      }
    }
  }

  // The order matters: the probe comes before the controller's velocity callback, so the
  // controller can decide from this step's grounding, and Move uses the rotation and velocity just
  // chosen. Without a controller the motor keeps its last velocity; no gravity is added here.
  void PreStep(float dt) override {
    if (!Active() || !(dt > 0)) return;
    Rigidbody* rb = Body();
    position = motor.transform().position();
    rotation = motor.transform().rotation();
    ICharacterController* controller = motor.CharacterController;
    if (controller) controller->BeforeCharacterUpdate(dt);
    ProbeGround();
    // Counted down after the probe, so even a time shorter than dt suppresses one whole probe.
    if (mustUngroundTime > 0) mustUngroundTime = std::max(0.f, mustUngroundTime - dt);
    if (controller) controller->PostGroundingUpdate(dt);
    if (controller) {
      Quaternion q = rotation;
      controller->UpdateRotation(q, dt);
      // The controller works on copies. A non-finite or near-zero quaternion is dropped and the
      // previous rotation kept, since normalizing it would spoil every later sweep.
      if (q.IsFinite() && Quaternion::Dot(q, q) > 1e-12f) rotation = q.normalized();
      Vector3 v = velocity;
      controller->UpdateVelocity(v, dt);
      if (v.IsFinite()) velocity = v;
    }
    Move(dt);
    rb->MovePosition(position);
    rb->MoveRotation(rotation);
    if (controller) controller->AfterCharacterUpdate(dt);
  }
};

}  // namespace detail

void KinematicCharacterMotor::Reflect(engine::TypeBuilder<KinematicCharacterMotor>& t) {
  t.Field("maxStableSlopeAngle", &KinematicCharacterMotor::maxStableSlopeAngle).Range(0, 90);
  t.Field("maxStepHeight", &KinematicCharacterMotor::maxStepHeight).NonNegative();
  t.Field("skinWidth", &KinematicCharacterMotor::skinWidth).Positive();
  // Has no range here; Move raises values below one.
  t.Field("maxMoveIterations", &KinematicCharacterMotor::maxMoveIterations);
}

SANDBOX_COMPONENT(KinematicCharacterMotor) { KinematicCharacterMotor::Reflect(t); }

KinematicCharacterMotor::KinematicCharacterMotor() : impl_(std::make_unique<detail::KinematicMotorImpl>(*this)) {}

KinematicCharacterMotor::~KinematicCharacterMotor() = default;

void KinematicCharacterMotor::Awake() {
  Rigidbody* rb = GetComponent<Rigidbody>();
  if (!rb) rb = &gameObject().AddComponent<Rigidbody>();
  CapsuleCollider* c = GetComponent<CapsuleCollider>();
  if (!c) c = &gameObject().AddComponent<CapsuleCollider>();
  rb->SetUseGravity(false);
  rb->SetKinematic(true);
  impl_->body.Reset(rb);
  impl_->capsule.Reset(c);
  // Seeds the working pose so the getters are right before the first step.
  impl_->position = transform().position();
  impl_->rotation = transform().rotation();
}

void KinematicCharacterMotor::OnEnable() {
  detail::Listen(*this, *impl_, impl_->listening);
}

void KinematicCharacterMotor::OnDisable() {
  detail::StopListening(*this, *impl_, impl_->listening);
}

void KinematicCharacterMotor::ForceUnground(float time) {
  if (!std::isfinite(time)) return;
  // A shorter request never cuts a longer one. Clearing the stable flag takes effect at once:
  // called from UpdateVelocity, it makes the same step's Move treat the character as airborne.
  impl_->mustUngroundTime = std::max(impl_->mustUngroundTime, time);
  impl_->grounding.IsStableOnGround = false;
}

void KinematicCharacterMotor::SetPosition(Vector3 p) {
  if (!p.IsFinite()) return;
  impl_->position = p;
  // The transform must change too, because PreStep reloads the position from it and would
  // otherwise undo the teleport.
  transform().SetPosition(p);
}

void KinematicCharacterMotor::SetRotation(Quaternion q) {
  if (!q.IsFinite() || Quaternion::Dot(q, q) < 1e-12f) return;
  impl_->rotation = q.normalized();
  transform().SetRotation(impl_->rotation);
}

// Two cross products tilt the direction onto the surface without turning it sideways. With up (0,
// 1, 0), direction (1, 0, 0) and normal (-0.71, 0.71, 0), the result is (0.71, 0.71, 0), uphill.
// It has unit length, or is zero when the direction is zero or parallel to up.
Vector3 KinematicCharacterMotor::GetDirectionTangentToSurface(Vector3 direction, Vector3 normal) const {
  Vector3 right = Vector3::Cross(direction, CharacterUp());
  Vector3 tangent = Vector3::Cross(normal, right);
  return tangent.sqrMagnitude() > 1e-12f ? tangent.normalized() : Vector3();
}

bool KinematicCharacterMotor::IsStableOnNormal(Vector3 normal) const {
  // The extra 0.01 degree keeps a slope exactly at the limit stable despite rounding.
  return Vector3::Angle(CharacterUp(), normal) <= maxStableSlopeAngle + 0.01f;
}

const CharacterGroundingReport& KinematicCharacterMotor::GroundingStatus() const { return impl_->grounding; }
const CharacterGroundingReport& KinematicCharacterMotor::LastGroundingStatus() const { return impl_->lastGrounding; }
bool KinematicCharacterMotor::MustUnground() const { return impl_->mustUngroundTime > 0; }
Vector3 KinematicCharacterMotor::Velocity() const { return impl_->velocity; }
void KinematicCharacterMotor::SetVelocity(Vector3 v) {
  if (v.IsFinite()) impl_->velocity = v;
}
Vector3 KinematicCharacterMotor::CharacterUp() const { return impl_->rotation * Vector3::up(); }
Vector3 KinematicCharacterMotor::CharacterForward() const { return impl_->rotation * Vector3::forward(); }
Vector3 KinematicCharacterMotor::TransientPosition() const { return impl_->position; }
Quaternion KinematicCharacterMotor::TransientRotation() const { return impl_->rotation; }
Rigidbody* KinematicCharacterMotor::body() const { return impl_->Body(); }
CapsuleCollider* KinematicCharacterMotor::capsule() const { return impl_->capsule.get(); }

}  // namespace platform::physics
