#include "platform/net/TransformSync.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Transform.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"

namespace platform::net {

SANDBOX_COMPONENT(TransformSync) {
  t.Field("syncPosition", &TransformSync::syncPosition);
  t.Field("syncRotation", &TransformSync::syncRotation);
  t.Field("syncScale", &TransformSync::syncScale);
  t.Field("useLocal", &TransformSync::useLocal);
  t.Field("teleportDistance", &TransformSync::teleportDistance).NonNegative();
  t.Field("sendDistance", &TransformSync::sendDistance).NonNegative();
  t.Field("sendAngle", &TransformSync::sendAngle).NonNegative();
}

namespace {
bool Finite(core::Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(core::Quaternion q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
         q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 1e-6f;
}
// The same numbers (Quaternion's == allows a small angle).
bool Same(core::Quaternion a, core::Quaternion b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
}  // namespace

bool TransformSync::Controls() const {
  if (!view_) view_.Reset(GetComponentInParent<NetworkView>(true));
  return !view_ || view_->IsMine();
}

core::Vector3 TransformSync::Position() const {
  return useLocal ? transform().localPosition() : transform().position();
}
core::Quaternion TransformSync::Rotation() const {
  return useLocal ? transform().localRotation() : transform().rotation();
}
void TransformSync::SetPosition(core::Vector3 p) {
  if (useLocal) transform().SetLocalPosition(p);
  else transform().SetPosition(p);
}
void TransformSync::SetRotation(core::Quaternion q) {
  if (useLocal) transform().SetLocalRotation(q);
  else transform().SetRotation(q);
}

void TransformSync::OnSerializeNetwork(StateStream& stream, const MessageInfo& info) {
  if (stream.IsWriting()) {
    core::Vector3 position = Position();
    core::Quaternion rotation = Rotation();
    // Within the send thresholds of the pose written last, that pose again.
    if (!hasWritten_ || core::Vector3::Distance(position, writtenPosition_) > sendDistance ||
        core::Quaternion::Angle(rotation, writtenRotation_) > sendAngle) {
      writtenPosition_ = position;
      writtenRotation_ = rotation;
      hasWritten_ = true;
    }
    if (syncPosition) stream.Write(writtenPosition_);
    if (syncRotation) stream.Write(writtenRotation_);
    if (syncScale) stream.Write(transform().localScale());
    return;
  }
  core::Vector3 position = syncPosition ? stream.Read<core::Vector3>() : Position();
  core::Quaternion rotation = syncRotation ? stream.Read<core::Quaternion>() : Rotation();
  core::Vector3 scale = syncScale ? stream.Read<core::Vector3>() : transform().localScale();
  // A pose that would poison physics (NaN, infinity, a zero rotation) is not taken.
  if (!Finite(position) || !Finite(rotation) || !Finite(scale)) {
    engine().log().Warning("\"{}\": a non-finite pose from actor {} was ignored", gameObject().name(),
                           info.senderActor);
    return;
  }
  rotation = rotation.normalized();
  if (position != targetPosition_ || !Same(rotation, targetRotation_) || scale != targetScale_) atRest_ = false;
  float rate = static_cast<float>(engine().Service<NetworkClient>().serializationRate());
  float distance = core::Vector3::Distance(Position(), position);
  if (!hasTarget_ || distance > teleportDistance) {
    SetPosition(position);
    SetRotation(rotation);
    transform().SetLocalScale(scale);
    moveSpeed_ = turnSpeed_ = scaleSpeed_ = 0;
    atRest_ = false;
  } else {
    moveSpeed_ = distance * rate;
    turnSpeed_ = core::Quaternion::Angle(Rotation(), rotation) * rate;
    scaleSpeed_ = core::Vector3::Distance(transform().localScale(), scale) * rate;
  }
  hasTarget_ = true;
  targetPosition_ = position;
  targetRotation_ = rotation;
  targetScale_ = scale;
}

void TransformSync::Update() {
  if (!hasTarget_ || Controls()) return;
  // A copy that reached its target and was not moved since is left alone:
  // setting even the same pose marks the transform moved, and a body on it is
  // then put back into the physics world with fresh bounds at the next step
  // (every prop of a room at rest, on every client, every frame).
  if (atRest_ && transform().changeStamp() == restStamp_) return;
  float dt = engine().time().deltaTime;
  bool arrived = true;
  if (syncPosition) {
    core::Vector3 next = core::Vector3::MoveTowards(Position(), targetPosition_, moveSpeed_ * dt);
    // Steps of a float's rounding from the target would never close (a pose
    // received again while that near has a speed that cannot move it): there
    // is as good as there.
    if (core::Vector3::Distance(next, targetPosition_) <= kArrivedDistance) next = targetPosition_;
    arrived = arrived && next == targetPosition_;
    SetPosition(next);
  }
  if (syncRotation) {
    // RotateTowards gives the target itself from this angle on.
    float angle = core::Quaternion::Angle(Rotation(), targetRotation_);
    arrived = arrived && (angle == 0.f || turnSpeed_ * dt >= angle);
    SetRotation(core::Quaternion::RotateTowards(Rotation(), targetRotation_, turnSpeed_ * dt));
  }
  if (syncScale) {
    core::Vector3 next = core::Vector3::MoveTowards(transform().localScale(), targetScale_, scaleSpeed_ * dt);
    arrived = arrived && next == targetScale_;
    transform().SetLocalScale(next);
  }
  atRest_ = arrived;
  restStamp_ = transform().changeStamp();
}

}  // namespace platform::net
