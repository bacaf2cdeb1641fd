// The physics world: building Bullet objects from components, keeping them in
// step with transforms, and the physics step.
//
// Contents: materials | PhysObject | OverlapFilter | WorldImpl (setup,
//           registration, shapes, bodies, sync) | PhysicsWorld
#include "platform/physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/physics/BulletInternal.h"
#include "platform/physics/CarController.h"
#include "platform/physics/CharacterMotor.h"
#include "platform/physics/VehicleInternal.h"

namespace platform::physics {
namespace detail {

namespace {

// --- materials ------------------------------------------------------------------------
// Friction is averaged (a frictionless side keeps the pair frictionless, so a
// character's capsule slides along walls); bounciness is averaged.
btScalar CombinedFriction(const btCollisionObject* a, const btCollisionObject* b) {
  // Frictions 0.6 and 0.2 give 0.4, while 0.6 and 0 give 0 and not 0.3.
  btScalar fa = a->getFriction(), fb = b->getFriction();
  if (fa <= 0 || fb <= 0) return 0;
  return (fa + fb) * btScalar(0.5);
}
btScalar CombinedRestitution(const btCollisionObject* a, const btCollisionObject* b) {
  return (a->getRestitution() + b->getRestitution()) * btScalar(0.5);
}

// Bullet lets a body fall asleep once it has stayed below both speeds for a while.
constexpr float kSleepLinear = 0.2f;   // m/s
constexpr float kSleepAngular = 0.25f; // rad/s

float DragToDamping(float drag, float dt) {
  // Bullet scales velocity by (1 - damping)^dt; we want 1 / (1 + drag·dt) per step.
  if (drag <= 0 || dt <= 0) return 0;
  // Solving (1 - d)^dt = 1 / (1 + drag·dt) for d gives this formula. With drag 1 and dt 0.02, d =
  // 1 - 1.02^-50, about 0.63; Bullet then scales by 0.37^0.02, about 0.98, which is 1 / 1.02. The
  // clamp keeps rounding from leaving Bullet's range of 0 to 1.
  return std::clamp(1.f - std::pow(1.f + drag * dt, -1.f / dt), 0.f, 1.f);
}

Vector3 AbsScale(Vector3 s) { return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)}; }

// The tolerance grows with the scale: 0.00002 at scale 1, about 0.001 at 100. Rounding in a
// recomputed world scale therefore does not cause a shape to be built again.
bool SameScale(Vector3 a, Vector3 b) {
  return std::fabs(a.x - b.x) <= 1e-5f * (1 + std::fabs(a.x)) && std::fabs(a.y - b.y) <= 1e-5f * (1 + std::fabs(a.y)) &&
         std::fabs(a.z - b.z) <= 1e-5f * (1 + std::fabs(a.z));
}

// Counts the ancestors, 0 for a root. Flush sorts bodies by this so that parents come before their
// children.
int Depth(const engine::Transform& t) {
  int d = 0;
  for (const engine::Transform* p = t.parent(); p; p = p->parent()) ++d;
  return d;
}

// World pose of a collider's shape: the object's pose moved to the shape's centre.
btTransform ColliderPose(const Collider& c) {
  // TransformPoint applies the object's scale to the centre offset. The pose itself carries no
  // scale; BuildShape puts that into the shape.
  const engine::Transform& t = c.transform();
  ShapeDesc d = c.Describe();
  return ToBt(t.TransformPoint(d.center), t.rotation());
}

// Volume of a built shape, for sharing a body's mass among its colliders.
float ShapeVolume(const ShapeDesc& d, Vector3 scale, const btCollisionShape& shape) {
  // Expects the absolute scale the shape was built with. Only the ratio between a body's colliders
  // matters to RebuildBody, so a rough figure is enough for meshes.
  constexpr float kPi = core::Mathf::PI;
  switch (d.kind) {
    case ShapeDesc::Kind::Box:
      return d.size.x * scale.x * d.size.y * scale.y * d.size.z * scale.z;
    case ShapeDesc::Kind::Sphere: {
      float r = d.radius * std::max({scale.x, scale.y, scale.z});
      return 4.f / 3.f * kPi * r * r * r;
    }
    case ShapeDesc::Kind::Capsule: {
      // Radius and height are read from the built capsule, where the choice of axis and the scale
      // are already worked in. The X and Z capsules derive from btCapsuleShape, so the cast holds
      // for them too.
      const auto* capsule = static_cast<const btCapsuleShape*>(&shape);
      float r = capsule->getRadius(), h = 2 * capsule->getHalfHeight();
      return kPi * r * r * h + 4.f / 3.f * kPi * r * r * r;
    }
    default: {
      btVector3 lo, hi;
      shape.getAabb(btTransform::getIdentity(), lo, hi);
      btVector3 e = hi - lo;
      // Takes a mesh as half of its bounding box: extents of 2, 1 and 1 m count as 1 m³. The floor
      // keeps a flat mesh from having no volume.
      return std::max(1e-6f, e.x() * e.y() * e.z() * 0.5f);
    }
  }
}

}  // namespace

// --- listeners --------------------------------------------------------------------------------

bool Listens(const engine::GameObject& go, ListenerCache& cache) {
  // The answer is true when the object has at least one component outside the physics types tested
  // below. It is cached under the component count and the last component's address, and the list
  // is scanned again when either differs.
  const auto& list = go.components();
  const void* last = list.empty() ? nullptr : list.back().get();
  if (list.size() == cache.count && last == cache.last) return cache.listens;
  cache.count = list.size();
  cache.last = last;
  cache.listens = false;
  for (const auto& c : list) {
    const engine::Component* p = c.get();
    bool ours = dynamic_cast<const Collider*>(p) || dynamic_cast<const Rigidbody*>(p) ||
                dynamic_cast<const WheelCollider*>(p) || dynamic_cast<const CharacterMotor*>(p) ||
                dynamic_cast<const CarController*>(p);
    if (!ours) {
      cache.listens = true;
      break;
    }
  }
  return cache.listens;
}

// --- OverlapFilter ----------------------------------------------------------------------------
// Decides which pairs the broadphase hands on: the layer matrix, a body never
// meets its own triggers, solid pairs need a dynamic side, trigger pairs a body.
class OverlapFilter : public btOverlapFilterCallback {
 public:
  explicit OverlapFilter(const WorldImpl& world) : world_(world) {}
  // Bullet calls this when the broadphase is about to create a pair, not again while the pair
  // exists. A change to a layer, mask or body therefore needs RefreshPairs to take effect.
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    const PhysObject* a = Owner(static_cast<const btCollisionObject*>(p0->m_clientObject));
    const PhysObject* b = Owner(static_cast<const btCollisionObject*>(p1->m_clientObject));
    if (!a || !b) return false;  // query objects never pair
    return world_.ShouldCollide(*a, *b);
  }

 private:
  const WorldImpl& world_;
};

bool WorldImpl::ShouldCollide(const PhysObject& a, const PhysObject& b) const {
  // Static colliders have a null body, so without the first test two of them would count as parts
  // of the same body.
  if (a.body && a.body == b.body) return false;
  // Looks at one direction only, which is enough because IgnoreLayerCollision writes both.
  if (!((collideMasks[a.layer] >> b.layer) & 1u)) return false;
  if (a.kind == PhysObject::Kind::Trigger || b.kind == PhysObject::Kind::Trigger)
    return a.HasBody() || b.HasBody();
  // Two solid kinematic bodies, or a kinematic and a static one, are not paired, as neither side
  // could be pushed.
  return a.Dynamic() || b.Dynamic();
}

// --- WorldImpl: setup ---------------------------------------------------------------------------

WorldImpl::WorldImpl(PhysicsWorld& owner_, engine::Engine& engine_)
    : owner(owner_),
      engine(engine_),
      dispatcher(&configuration),
      world(&dispatcher, &broadphase, &solver, &configuration),
      filter(std::make_unique<OverlapFilter>(*this)) {
  // Stateless combine rules, the same for every engine in the process.
  gCalculateCombinedFrictionCallback = &CombinedFriction;
  gCalculateCombinedRestitutionCallback = &CombinedRestitution;
  // A set bit y in mask x means that layers x and y collide; at the start every layer meets every
  // other.
  for (auto& m : collideMasks) m = 0xFFFFFFFFu;
  world.getPairCache()->setOverlapFilterCallback(filter.get());
  // Bullet then refreshes the bounds of active objects only. Whoever moves a static or sleeping
  // object has to call updateSingleAabb, as SyncTransforms and SyncBody do.
  world.setForceUpdateAllAabbs(false);
  world.setGravity(ToBt(owner.gravity()));
}

WorldImpl::~WorldImpl() {
  // Components normally leave before the world goes; take out anything left so
  // Bullet never sees freed objects.
  for (BodyImpl* b : std::vector<BodyImpl*>(bodies)) RemoveBodyFromWorld(*b);
  for (Collider* c : std::vector<Collider*>(standalone)) RemoveStandalone(*c);
  // The filter is owned by this object, so the pair cache gives up its pointer before the members
  // are destroyed.
  world.getPairCache()->setOverlapFilterCallback(nullptr);
}

void WorldImpl::RemoveListener(StepListener* l) {
  listeners.erase(std::remove(listeners.begin(), listeners.end(), l), listeners.end());
}

// Drops the cached pairs and makes the broadphase proxy anew, so that the filter is asked again.
// An object without a handle is not in the world and has no pairs to drop.
void WorldImpl::RefreshPairs(btCollisionObject* object) {
  if (object->getBroadphaseHandle()) {
    world.getPairCache()->cleanProxyFromPairs(object->getBroadphaseHandle(), &dispatcher);
    world.refreshBroadphaseProxy(object);
  }
}

void WorldImpl::RefreshAllPairs() {
  // Every pair is filtered again as the broadphase finds it at the next step.
  for (BodyImpl* b : bodies) RefreshPairs(b->body.get());
  for (Collider* c : standalone) RefreshPairs(c->impl().object.get());
}

// --- WorldImpl: registration -------------------------------------------------------------------------

void WorldImpl::RegisterCollider(Collider& c) {
  // Registration only queues the collider; Flush attaches it. The pending flag mirrors membership
  // of the queue, which keeps a collider from being queued twice.
  ColliderImpl& ci = c.impl();
  if (ci.registered) return;
  ci.registered = true;
  if (!ci.pending) {
    ci.pending = true;
    pendingColliders.push_back(&c);
  }
}

void WorldImpl::UnregisterCollider(Collider& c) {
  ColliderImpl& ci = c.impl();
  if (!ci.registered) return;
  // Detaching takes the collider out of its body or the world at once, and ends its pairs while
  // its place is still known.
  DetachCollider(c, true);
  ci.registered = false;
  if (ci.pending) {
    // The collider may be about to be destroyed, so no pointer to it may stay in the queue.
    std::erase(pendingColliders, &c);
    ci.pending = false;
  }
}

// Takes the collider out now and queues it to be attached again. The detaching is what makes this
// work: Flush skips a collider that still has a place or a body.
void WorldImpl::ColliderChanged(Collider& c) {
  ColliderImpl& ci = c.impl();
  if (!ci.registered) return;
  DetachCollider(c, true);
  if (!ci.pending) {
    ci.pending = true;
    pendingColliders.push_back(&c);
  }
}

void WorldImpl::RegisterBody(Rigidbody& rb) {
  BodyImpl& b = rb.impl();
  if (b.registered) return;
  b.registered = true;
  // Colliders below it that went static or to a body further up now belong here.
  for (Collider* c : rb.gameObject().GetComponentsInChildren<Collider>())
    if (c->impl().registered && c->impl().attached != &rb) ColliderChanged(*c);
  BodyChanged(rb);
}

void WorldImpl::UnregisterBody(Rigidbody& rb) {
  BodyImpl& b = rb.impl();
  if (!b.registered) return;
  // Comes first, while the body's object and colliders are still in place to be matched.
  EndPairsOf(nullptr, &b.obj);
  // Its colliders look for another body, or become static.
  for (Collider* c : std::vector<Collider*>(b.colliders)) ColliderChanged(*c);
  // The vehicle lets go before the body leaves the world, as it hangs on that body.
  if (b.vehicle) {
    b.vehicle->Detach();
    b.vehicle.reset();
  }
  if (b.inWorld) RemoveBodyFromWorld(b);
  b.registered = false;
  // Detaching the colliders above called BodyChanged while the body was still registered, so it
  // may just have been queued. Clearing the queue last removes that entry as well.
  if (b.pending) {
    std::erase(pendingBodies, &rb);
    b.pending = false;
  }
}

// Several changes before the next Flush collapse into one rebuild, as a pending body is not queued
// again.
void WorldImpl::BodyChanged(Rigidbody& rb) {
  BodyImpl& b = rb.impl();
  if (!b.registered || b.pending) return;
  b.pending = true;
  pendingBodies.push_back(&rb);
}

void WorldImpl::DetachCollider(Collider& c, bool notify) {
  ColliderImpl& ci = c.impl();
  // A solid collider shares its body's object with others, so its pairs are found by the collider
  // itself. A static collider or trigger has its own object, which is passed along.
  if (notify && ci.place)
    EndPairsOf(&c, ci.place->kind == PhysObject::Kind::Body ? nullptr : ci.place);
  if (ci.attached) {
    BodyImpl& b = ci.attached->impl();
    std::erase(b.colliders, &c);
    if (std::find(b.solids.begin(), b.solids.end(), &c) != b.solids.end()) {
      std::erase(b.solids, &c);
      // The compound still points at this shape: take it out now.
      if (b.compound && b.body) {
        // Bullet fills the gap of a removed child with the last one, so counting down avoids
        // skipping a child. The rebuild queued below numbers the children again.
        for (int i = b.compound->getNumChildShapes() - 1; i >= 0; --i)
          if (b.compound->getChildShape(i) == ci.shape.get()) b.compound->removeChildShapeByIndex(i);
      } else if (b.body && b.body->getCollisionShape() == ci.shape.get()) {
        // The body leaves the world before its only shape is swapped for the empty one, so that no
        // contact data built for the old shape remains. RebuildBody puts it back.
        if (b.inWorld) RemoveBodyFromWorld(b);
        b.body->setCollisionShape(&b.empty);
      }
    }
    BodyChanged(*ci.attached);
  }
  // For a body's solid collider, place points at the shared body object, which must stay.
  if (ci.place && ci.place->kind != PhysObject::Kind::Body) RemoveStandalone(c);
  ci.place = nullptr;
  ci.childIndex = -1;
  ci.attached = nullptr;
  ci.attachedRef.Reset();
}

void WorldImpl::RemoveStandalone(Collider& c) {
  ColliderImpl& ci = c.impl();
  if (!ci.object) return;
  world.removeCollisionObject(ci.object.get());
  ci.object.reset();
  // Removes in constant time by moving the last entry into the gap: taking A out of [A, B, C]
  // leaves [C, B], and C's index becomes 0. An index of SIZE_MAX means not listed.
  if (ci.standaloneIndex < standalone.size()) {
    Collider* last = standalone.back();
    standalone[ci.standaloneIndex] = last;
    last->impl().standaloneIndex = ci.standaloneIndex;
    standalone.pop_back();
  }
  // Set after the swap on purpose: when the collider is itself the last entry, the swap writes its
  // old index back.
  ci.standaloneIndex = SIZE_MAX;
}

// A sleeping body does not notice that the static thing under it has moved or appeared. This wakes
// the dynamic bodies whose bounds come within 5 cm of the object's bounds.
void WorldImpl::WakeAround(const btCollisionObject& object) {
  struct Wake : btBroadphaseAabbCallback {
    bool process(const btBroadphaseProxy* proxy) override {
      auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
      if (o && !o->isStaticOrKinematicObject() && !o->isActive()) o->activate(true);
      return true;
    }
  } wake;
  btVector3 lo, hi;
  object.getCollisionShape()->getAabb(object.getWorldTransform(), lo, hi);
  btVector3 margin(0.05f, 0.05f, 0.05f);
  broadphase.aabbTest(lo - margin, hi + margin, wake);
}

namespace {
// The nearest registered body wins, starting at the collider's own object and going up the
// parents. Bodies not yet or no longer registered are passed over, and null makes the collider
// static.
Rigidbody* FindBody(const Collider& c) {
  for (engine::Transform* t = &c.transform(); t; t = t->parent())
    for (Rigidbody* rb : t->gameObject().GetComponents<Rigidbody>())
      if (rb->impl().registered) return rb;
  return nullptr;
}
}  // namespace

void WorldImpl::AttachCollider(Collider& c) {
  ColliderImpl& ci = c.impl();
  Rigidbody* rb = FindBody(c);
  ci.attached = rb;
  ci.attachedRef.Reset(rb);
  if (rb) {
    rb->impl().colliders.push_back(&c);
    BodyChanged(*rb);
    // A solid collider gets no object of its own: RebuildBody makes its shape part of the body and
    // sets its place. A trigger goes on and gets a separate object even when it has a body.
    if (!c.isTrigger()) return;  // placed when its body is rebuilt
  }
  if (!BuildShape(c, false)) return;
  ci.own.kind = c.isTrigger() ? PhysObject::Kind::Trigger : PhysObject::Kind::Static;
  ci.own.body = rb;
  ci.own.collider = &c;
  ci.own.layer = c.gameObject().layer();
  ci.object = std::make_unique<btCollisionObject>();
  ci.own.object = ci.object.get();
  btCollisionObject& o = *ci.object;
  o.setUserPointer(&ci.own);
  o.setCollisionShape(ci.shape.get());
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  // Overlaps are still found for a trigger, but the solver does not push anything apart.
  if (c.isTrigger()) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  o.setCollisionFlags(flags);
  o.setFriction(c.friction());
  o.setRestitution(c.bounciness());
  o.setWorldTransform(ColliderPose(c));
  // The group and mask let everything through, which leaves the decision to OverlapFilter.
  world.addCollisionObject(&o, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  WakeAround(o);
  ci.place = &ci.own;
  // Marks the current pose as seen, so that SyncTransforms does not take the new object for a
  // moved one.
  ci.seenStamp = c.transform().changeStamp();
  ci.standaloneIndex = standalone.size();
  standalone.push_back(&c);
}

// --- WorldImpl: shapes -----------------------------------------------------------------------------

bool WorldImpl::BuildShape(Collider& c, bool forDynamicBody) {
  // Returns whether the collider has a usable shape. On failure the shape stays null, which makes
  // the next call try again instead of reusing the old result.
  ColliderImpl& ci = c.impl();
  Vector3 scale = AbsScale(c.transform().lossyScale());
  ShapeDesc d = c.Describe();
  bool meshAsHull = d.kind == ShapeDesc::Kind::TriangleMesh && forDynamicBody;
  // A triangle mesh has two forms, hull and triangles. A cached one is reused only if it was built
  // in the form wanted now, so a body switching between kinematic and dynamic gets the other.
  if (ci.shape && !ci.shapeDirty && SameScale(scale, ci.builtScale) &&
      (d.kind != ShapeDesc::Kind::TriangleMesh || ci.builtConvexForDynamic == meshAsHull))
    return true;

  // The shape goes before the mesh, because a triangle mesh shape points into the mesh data.
  ci.shape.reset();
  ci.innerShape.reset();
  ci.mesh.reset();
  ci.builtScale = scale;
  ci.builtConvexForDynamic = meshAsHull;
  ci.shapeDirty = false;

  switch (d.kind) {
    case ShapeDesc::Kind::Box: {
      btVector3 half(d.size.x * scale.x * 0.5f, d.size.y * scale.y * 0.5f, d.size.z * scale.z * 0.5f);
      auto box = std::make_unique<btBoxShape>(half);
      // Bullet keeps its margin inside the box; small boxes need a smaller one.
      float smallest = std::min({half.x(), half.y(), half.z()});
      // At a half size of 0.2 the formula gives 0.04, Bullet's default margin, so there is no jump
      // at the limit. A half size of 0.05 gives 0.01, and very thin boxes stop at 0.001.
      if (smallest < 0.2f) box->setMargin(std::max(0.001f, smallest * 0.2f));
      ci.shape = std::move(box);
      break;
    }
    case ShapeDesc::Kind::Sphere:
      // A sphere cannot be stretched, so the largest scale decides and the collider covers the
      // widest side.
      ci.shape = std::make_unique<btSphereShape>(d.radius * std::max({scale.x, scale.y, scale.z}));
      break;
    case ShapeDesc::Kind::Capsule: {
      float axisScale = d.axis == 0 ? scale.x : (d.axis == 1 ? scale.y : scale.z);
      float sideScale = d.axis == 0 ? std::max(scale.y, scale.z)
                                    : (d.axis == 1 ? std::max(scale.x, scale.z) : std::max(scale.x, scale.y));
      float r = d.radius * sideScale;
      // The caps use up twice the radius. Height 2 and radius 0.5 leave a cylinder of 1 m; a
      // capsule shorter than its caps becomes a sphere.
      float cylinder = std::max(0.f, d.height * axisScale - 2 * r);
      if (d.axis == 0) ci.shape = std::make_unique<btCapsuleShapeX>(r, cylinder);
      else if (d.axis == 2) ci.shape = std::make_unique<btCapsuleShapeZ>(r, cylinder);
      else ci.shape = std::make_unique<btCapsuleShape>(r, cylinder);
      break;
    }
    case ShapeDesc::Kind::ConvexMesh:
    case ShapeDesc::Kind::TriangleMesh: {
      const auto& vertices = *d.vertices;
      const auto& triangles = *d.triangles;
      if (vertices.size() < 3) {
        engine.log().Warning("MeshCollider \"{}\": no mesh; the collider does not collide", c.name());
        return false;
      }
      // Bullet's triangle mesh shape is meant for objects that are not dynamic, so a dynamic body
      // gets the hull of the same points.
      if (d.kind == ShapeDesc::Kind::ConvexMesh || meshAsHull) {
        if (meshAsHull)
          engine.log().Warning("MeshCollider \"{}\": a triangle mesh on a moving body collides as its convex hull",
                               c.name());
        auto hull = std::make_unique<btConvexHullShape>();
        // The false puts off the bounds update, which recalcLocalAabb then does once for all
        // points.
        for (const Vector3& v : vertices) hull->addPoint(btVector3(v.x * scale.x, v.y * scale.y, v.z * scale.z), false);
        hull->recalcLocalAabb();
        hull->setMargin(0.01f);
        ci.shape = std::move(hull);
        break;
      }
      if (triangles.size() < 3 || triangles.size() % 3 != 0) {
        engine.log().Warning("MeshCollider \"{}\": {} triangle indices are not whole triangles", c.name(),
                             triangles.size());
        return false;
      }
      auto mesh = std::make_unique<btTriangleMesh>();
      for (size_t i = 0; i < triangles.size(); i += 3) {
        int a = triangles[i], b = triangles[i + 1], e = triangles[i + 2];
        int n = static_cast<int>(vertices.size());
        // The indices are checked before a vertex is read. One bad triangle gives up the whole
        // mesh, and the half-filled local one is freed on return.
        if (a < 0 || b < 0 || e < 0 || a >= n || b >= n || e >= n) {
          engine.log().Warning("MeshCollider \"{}\": triangle {} indexes past the {} vertices", c.name(), i / 3, n);
          return false;
        }
        auto at = [&](int k) {
          return btVector3(vertices[k].x * scale.x, vertices[k].y * scale.y, vertices[k].z * scale.z);
        };
        mesh->addTriangle(at(a), at(b), at(e));
      }
      // The shape keeps a bare pointer to the mesh, so ci.mesh must live as long as the shape.
      // Moving the unique_ptr leaves the mesh at the same address.
      ci.shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
      ci.mesh = std::move(mesh);
      break;
    }
    case ShapeDesc::Kind::None:
      return false;
  }
  return true;
}

// --- WorldImpl: bodies ------------------------------------------------------------------------------

void WorldImpl::AddBodyToWorld(BodyImpl& b) {
  // The new body goes to the end of the list whatever its depth, so the order is marked dirty for
  // Flush to sort. The vehicle is told last, when the body is already in the world.
  if (b.inWorld) return;
  world.addRigidBody(b.body.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  b.inWorld = true;
  b.bodyIndex = bodies.size();
  bodies.push_back(&b);
  bodyOrderDirty = true;
  if (b.vehicle) b.vehicle->BodyAdded();
}

void WorldImpl::RemoveBodyFromWorld(BodyImpl& b) {
  if (!b.inWorld) return;
  // The vehicle is told while the body is still in the world.
  if (b.vehicle) b.vehicle->BodyRemoved();
  world.removeRigidBody(b.body.get());
  b.inWorld = false;
  if (b.bodyIndex < bodies.size()) {
    // Same swap with the last entry as in RemoveStandalone. It breaks the order by depth, hence
    // the dirty mark below.
    BodyImpl* last = bodies.back();
    bodies[b.bodyIndex] = last;
    last->bodyIndex = b.bodyIndex;
    bodies.pop_back();
  }
  b.bodyIndex = SIZE_MAX;
  bodyOrderDirty = true;
}

void WorldImpl::ApplyBodySettings(BodyImpl& b) {
  // Before the first rebuild there is no body to set up; RebuildBody calls this again once there
  // is one.
  if (!b.body) return;
  Rigidbody& rb = *b.owner;
  btRigidBody& body = *b.body;
  bool kinematic = rb.isKinematic();
  // Bullet sorts a body by its kind when it is added, so a switch between kinematic and dynamic
  // has to take it out first and add it again at the end. During a rebuild the body is already
  // out, and RebuildBody adds it.
  bool readd = b.inWorld && kinematic != b.builtKinematic;
  if (readd) RemoveBodyFromWorld(b);
  if (kinematic != b.builtKinematic) {
    // A body changing between kinematic and dynamic starts at rest.
    body.setLinearVelocity(btVector3(0, 0, 0));
    body.setAngularVelocity(btVector3(0, 0, 0));
    body.setInterpolationWorldTransform(body.getWorldTransform());
    b.builtKinematic = kinematic;
  }
  // Both flags are cleared first, because setMassProps with mass 0 marks a body as static. That
  // includes the mass 0 a new body is constructed with.
  int flags = body.getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  if (kinematic) {
    body.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    body.setMassProps(0, btVector3(0, 0, 0));
    body.forceActivationState(DISABLE_DEACTIVATION);
  } else {
    body.setCollisionFlags(flags);
    body.setMassProps(rb.mass(), b.inertia);
    // forceActivationState is needed because the ordinary setter does not leave
    // DISABLE_DEACTIVATION. Without this a body that was once kinematic would never sleep.
    if (body.getActivationState() == DISABLE_DEACTIVATION) body.forceActivationState(ACTIVE_TAG);
    body.activate(true);
  }
  // setMassProps changes only the inertia in the body's own frame; the world tensor used by the
  // solver is derived from it here.
  body.updateInertiaTensor();

  if (rb.useGravity() && !kinematic) {
    body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body.setGravity(ToBt(owner.gravity()));
  } else {
    // Without the flag, Bullet would overwrite the zero gravity with the world's when the body is
    // added or the world's gravity is set.
    body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body.setGravity(btVector3(0, 0, 0));
  }

  int k = rb.constraints();
  using namespace RigidbodyConstraints;
  // A factor of 0 cancels movement along that axis. Constraints of 10 (X and Z) give (0, 1, 0), so
  // the body can move only up and down.
  body.setLinearFactor(btVector3((k & FreezePositionX) ? 0 : 1, (k & FreezePositionY) ? 0 : 1, (k & FreezePositionZ) ? 0 : 1));
  body.setAngularFactor(btVector3((k & FreezeRotationX) ? 0 : 1, (k & FreezeRotationY) ? 0 : 1, (k & FreezeRotationZ) ? 0 : 1));

  float dt = engine.time().fixedDeltaTime;
  body.setDamping(DragToDamping(rb.drag(), dt), DragToDamping(rb.angularDrag(), dt));
  body.setSleepingThresholds(kSleepLinear, kSleepAngular);

  // A Bullet body has one friction and one bounciness, so the first solid collider speaks for the
  // whole body, then the first trigger. 0.6 and 0 stand in when there is no collider.
  const Collider* material = !b.solids.empty() ? b.solids.front() : (!b.colliders.empty() ? b.colliders.front() : nullptr);
  body.setFriction(material ? material->friction() : 0.6f);
  body.setRestitution(material ? material->bounciness() : 0.f);

  if (rb.collisionDetectionMode() == CollisionDetectionMode::Continuous) {
    btVector3 lo, hi;
    body.getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 e = (hi - lo) * 0.5f;
    // For a box of 1 x 0.2 x 1 m the smallest half size is 0.1: the sweep starts once a step moves
    // the body more than 0.05 m, with a sphere of 0.04 m, small enough to fit inside. A threshold
    // of 0 turns this off.
    float smallest = std::max(0.01f, std::min({e.x(), e.y(), e.z()}));
    body.setCcdMotionThreshold(smallest * 0.5f);
    body.setCcdSweptSphereRadius(smallest * 0.4f);
  } else {
    body.setCcdMotionThreshold(0);
    body.setCcdSweptSphereRadius(0);
  }
  if (readd) AddBodyToWorld(b);
}

void WorldImpl::RebuildBody(Rigidbody& rb) {
  // Works in a fixed order: shapes and their poses, centre of mass, inertia, collision shape, then
  // the body itself. Later stages use the results of earlier ones; child poses, for one, are
  // relative to the new centre of mass.
  BodyImpl& b = rb.impl();
  if (!b.registered) return;
  engine::Transform& t = rb.transform();
  Vector3 position = t.position();
  Quaternion rotation = t.rotation();
  btTransform objectPose = ToBt(position, rotation);
  btTransform toObject = objectPose.inverse();

  // Shapes and their poses in the object's frame.
  b.solids.clear();
  struct Part {
    Collider* c;
    btTransform pose;  // in the object's frame
    float volume;
  };
  std::vector<Part> parts;
  for (Collider* c : b.colliders) {
    // A solid collider whose shape cannot be built is left out and the body goes on without it. A
    // kinematic body may keep a true triangle mesh, which is why the flag follows isKinematic.
    if (!c->isTrigger() && !BuildShape(*c, !rb.isKinematic())) continue;
    // Triggers with a shape take part in the mass sums below, but not in the solids and so not in
    // the collision shape.
    if (c->isTrigger() && !c->impl().shape) continue;
    ShapeDesc d = c->Describe();
    parts.push_back({c, toObject * ColliderPose(*c), ShapeVolume(d, c->impl().builtScale, *c->impl().shape)});
    if (!c->isTrigger()) b.solids.push_back(c);
  }

  // Mass properties: mass shared by volume, inertia by the parallel-axis rule,
  // kept as a diagonal in the object's frame (the body never turns its axes).
  float totalVolume = 0;
  btVector3 weighted(0, 0, 0);
  for (const Part& p : parts) {
    totalVolume += p.volume;
    weighted += p.pose.getOrigin() * p.volume;
  }
  // Volume 1 at x = 0 and volume 3 at x = 4 put the centre at x = 3. A centre set by hand is used
  // unchanged.
  if (rb.automaticCenterOfMass_) b.com = totalVolume > 0 ? weighted / totalVolume : btVector3(0, 0, 0);
  else b.com = ToBt(rb.centerOfMass_);
  if (parts.empty() || totalVolume <= 0) {
    b.inertia = btVector3(1, 1, 1) * (0.1f * rb.mass());
  } else {
    btMatrix3x3 sum(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (const Part& p : parts) {
      // With 10 kg and volumes of 1 and 3, the parts weigh 2.5 kg and 7.5 kg.
      float m = rb.mass() * p.volume / totalVolume;
      btVector3 local;
      p.c->impl().shape->calculateLocalInertia(m, local);
      btMatrix3x3 r = p.pose.getBasis();
      btMatrix3x3 diag(local.x(), 0, 0, 0, local.y(), 0, 0, 0, local.z());
      // Turns the part's inertia from its own axes to the object's.
      btMatrix3x3 rotated = r * diag * r.transpose();
      btVector3 d = p.pose.getOrigin() - b.com;
      // The tensor of a unit mass at offset d. For d = (0, 2, 0) and m = 3 it adds 12 about x and
      // z and nothing about y.
      btMatrix3x3 shift(d.dot(d) - d.x() * d.x(), -d.x() * d.y(), -d.x() * d.z(),
                        -d.y() * d.x(), d.dot(d) - d.y() * d.y(), -d.y() * d.z(),
                        -d.z() * d.x(), -d.z() * d.y(), d.dot(d) - d.z() * d.z());
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sum[i][j] += rotated[i][j] + shift[i][j] * m;
    }
    b.inertia = btVector3(sum[0][0], sum[1][1], sum[2][2]);
    for (int i = 0; i < 3; ++i)
      if (!(b.inertia[i] > 1e-9f)) b.inertia[i] = 1e-4f * rb.mass();
  }

  // The body's shape: the single child as it is when it sits on the centre of
  // mass, else a compound.
  btTransform toCom(btQuaternion::getIdentity(), -b.com);
  btCollisionShape* shape = &b.empty;
  std::unique_ptr<btCompoundShape> compound;
  int childIndex = 0;
  for (const Part& p : parts) {
    if (p.c->isTrigger()) continue;
    btTransform local = toCom * p.pose;
    ColliderImpl& ci = p.c->impl();
    ci.localPose = local;
    ci.place = &b.obj;
    // Children are numbered in the order of b.solids, the same order in which they are added to
    // the compound below. Queries turn Bullet's child index back into a collider, so the two must
    // agree.
    ci.childIndex = childIndex++;
  }
  if (b.solids.size() == 1) {
    const ColliderImpl& ci = b.solids.front()->impl();
    // Centred means within 0.01 mm and practically unrotated. The inner fabs is there because w
    // near -1 describes the same rotation as w near 1.
    bool centred = ci.localPose.getOrigin().length2() < 1e-10f &&
                   std::fabs(std::fabs(ci.localPose.getRotation().w()) - 1) < 1e-6f;
    if (centred) shape = ci.shape.get();
  }
  if (b.solids.size() > 1 || (b.solids.size() == 1 && shape == &b.empty)) {
    compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b.solids.size()));
    for (Collider* c : b.solids) compound->addChildShape(c->impl().localPose, c->impl().shape.get());
    shape = compound.get();
  }

  b.object = &rb.gameObject();
  b.transform = &t;
  bool created = false;
  if (!b.body) {
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape, btVector3(0, 0, 0));
    b.body = std::make_unique<btRigidBody>(info);
    b.obj.kind = PhysObject::Kind::Body;
    b.obj.body = &rb;
    b.obj.object = b.body.get();
    b.body->setUserPointer(&b.obj);
    // Set before ApplyBodySettings so that a new body is not taken for one that has just changed
    // its kind.
    b.builtKinematic = rb.isKinematic();
    created = true;
  } else if (b.inWorld) {
    RemoveBodyFromWorld(b);
  }
  // The body must point at the new shape before the next line frees the old compound.
  b.body->setCollisionShape(shape);
  b.compound = std::move(compound);
  // The pair filter reads the layer, so it has to be right before the body is added again.
  b.obj.layer = rb.gameObject().layer();

  btTransform pose = b.BodyPose(position, rotation);
  b.body->setWorldTransform(pose);
  b.body->setInterpolationWorldTransform(pose);
  b.writtenStamp = t.changeStamp();
  b.depth = Depth(t);
  // Both ends of the drawn motion start at the new pose; otherwise the object would be drawn
  // sliding in from the old one.
  b.prevPosition = b.currPosition = position;
  b.prevRotation = b.currRotation = rotation;
  ApplyBodySettings(b);
  // Velocity given before the Bullet body existed is applied once, at its creation. Later rebuilds
  // leave the velocity the body has.
  if (created && !rb.isKinematic()) {
    b.body->setLinearVelocity(ToBt(b.heldVelocity));
    b.body->setAngularVelocity(ToBt(b.heldAngularVelocity));
  }
  AddBodyToWorld(b);
  // Wheels hang from the centre of mass, which may have moved.
  if (b.vehicle) b.vehicle->Rebuild();
}

void WorldImpl::Flush() {
  // Attaching and rebuilding can queue more work, so the queues are gone through again until
  // empty. Eight rounds are the limit; what is left waits for the next Flush.
  for (int guard = 0; guard < 8; ++guard) {
    if (pendingColliders.empty() && pendingBodies.empty() && pendingWheels.empty()) break;
    std::vector<Collider*> colliders;
    // The swap empties the queue first, so entries added during the loop go into a new list and do
    // not disturb the iteration.
    colliders.swap(pendingColliders);
    for (Collider* c : colliders) {
      c->impl().pending = false;
      if (c->impl().registered && !c->impl().place && !c->impl().attached) AttachCollider(*c);
    }
    std::vector<Rigidbody*> rebuild;
    rebuild.swap(pendingBodies);
    // Bodies come after colliders, because attaching fills a body's collider list and queues that
    // body for this same round.
    for (Rigidbody* rb : rebuild) {
      rb->impl().pending = false;
      RebuildBody(*rb);
    }
    FlushWheels();
  }
  if (bodyOrderDirty) {
    // WriteBack relies on this order: writing a parent's pose carries its children along, so a
    // child body must be written after it to end at its own pose.
    std::stable_sort(bodies.begin(), bodies.end(), [](BodyImpl* a, BodyImpl* b) { return a->depth < b->depth; });
    for (size_t i = 0; i < bodies.size(); ++i) bodies[i]->bodyIndex = i;
    bodyOrderDirty = false;
  }
}

// --- WorldImpl: keeping up with transforms ----------------------------------------------------------

void WorldImpl::SyncTransforms() {
  // A differing change stamp tells that a transform was written by something other than the
  // physics. Objects whose stamp is unchanged cost one comparison.
  for (BodyImpl* b : bodies) {
    if (b->obj.layer != b->object->layer()) {
      b->obj.layer = b->object->layer();
      RefreshPairs(b->body.get());
    }
    if (b->transform->changeStamp() != b->writtenStamp) SyncBody(*b->owner);
  }
  std::vector<Collider*> rescaled;
  for (Collider* c : standalone) {
    ColliderImpl& ci = c->impl();
    if (ci.own.layer != c->gameObject().layer()) {
      ci.own.layer = c->gameObject().layer();
      RefreshPairs(ci.object.get());
    }
    uint64_t stamp = c->transform().changeStamp();
    if (stamp == ci.seenStamp) continue;
    ci.seenStamp = stamp;
    if (!SameScale(AbsScale(c->transform().lossyScale()), ci.builtScale)) {
      // Put aside, because ColliderChanged removes entries from the list being walked. The Flush
      // at the end brings these colliders back into the world before returning.
      rescaled.push_back(c);
      continue;
    }
    // Called before and after the move: first for bodies resting on the old place, then for those
    // the object now touches.
    WakeAround(*ci.object);
    ci.object->setWorldTransform(ColliderPose(*c));
    world.updateSingleAabb(ci.object.get());
    WakeAround(*ci.object);
  }
  for (Collider* c : rescaled) ColliderChanged(*c);
  if (!rescaled.empty()) Flush();
}

void WorldImpl::SyncBody(Rigidbody& rb) {
  BodyImpl& b = rb.impl();
  if (!b.body || !b.inWorld) return;
  engine::Transform& t = rb.transform();
  uint64_t stamp = t.changeStamp();
  if (stamp == b.writtenStamp) return;
  // Moved by code: a teleport (the velocity stays).
  b.writtenStamp = stamp;
  Vector3 p = t.position();
  Quaternion q = t.rotation();
  btTransform pose = b.BodyPose(p, q);
  b.body->setWorldTransform(pose);
  // Without this Bullet would take the jump for motion and, for a kinematic body, derive a
  // velocity from it.
  b.body->setInterpolationWorldTransform(pose);
  world.updateSingleAabb(b.body.get());
  if (!rb.isKinematic()) b.body->activate(true);
  // Turned where it stands (a character's look, every frame): the drawn
  // position keeps running between the last two steps.
  if (p != b.currPosition) b.prevPosition = b.currPosition = p;
  // The rotation is set at both ends even when the position is left alone, so a turn made by code
  // shows at once.
  b.prevRotation = b.currRotation = q;
}

void WorldImpl::PrepareStep() {
  for (BodyImpl* b : bodies) {
    btRigidBody& body = *b->body;
    if (b->hasMovePosition || b->hasMoveRotation) {
      // If only one half of a move was requested, the other comes from the present transform.
      Vector3 p = b->hasMovePosition ? b->movePosition : b->transform->position();
      Quaternion q = b->hasMoveRotation ? b->moveRotation : b->transform->rotation();
      btTransform pose = b->BodyPose(p, q);
      body.setWorldTransform(pose);
      if (b->builtKinematic) {
        // Bullet derives the kinematic velocity from the previous pose.
        b->kinematicMoved = true;
      } else {
        // A dynamic body is put in place without gaining velocity, and woken so that it reacts to
        // its new surroundings.
        body.setInterpolationWorldTransform(pose);
        body.activate(true);
      }
      b->hasMovePosition = b->hasMoveRotation = false;
    }
    if (!body.isActive()) {
      // Sleeping bodies are at rest; the first step after waking reads zero.
      b->stepVelocity.setZero();
      b->stepAngularVelocity.setZero();
      continue;
    }
    // Kept from before the solver runs, as the step itself changes these velocities.
    b->stepVelocity = body.getLinearVelocity();
    b->stepAngularVelocity = body.getAngularVelocity();
  }
}

void WorldImpl::WriteBack() {
  for (BodyImpl* body : bodies) {
    BodyImpl& b = *body;
    bool dynamic = !b.builtKinematic;
    // A kinematic body is moved by code, so its transform is written only after a move made in
    // PrepareStep.
    if (!dynamic && !b.kinematicMoved) continue;
    if (dynamic && !b.body->isActive()) {
      // The body fell asleep at its last pose; closing the gap between the two poses ends the
      // drawn motion there.
      b.prevPosition = b.currPosition;
      b.prevRotation = b.currRotation;
      continue;
    }
    b.kinematicMoved = false;
    const btTransform& pose = b.body->getWorldTransform();
    // A squared length is NaN or infinite as soon as one component is, so two tests cover the
    // whole pose. The transform and currPosition are not yet touched here and still hold the last
    // good values.
    if (!std::isfinite(pose.getOrigin().length2()) || !std::isfinite(pose.getRotation().length2())) {
      // Never let a broken simulation reach the scene: back to the last good pose, at rest.
      engine.log().Warning("Rigidbody \"{}\": the simulation diverged; the body is put back at rest",
                           b.object->name());
      btTransform good = b.BodyPose(b.currPosition, b.currRotation);
      b.body->setWorldTransform(good);
      b.body->setInterpolationWorldTransform(good);
      b.body->setLinearVelocity(btVector3(0, 0, 0));
      b.body->setAngularVelocity(btVector3(0, 0, 0));
      continue;
    }
    Vector3 p;
    Quaternion q;
    // Bullet's pose is that of the centre of mass; the transform needs that of the object.
    b.ObjectPose(pose, p, q);
    b.prevPosition = b.currPosition;
    b.prevRotation = b.currRotation;
    b.currPosition = p;
    b.currRotation = q;
    b.transform->SetPositionAndRotation(p, q);
    // Read after the write, so that the next SyncTransforms does not mistake this change for a
    // teleport by code.
    b.writtenStamp = b.transform->changeStamp();
  }
}

}  // namespace detail

// --- PhysicsWorld ----------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(engine::Engine& engine)
    : engine::EngineService(engine), impl_(std::make_unique<detail::WorldImpl>(*this, engine)) {}

PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::SetGravity(Vector3 gravity) {
  if (!gravity.IsFinite()) {
    engine().log().Warning("PhysicsWorld: refused a gravity that is not finite");
    return;
  }
  gravity_ = gravity;
  impl_->world.setGravity(detail::ToBt(gravity));
  for (detail::BodyImpl* b : impl_->bodies) b->body->activate(true);
}

// Flush first, so that objects still queued exist before the poses are compared.
void PhysicsWorld::SyncTransforms() {
  impl_->Flush();
  impl_->SyncTransforms();
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (a < 0 || b < 0 || a >= engine::Layers::Count || b >= engine::Layers::Count) {
    engine().log().Warning("PhysicsWorld: no layer pair {} and {}", a, b);
    return;
  }
  auto set = [&](int x, int y) {
    // Ignoring layers 3 and 5 clears bit 5 in mask 3 and bit 3 in mask 5. ShouldCollide reads one
    // direction only and needs both to agree.
    if (ignore) impl_->collideMasks[x] &= ~(1u << y);
    else impl_->collideMasks[x] |= 1u << y;
  };
  set(a, b);
  set(b, a);
  // Pairs that already exist are not filtered again by themselves.
  impl_->RefreshAllPairs();
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
  // A layer out of range counts as not ignored.
  if (a < 0 || b < 0 || a >= engine::Layers::Count || b >= engine::Layers::Count) return false;
  return !((impl_->collideMasks[a] >> b) & 1u);
}

engine::LayerMask PhysicsWorld::CollisionMask(int layer) const {
  if (layer < 0 || layer >= engine::Layers::Count) return LayerMask();
  return LayerMask(impl_->collideMasks[layer]);
}

int PhysicsWorld::solverIterations() const { return impl_->world.getSolverInfo().m_numIterations; }

void PhysicsWorld::SetSolverIterations(int iterations) {
  impl_->world.getSolverInfo().m_numIterations = std::clamp(iterations, 1, 255);
}

uint64_t PhysicsWorld::stepCount() const { return impl_->step; }

void PhysicsWorld::FixedStep(float dt) {
  detail::WorldImpl& w = *impl_;
  // Refuses zero, negative and NaN steps before anything is changed.
  if (!(dt > 0)) return;
  w.Flush();
  w.SyncTransforms();
  // A copy, so that listeners may be added or removed from within the calls below without breaking
  // the loops.
  std::vector<detail::StepListener*> listeners = w.listeners;
  for (detail::StepListener* l : listeners) l->PreStep(dt);
  // Comes after PreStep, so the saved velocities include what the listeners have just changed.
  w.PrepareStep();
  // With 0 substeps Bullet makes exactly one step of dt and keeps no remainder of its own.
  w.world.stepSimulation(dt, 0, dt);
  ++w.step;
  for (detail::StepListener* l : listeners) l->PostStep(dt);
  // PostStep runs before the transforms are written and AfterWriteBack after it. Events go last,
  // when the scene already shows the result of the step.
  w.WriteBack();
  for (detail::StepListener* l : listeners) l->AfterWriteBack(dt);
  w.CollectAndDeliverEvents();
}

void PhysicsWorld::OnComponentDestroyed(engine::Component& component) {
  // The unregister calls for colliders and bodies return early if the component was not
  // registered, so a second call does no harm.
  if (auto* c = dynamic_cast<Collider*>(&component)) impl_->UnregisterCollider(*c);
  else if (auto* rb = dynamic_cast<Rigidbody*>(&component)) impl_->UnregisterBody(*rb);
  else if (auto* wheel = dynamic_cast<WheelCollider*>(&component)) impl_->UnregisterWheel(*wheel);
}

}  // namespace platform::physics
