// Transform: the pose of a scene object in its parent's space and its place in
// the hierarchy. World values are derived from the parent chain and cached.
//
// Every change of a world pose (also through a parent) bumps `changeStamp()`,
// which lets facilities such as physics notice that code moved an object.
#pragma once

#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"

namespace platform::engine {

class GameObject;

enum class Space { World, Self };

class Transform : public Object {
 public:
  using Vector3 = core::Vector3;
  using Quaternion = core::Quaternion;
  using Matrix4x4 = core::Matrix4x4;

  explicit Transform(GameObject& owner) : gameObject_(&owner) {}

  GameObject& gameObject() const { return *gameObject_; }

  // World pose.
  Vector3 position() const;
  void SetPosition(Vector3 p);
  Quaternion rotation() const;
  void SetRotation(Quaternion q);
  void SetPositionAndRotation(Vector3 p, Quaternion q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
  Vector3 lossyScale() const;

  // Local pose.
  Vector3 localPosition() const { return localPosition_; }
  void SetLocalPosition(Vector3 p);
  Quaternion localRotation() const { return localRotation_; }
  void SetLocalRotation(Quaternion q);
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e)); }
  Vector3 localScale() const { return localScale_; }
  void SetLocalScale(Vector3 s);

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }
  void SetForward(Vector3 f) { SetRotation(Quaternion::LookRotation(f)); }

  void Translate(Vector3 delta, Space relativeTo = Space::Self);
  void Rotate(Vector3 eulers, Space relativeTo = Space::Self);
  void Rotate(Vector3 axis, float angle, Space relativeTo = Space::Self);
  void LookAt(Vector3 worldPosition, Vector3 worldUp = Vector3::up());

  // Space conversions: points use the whole pose, directions only rotation,
  // vectors rotation and scale.
  Vector3 TransformPoint(Vector3 p) const;
  Vector3 InverseTransformPoint(Vector3 p) const;
  Vector3 TransformDirection(Vector3 d) const;
  Vector3 InverseTransformDirection(Vector3 d) const;
  Vector3 TransformVector(Vector3 v) const;
  Vector3 InverseTransformVector(Vector3 v) const;
  const Matrix4x4& localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const;

  // Hierarchy.
  Transform* parent() const { return parent_; }
  // With worldPositionStays the world pose is kept; otherwise the local pose is.
  void SetParent(Transform* newParent, bool worldPositionStays = true);
  Transform& root();
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;
  const std::vector<Transform*>& children() const { return children_; }
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  bool IsChildOf(const Transform& ancestor) const;  // true for itself too
  // A descendant by a "/"-separated path of names, e.g. "Body/Head"; null when absent.
  Transform* Find(std::string_view path) const;

  uint64_t changeStamp() const { return changeStamp_; }

 private:
  friend class GameObject;
  friend class Engine;
  friend class ObjectBuilder;
  void MarkDirty();
  void UpdateWorld() const;
  void DetachFromParent();

  GameObject* gameObject_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();

  mutable bool worldDirty_ = true;
  mutable Vector3 worldPosition_;
  mutable Quaternion worldRotation_;
  mutable Matrix4x4 localToWorld_;
  uint64_t changeStamp_ = 1;
};

}  // namespace platform::engine
