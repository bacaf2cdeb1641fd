// Private to the physics facility: the Bullet objects behind the components
// and the world. Never included by a public header.
//
// Contents: conversions | PhysObject | ColliderImpl | BodyImpl | StepListener |
//           QueryFilter | WorldImpl
#pragma once

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Layers.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace platform::physics {
class WheelCollider;
}

namespace platform::physics::detail {

using core::Quaternion;
using core::Vector3;

// --- conversions -------------------------------------------------------------------
// Bullet and our math share the same vector and quaternion algebra, so values
// pass through unchanged (our left-handed reading of the axes does not matter
// to the equations).
inline btVector3 ToBt(Vector3 v) { return {v.x, v.y, v.z}; }
inline Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(Quaternion q) { return {q.x, q.y, q.z, q.w}; }
inline Quaternion FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline btTransform ToBt(Vector3 p, Quaternion q) { return btTransform(ToBt(q.normalized()), ToBt(p)); }

// --- PhysObject ----------------------------------------------------------------------
// What a btCollisionObject's user pointer points to.
struct PhysObject {
  enum class Kind { Body, Static, Trigger };
  Kind kind = Kind::Static;
  btCollisionObject* object = nullptr;
  Rigidbody* body = nullptr;      // Body: its owner. Trigger: the body it belongs to, if any.
  Collider* collider = nullptr;   // Static and Trigger: the collider
  int layer = 0;                  // as filtered in the broadphase

  // The collider behind a contact or hit on child `index` of this object.
  inline Collider* ColliderAt(int index) const;
  // Whether this side moves under the solver (a non-kinematic body).
  bool Dynamic() const { return kind == Kind::Body && !body->isKinematic(); }
  // Whether this side has a body (kinematic or not).
  bool HasBody() const { return body != nullptr; }
};

// Ray flags for every ray we cast: Bullet's default ray test against convex
// shapes (the sub-simplex cast) misses large boxes by up to 10 cm; the GJK
// cast is exact.
inline constexpr unsigned kPreciseRays = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;

inline PhysObject* Owner(const btCollisionObject* o) {
  return o ? static_cast<PhysObject*>(o->getUserPointer()) : nullptr;
}

// Whether an object has components other than the physics facility's own,
// which never listen to hooks: objects without them get no reports built.
// Kept per object and refreshed when its component list changes.
struct ListenerCache {
  size_t count = SIZE_MAX;
  const void* last = nullptr;
  bool listens = true;
};
bool Listens(const engine::GameObject& go, ListenerCache& cache);

// --- ColliderImpl ----------------------------------------------------------------------
struct ColliderImpl {
  Collider* owner = nullptr;
  // The shape, scaled by the object's scale when it was built.
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btCollisionShape> innerShape;    // what a scaled wrapper points to
  std::unique_ptr<btTriangleMesh> mesh;            // triangle data behind a mesh shape
  Vector3 builtScale{1, 1, 1};
  bool shapeDirty = true;
  bool builtConvexForDynamic = false;

  bool registered = false;   // enabled and known to the world
  bool pending = false;      // in the world's pending list
  Rigidbody* attached = nullptr;
  engine::Ref<Rigidbody> attachedRef;  // reads null once that body is gone
  PhysObject* place = nullptr;         // where it is in the simulation; null while out
  int childIndex = -1;                 // in its body's compound shape
  btTransform localPose = btTransform::getIdentity();  // in its body's centre-of-mass frame

  // Static and trigger colliders own their collision object.
  std::unique_ptr<btCollisionObject> object;
  PhysObject own;
  uint64_t seenStamp = 0;
  size_t standaloneIndex = SIZE_MAX;
  ListenerCache listeners;  // of the collider's object
};

// --- BodyImpl ----------------------------------------------------------------------------
class VehicleImpl;

struct BodyImpl {
  Rigidbody* owner = nullptr;
  // The owner's object and transform, kept for the per-step loops.
  engine::GameObject* object = nullptr;
  engine::Transform* transform = nullptr;
  std::unique_ptr<btRigidBody> body;
  PhysObject obj;
  std::unique_ptr<btCompoundShape> compound;
  btEmptyShape empty;

  std::vector<Collider*> colliders;  // every attached collider, triggers included
  std::vector<Collider*> solids;     // compound children, by child index
  btVector3 com{0, 0, 0};            // centre of mass in the object's frame (m)
  btVector3 inertia{0, 0, 0};        // diagonal, kg·m²

  bool registered = false;  // enabled and known to the world
  bool pending = false;     // rebuild before the next step or query
  bool inWorld = false;
  size_t bodyIndex = SIZE_MAX;
  uint64_t writtenStamp = 0;  // the transform's stamp after our last write
  int depth = 0;              // in the scene hierarchy, for write-back order

  bool builtKinematic = false;  // the kinematic state Bullet has
  bool kinematicMoved = false;  // moved by MovePosition/MoveRotation this step
  bool hasMovePosition = false, hasMoveRotation = false;
  Vector3 movePosition;
  Quaternion moveRotation;

  // Poses after the last two steps, for interpolated drawing.
  Vector3 prevPosition, currPosition;
  Quaternion prevRotation, currRotation;

  // Velocities going into the last step, for contact reports.
  btVector3 stepVelocity{0, 0, 0}, stepAngularVelocity{0, 0, 0};
  // Velocity and angular velocity held while there is no Bullet body yet.
  Vector3 heldVelocity, heldAngularVelocity;

  std::unique_ptr<VehicleImpl> vehicle;
  ListenerCache listeners;  // of the body's object

  ~BodyImpl();

  // Object pose -> Bullet body pose (centre of mass) and back.
  btTransform BodyPose(Vector3 position, Quaternion rotation) const {
    btTransform t = ToBt(position, rotation);
    return t * btTransform(btQuaternion::getIdentity(), com);
  }
  // The rotation comes out unit length from Bullet's basis; the transform normalises it once more.
  void ObjectPose(const btTransform& bodyPose, Vector3& position, Quaternion& rotation) const {
    position = FromBt(bodyPose.getOrigin() - bodyPose.getBasis() * com);
    rotation = FromBt(bodyPose.getRotation());
  }
  bool Dynamic() const { return body && !owner->isKinematic(); }
};

inline Collider* PhysObject::ColliderAt(int index) const {
  if (kind != Kind::Body) return collider;
  const auto& solids = body->impl().solids;
  if (solids.empty()) return nullptr;
  if (index < 0 || index >= static_cast<int>(solids.size())) return solids.front();
  return solids[index];
}

// --- StepListener -------------------------------------------------------------------------
// Internal parts that act right before and after each simulation step.
struct StepListener {
  virtual ~StepListener() = default;
  virtual void PreStep(float dt) {}
  virtual void PostStep(float dt) {}
  // After dynamic bodies wrote their poses back to their transforms.
  virtual void AfterWriteBack(float dt) {}
};

// --- QueryFilter ---------------------------------------------------------------------------
struct QueryFilter {
  engine::LayerMask layers = engine::kDefaultRaycastLayers;
  bool hitTriggers = true;
  const Rigidbody* ignoreBody = nullptr;  // the body and its own triggers are skipped

  bool AcceptsObject(const PhysObject& o) const;
  bool AcceptsCollider(const PhysObject& o, const Collider* c) const;
};

// --- WorldImpl ---------------------------------------------------------------------------------
struct CollisionPair {
  PhysObject* a = nullptr;
  PhysObject* b = nullptr;
  Collider* colliderA = nullptr;
  Collider* colliderB = nullptr;
  uint64_t lastStep = 0;
  bool toldA = false, toldB = false;  // each side has heard the enter
};

struct TriggerPair {
  Collider* a = nullptr;
  Collider* b = nullptr;
  uint64_t lastStep = 0;
  bool toldA = false, toldB = false;  // each side has heard the enter
};

struct PairHash {
  size_t operator()(const std::pair<const void*, const void*>& p) const {
    auto x = reinterpret_cast<uintptr_t>(p.first), y = reinterpret_cast<uintptr_t>(p.second);
    return static_cast<size_t>(x * 0x9E3779B97F4A7C15ull ^ (y + 0x632BE59BD9B4E019ull + (x << 6)));
  }
};

class OverlapFilter;
struct EventBuffers;
struct EventBuffersDeleter {
  void operator()(EventBuffers* b) const;
};

struct WorldImpl {
  WorldImpl(PhysicsWorld& owner, engine::Engine& engine);
  ~WorldImpl();

  PhysicsWorld& owner;
  engine::Engine& engine;
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world;
  std::unique_ptr<OverlapFilter> filter;

  uint32_t collideMasks[engine::Layers::Count];

  std::vector<Collider*> pendingColliders;
  std::vector<Rigidbody*> pendingBodies;
  std::vector<BodyImpl*> bodies;         // in the simulation, parents before children
  bool bodyOrderDirty = false;
  std::vector<Collider*> standalone;     // static and trigger colliders in the simulation
  std::vector<StepListener*> listeners;
  std::vector<WheelCollider*> pendingWheels;

  using Key = std::pair<const void*, const void*>;
  std::unordered_map<Key, CollisionPair, PairHash> collisions;
  std::unordered_map<Key, TriggerPair, PairHash> triggers;
  uint64_t step = 0;
  std::unique_ptr<EventBuffers, EventBuffersDeleter> eventBuffers;  // reused every step

  // An exit for one side of an ended pair, held by handles: a hook told
  // before it may free a part of the pair.
  struct ExitNotice {
    bool trigger = false;
    engine::Ref<Collider> self, other;
    engine::Ref<Rigidbody> selfBody, otherBody;
  };
  // The enter being told to one side of a pair. A hook that ends that pair
  // meanwhile owes this side its exit: it is told once the enter is over, so
  // that no component of the side hears the exit before the enter.
  struct EnterInProgress {
    Key key{};
    bool trigger = false;
    bool sideA = false;
    std::optional<ExitNotice> owed;
  };
  std::optional<EnterInProgress> enterInProgress;

  // --- building (PhysicsWorld.cpp) ---
  void RegisterCollider(Collider& c);
  void UnregisterCollider(Collider& c);
  void ColliderChanged(Collider& c);
  void RegisterBody(Rigidbody& rb);
  void UnregisterBody(Rigidbody& rb);
  void BodyChanged(Rigidbody& rb);
  // Builds everything pending; cheap when nothing is.
  void Flush();
  void SyncTransforms();
  // Teleports one body to its transform when code moved it.
  void SyncBody(Rigidbody& rb);
  void FlushIfPending() {
    if (!pendingColliders.empty() || !pendingBodies.empty() || !pendingWheels.empty()) Flush();
  }
  void PrepareQuery() {
    FlushIfPending();
    if (owner.autoSyncTransforms) SyncTransforms();
  }
  bool ShouldCollide(const PhysObject& a, const PhysObject& b) const;
  void RefreshPairs(btCollisionObject* object);
  void RefreshAllPairs();

  void AddBodyToWorld(BodyImpl& b);
  void RemoveBodyFromWorld(BodyImpl& b);
  void DetachCollider(Collider& c, bool notify);
  void AttachCollider(Collider& c);
  void RebuildBody(Rigidbody& rb);
  void ApplyBodySettings(BodyImpl& b);
  // Moves asked for with MovePosition/MoveRotation, and the velocities going into the step.
  void PrepareStep();
  void WriteBack();
  void RegisterWheel(WheelCollider& w);
  void UnregisterWheel(WheelCollider& w);
  void FlushWheels();
  bool BuildShape(Collider& c, bool forDynamicBody);
  void RemoveStandalone(Collider& c);
  // Wakes the bodies whose boxes overlap the object's (a static collider that
  // appears or moves by code would otherwise leave sleeping bodies hanging).
  void WakeAround(const btCollisionObject& object);

  // --- events (PhysicsEvents.cpp) ---
  void CollectAndDeliverEvents();
  // Ends every pair that involves the collider or object, telling each side
  // that heard the enter.
  void EndPairsOf(const Collider* collider, const PhysObject* object);
  void TellExit(const ExitNotice& notice);

  // --- queries (PhysicsQueries.cpp) ---
  bool RayClosest(Vector3 origin, Vector3 direction, float maxDistance, const QueryFilter& filter,
                  RaycastHit* hit);
  std::vector<RaycastHit> RayAll(Vector3 origin, Vector3 direction, float maxDistance,
                                 const QueryFilter& filter);
  bool SweepSphere(Vector3 origin, float radius, Vector3 direction, float maxDistance,
                   const QueryFilter& filter, RaycastHit* hit, std::vector<RaycastHit>* all);
  // An upright-by-`rotation` capsule of full `height` centred at `center`.
  bool SweepCapsule(Vector3 center, Quaternion rotation, float radius, float height, Vector3 direction,
                    float maxDistance, const QueryFilter& filter, RaycastHit* hit);
  bool SweepConvex(const btConvexShape& shape, Vector3 origin, Quaternion rotation, Vector3 direction,
                   float maxDistance, const QueryFilter& filter, RaycastHit* hit, std::vector<RaycastHit>* all);
  std::vector<Collider*> Overlap(Vector3 center, float radius, const QueryFilter& filter);
  QueryFilter MakeFilter(engine::LayerMask mask, QueryTriggerInteraction triggers) const;

  void AddListener(StepListener* l) { listeners.push_back(l); }
  void RemoveListener(StepListener* l);
};

// The physics world of a component's engine.
inline WorldImpl& WorldOf(const engine::Component& c) {
  return c.engine().Service<PhysicsWorld>().impl();
}

// What a character's own probes see: the layers its object collides with,
// no triggers, and never its own body.
inline QueryFilter CharacterFilter(const engine::Component& c, const Rigidbody* self) {
  WorldImpl& w = WorldOf(c);
  QueryFilter f = w.MakeFilter(w.owner.CollisionMask(c.gameObject().layer()), QueryTriggerInteraction::Ignore);
  f.ignoreBody = self;
  return f;
}

// A component's step listener joins its world's listeners once, and leaves.
inline void Listen(const engine::Component& c, StepListener& l, bool& listening) {
  if (listening) return;
  WorldOf(c).AddListener(&l);
  listening = true;
}
inline void StopListening(const engine::Component& c, StepListener& l, bool& listening) {
  if (!listening) return;
  if (auto* w = c.engine().FindService<PhysicsWorld>()) w->impl().RemoveListener(&l);
  listening = false;
}

RaycastHit MakeHit(const PhysObject& o, Collider* c, Vector3 point, Vector3 normal, float distance);

}  // namespace platform::physics::detail
