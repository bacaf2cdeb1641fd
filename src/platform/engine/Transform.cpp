/*
 * Keeps each object's local pose as the source of truth and derives the world pose from it on
 * demand. Setters write local values and mark the whole subtree dirty; world getters call
 * UpdateWorld, which refreshes the ancestors first and then caches the result. World-space setters
 * convert through the parent and end in the same local fields. Parent and child links must change
 * together, and SetParent also tells the GameObject.
 */
#include "platform/engine/Transform.h"

#include <algorithm>

#include "platform/engine/GameObject.h"

namespace platform::engine {

using core::Matrix4x4;
using core::Quaternion;
using core::Vector3;

// Does not stop at a child that is already dirty, because each change must also advance the stamps
// of the whole subtree.
void Transform::MarkDirty() {
  worldDirty_ = true;
  ++changeStamp_;
  for (Transform* child : children_) child->MarkDirty();
}

void Transform::UpdateWorld() const {
  // A clean transform implies clean ancestors: a change above marks everything below it, and
  // refreshing starts at the top. That is why this early return is enough.
  if (!worldDirty_) return;
  if (parent_) {
    parent_->UpdateWorld();
    worldRotation_ = parent_->worldRotation_ * localRotation_;
    // The parent's matrix includes its scale. With a parent at (10,0,0) scaled by 2, local (1,0,0)
    // ends up at (12,0,0).
    worldPosition_ = parent_->localToWorld_.MultiplyPoint3x4(localPosition_);
    localToWorld_ = parent_->localToWorld_ * Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  } else {
    worldRotation_ = localRotation_;
    worldPosition_ = localPosition_;
    localToWorld_ = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  }
  worldDirty_ = false;
}

Vector3 Transform::position() const {
  UpdateWorld();
  return worldPosition_;
}

void Transform::SetPosition(Vector3 p) {
  SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}

Quaternion Transform::rotation() const {
  UpdateWorld();
  return worldRotation_;
}

void Transform::SetRotation(Quaternion q) {
  SetLocalRotation(parent_ ? Quaternion::Inverse(parent_->rotation()) * q : q);
}

// Sets both values before marking, so the subtree is walked once instead of twice.
void Transform::SetPositionAndRotation(Vector3 p, Quaternion q) {
  if (parent_) {
    localPosition_ = parent_->InverseTransformPoint(p);
    localRotation_ = (Quaternion::Inverse(parent_->rotation()) * q).normalized();
  } else {
    localPosition_ = p;
    localRotation_ = q.normalized();
  }
  MarkDirty();
}

// Multiplies scales per axis up the chain and ignores rotation, so under a rotated, unevenly
// scaled parent it is only an approximation.
Vector3 Transform::lossyScale() const {
  Vector3 s = localScale_;
  for (Transform* p = parent_; p; p = p->parent_) s = Vector3::Scale(s, p->localScale_);
  return s;
}

void Transform::SetLocalPosition(Vector3 p) {
  localPosition_ = p;
  MarkDirty();
}

void Transform::SetLocalRotation(Quaternion q) {
  localRotation_ = q.normalized();
  MarkDirty();
}

void Transform::SetLocalScale(Vector3 s) {
  localScale_ = s;
  MarkDirty();
}

// Self turns the delta by the rotation only; scale does not change the distance moved.
void Transform::Translate(Vector3 delta, Space relativeTo) {
  SetPosition(position() + (relativeTo == Space::Self ? TransformDirection(delta) : delta));
}

void Transform::Rotate(Vector3 eulers, Space relativeTo) {
  Quaternion q = Quaternion::Euler(eulers);
  // Multiplying on the right turns about the object's own axes, on the left about the world's.
  if (relativeTo == Space::Self) SetLocalRotation(localRotation_ * q);
  else SetRotation(q * rotation());
}

void Transform::Rotate(Vector3 axis, float angle, Space relativeTo) {
  if (relativeTo == Space::Self) axis = TransformDirection(axis);
  SetRotation(Quaternion::AngleAxis(angle, axis) * rotation());
}

void Transform::LookAt(Vector3 worldPosition, Vector3 worldUp) {
  Vector3 forward = worldPosition - position();
  // Closer than about 0.000001 units there is no usable direction, so the rotation stays.
  if (forward.sqrMagnitude() < 1e-12f) return;
  SetRotation(Quaternion::LookRotation(forward, worldUp));
}

// Points take position, rotation and scale, directions only rotation, vectors rotation and scale.
// At (10,0,0) with scale 2, (1,0,0) gives (12,0,0), (1,0,0) and (2,0,0).
Vector3 Transform::TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
Vector3 Transform::InverseTransformPoint(Vector3 p) const {
  return worldToLocalMatrix().MultiplyPoint3x4(p);
}
Vector3 Transform::TransformDirection(Vector3 d) const { return rotation() * d; }
Vector3 Transform::InverseTransformDirection(Vector3 d) const {
  return Quaternion::Inverse(rotation()) * d;
}
Vector3 Transform::TransformVector(Vector3 v) const { return localToWorldMatrix().MultiplyVector(v); }
Vector3 Transform::InverseTransformVector(Vector3 v) const {
  return worldToLocalMatrix().MultiplyVector(v);
}

const Matrix4x4& Transform::localToWorldMatrix() const {
  UpdateWorld();
  return localToWorld_;
}

// Inverted anew on every call, so keep the result when converting many points.
Matrix4x4 Transform::worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

// Only unlinks; marking dirty and notifying the GameObject are left to the caller.
void Transform::DetachFromParent() {
  if (!parent_) return;
  auto& siblings = parent_->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  parent_ = nullptr;
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  if (newParent == parent_) return;
  if (newParent && newParent->IsChildOf(*this)) return;  // would make a cycle
  // The world pose and the root state are read before the links change, since afterwards they
  // would describe the new place.
  Vector3 worldPos = position();
  Quaternion worldRot = rotation();
  Vector3 worldScale = lossyScale();
  bool wasRoot = parent_ == nullptr;
  DetachFromParent();
  parent_ = newParent;
  if (newParent) newParent->children_.push_back(this);
  if (worldPositionStays) {
    if (newParent) {
      localPosition_ = newParent->InverseTransformPoint(worldPos);
      localRotation_ = (Quaternion::Inverse(newParent->rotation()) * worldRot).normalized();
      Vector3 ps = newParent->lossyScale();
      // World scale 6 under a parent of scale 2 gives local 3. A zero parent axis gives 0 instead
      // of dividing by zero.
      localScale_ = {ps.x != 0 ? worldScale.x / ps.x : 0, ps.y != 0 ? worldScale.y / ps.y : 0,
                     ps.z != 0 ? worldScale.z / ps.z : 0};
    } else {
      localPosition_ = worldPos;
      localRotation_ = worldRot;
      localScale_ = worldScale;
    }
  }
  MarkDirty();
  gameObject_->OnParentChanged(wasRoot);
}

Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[index];
}

int Transform::GetSiblingIndex() const {
  if (!parent_) return gameObject_->RootIndex();
  auto& siblings = parent_->children_;
  return static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

void Transform::SetSiblingIndex(int index) {
  if (!parent_) {
    gameObject_->SetRootIndex(index);
    return;
  }
  auto& siblings = parent_->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  // The index counts positions after the removal: moving A to 1 in A, B, C gives B, A, C.
  // Out-of-range values go to the nearest end.
  index = std::clamp(index, 0, static_cast<int>(siblings.size()));
  siblings.insert(siblings.begin() + index, this);
}

// A huge index that the clamp above turns into the end of the list.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

// Counts a transform as its own child; SetParent relies on this to refuse itself as parent.
bool Transform::IsChildOf(const Transform& ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &ancestor) return true;
  return false;
}

// Walks down one level per segment and takes the first child with that name, without going back to
// a later one of the same name. Empty segments and "." are skipped, so an empty path returns this
// transform.
Transform* Transform::Find(std::string_view path) const {
  const Transform* current = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    const Transform* next = nullptr;
    for (Transform* child : current->children_)
      if (child->gameObject().name() == segment) {
        next = child;
        break;
      }
    if (!next) return nullptr;
    current = next;
  }
  return const_cast<Transform*>(current);
}

}  // namespace platform::engine
