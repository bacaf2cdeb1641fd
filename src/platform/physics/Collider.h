// Collider: the base of the box, sphere, capsule and mesh colliders.
//
// A collider on an object with a Rigidbody, or below one in the hierarchy,
// belongs to that body (the nearest one up the tree): all solid colliders of a
// body make one compound shape. A collider with no body above it is static.
// Trigger colliders do not collide; they report OnTriggerEnter/Stay/Exit to the
// components of both objects (at least one side needs a body).
//
// Shapes follow the object's scale at the time they are built; a scale change
// of a static or trigger collider's own object rebuilds it at the next step.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/physics/PhysicsTypes.h"

namespace platform::physics {

class Rigidbody;
class PhysicsWorld;

namespace detail {
struct ColliderImpl;

// What a collider asks the physics world to build, in the collider's local
// frame before scale.
struct ShapeDesc {
  enum class Kind { Box, Sphere, Capsule, ConvexMesh, TriangleMesh, None };
  Kind kind = Kind::None;
  core::Vector3 center;
  core::Vector3 size;        // box: full size
  float radius = 0;          // sphere, capsule
  float height = 0;          // capsule: end to end, radius included
  int axis = 1;              // capsule: 0 x, 1 y, 2 z
  const std::vector<core::Vector3>* vertices = nullptr;
  const std::vector<int>* triangles = nullptr;
};
}  // namespace detail

class Collider : public engine::Component {
 public:
  Collider();
  ~Collider() override;

  bool isTrigger() const { return isTrigger_; }
  // Switchable at any time; a trigger leaves its body's compound shape.
  void SetTrigger(bool trigger);
  float friction() const { return friction_; }
  void SetFriction(float friction);
  float bounciness() const { return bounciness_; }
  void SetBounciness(float bounciness);

  // The body this collider belongs to, or null for a static collider.
  Rigidbody* attachedRigidbody() const;
  // World-space box around the collider as the physics world has it.
  Bounds bounds() const;

  void OnEnable() override;
  void OnDisable() override;

  static void Reflect(engine::TypeBuilder<Collider>& t);

  // For the physics facility.
  virtual detail::ShapeDesc Describe() const = 0;
  detail::ColliderImpl& impl() const { return *impl_; }

 protected:
  // Call after a change of size or shape: rebuilt before the next step or query.
  void ShapeChanged();
  // False, with a warning naming the field, for values a shape cannot take.
  bool AcceptPositive(float value, const char* field) const;
  bool AcceptFinite(core::Vector3 value, const char* field) const;
  PhysicsWorld* world() const;

 private:
  bool isTrigger_ = false;
  float friction_ = 0.6f;
  float bounciness_ = 0;
  std::unique_ptr<detail::ColliderImpl> impl_;
};

}  // namespace platform::physics
