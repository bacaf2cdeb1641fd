// Plain types of the physics facility: force modes, body constraints and
// interpolation, query options, ray hits, contact points and collisions.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"

namespace platform::engine {
class GameObject;
class Transform;
template <class T>
class TypeBuilder;  // components register their template fields with one
}  // namespace platform::engine

namespace platform::physics {

class Collider;
class Rigidbody;

// How AddForce and AddTorque read their vector.
enum class ForceMode {
  Force,           // N (or N·m), spread over the physics step, uses the mass
  Acceleration,    // m/s² (or rad/s²), spread over the step, ignores the mass
  Impulse,         // N·s, at once, uses the mass
  VelocityChange,  // m/s (or rad/s), at once, ignores the mass
};

// How the drawn pose of a body follows its physics pose between steps.
enum class RigidbodyInterpolation { None, Interpolate, Extrapolate };

enum class CollisionDetectionMode { Discrete, Continuous };

// Bit flags, with the values templates and saved files use.
namespace RigidbodyConstraints {
inline constexpr int None = 0;
inline constexpr int FreezePositionX = 2;
inline constexpr int FreezePositionY = 4;
inline constexpr int FreezePositionZ = 8;
inline constexpr int FreezeRotationX = 16;
inline constexpr int FreezeRotationY = 32;
inline constexpr int FreezeRotationZ = 64;
inline constexpr int FreezePosition = 14;
inline constexpr int FreezeRotation = 112;
inline constexpr int FreezeAll = 126;
}  // namespace RigidbodyConstraints

// Whether a query reports trigger colliders. UseGlobal follows
// PhysicsWorld::queriesHitTriggers.
enum class QueryTriggerInteraction { UseGlobal, Ignore, Collide };

struct Ray {
  core::Vector3 origin;
  core::Vector3 direction;  // normalised by the queries
  core::Vector3 GetPoint(float distance) const { return origin + direction.normalized() * distance; }
};

// One hit of a ray or sphere cast. The handles read null once their target is
// destroyed, so a hit may be kept across frames.
struct RaycastHit {
  core::Vector3 point;    // world
  core::Vector3 normal;   // world, unit, facing the query
  float distance = 0;     // m along the query from its origin
  engine::Ref<Collider> collider;
  // The body the collider belongs to; null for static colliders.
  engine::Ref<Rigidbody> rigidbody;
  // The body's transform when the collider belongs to a body (also for a
  // collider on a child object), else the collider's own transform.
  engine::Ref<engine::Transform> transform;
};

struct ContactPoint {
  core::Vector3 point;   // world
  core::Vector3 normal;  // world, unit, pointing from the other collider toward this one
  float separation = 0;  // m; negative while penetrating
  Collider* thisCollider = nullptr;
  Collider* otherCollider = nullptr;
};

// What a collision hook receives. Valid during the hook only.
struct Collision {
  Collider* collider = nullptr;            // the other collider
  Rigidbody* rigidbody = nullptr;          // the other body, null when static
  engine::Transform* transform = nullptr;  // the other body's transform, else its collider's
  engine::GameObject* gameObject = nullptr;
  std::vector<ContactPoint> contacts;      // empty on exit
  core::Vector3 relativeVelocity;          // m/s, the other's velocity minus this one's at the contact
  core::Vector3 impulse;                   // N·s, total applied to this side during the step

  int contactCount() const { return static_cast<int>(contacts.size()); }
  const ContactPoint& GetContact(int index) const { return contacts.at(index); }
};

// An axis-aligned box in world space.
struct Bounds {
  core::Vector3 min;
  core::Vector3 max;
  core::Vector3 center() const { return (min + max) * 0.5f; }
  core::Vector3 size() const { return max - min; }
  core::Vector3 extents() const { return size() * 0.5f; }
  bool Contains(core::Vector3 p) const {
    return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y && p.z <= max.z;
  }
};

}  // namespace platform::physics
