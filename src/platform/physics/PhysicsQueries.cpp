// Ray casts, sphere casts and overlap tests against the world.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/engine/GameObject.h"
#include "platform/physics/BulletInternal.h"

namespace platform::physics::detail {

namespace {

// Longest query we pass to Bullet (m); farther than any map.
constexpr float kMaxQueryDistance = 10000.f;

// Normalises direction in place and caps maxDistance, so that a hit fraction times maxDistance
// gives metres along the query. The negated comparison also turns away a NaN length. An infinite
// maxDistance is accepted and becomes 10000, and zero passes too, while NaN or a negative value is
// refused.
bool PrepareDirection(Vector3& direction, float& maxDistance) {
  float length = direction.magnitude();
  if (!(length > 1e-12f) || !direction.IsFinite() || std::isnan(maxDistance) || maxDistance < 0) return false;
  direction = direction / length;
  maxDistance = std::min(maxDistance, kMaxQueryDistance);
  return true;
}

// A hit without shape info is looked up with index -1. The result may be null; both callers hand
// it straight to AcceptsCollider, which refuses null.
Collider* HitCollider(const PhysObject& o, const btCollisionWorld::LocalShapeInfo* info) {
  // Bullet reports the child of a compound shape as the "triangle index".
  return o.ColliderAt(info ? info->m_triangleIndex : -1);
}

// Only the basis is applied to a local normal, as a direction has no position. A near-zero normal
// is returned as it is, because normalising it would divide by almost nothing.
Vector3 WorldNormal(const btCollisionObject* o, const btVector3& normal, bool inWorld) {
  btVector3 n = inWorld ? normal : o->getWorldTransform().getBasis() * normal;
  return FromBt(n.fuzzyZero() ? n : n.normalized());
}

// First of two filter stages: Bullet asks this before it tests shapes, so whole objects drop out
// cheaply. The colliders inside an accepted body are judged later, in addSingleResult.
bool AcceptsProxy(const QueryFilter& filter, const btBroadphaseProxy* proxy) {
  const PhysObject* o = Owner(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  return o && filter.AcceptsObject(*o);
}

// What a ray or sweep found on one collider.
struct Found {
  const PhysObject* object = nullptr;
  // Share of the query's length: 0 at the start, 1 at the end.
  float fraction = 1;
  Vector3 normal;
  // Filled by sweeps. Rays leave it at its default and work the point out from the fraction.
  Vector3 point;
};

// Keeps the nearest hit, or the nearest hit of every collider.
struct Collector {
  explicit Collector(bool all) : collectAll(all) {}
  // Takes a hit; returns the fraction beyond which Bullet may stop looking.
  float Add(Collider* c, const Found& f, float closestSoFar) {
    // One collider can be reported several times, for instance by different triangles of a mesh.
    // Hits at 0.6, 0.3 and 0.8 leave 0.3 in the map. The limit goes back unchanged, as a smaller
    // one would make Bullet drop colliders farther away.
    if (collectAll) {
      auto [it, fresh] = best.try_emplace(c, f);
      if (!fresh && f.fraction < it->second.fraction) it->second = f;
      return closestSoFar;  // keep going to the end
    }
    // An equal fraction is let through, so of two hits at the same distance the one reported later
    // wins.
    if (f.fraction > closestSoFar) return closestSoFar;
    closest = f;
    closestCollider = c;
    return f.fraction;
  }
  bool collectAll;
  Found closest;
  // Null means that nothing was hit. It stays null in collect-all mode, where best holds the
  // result.
  Collider* closestCollider = nullptr;
  std::unordered_map<Collider*, Found> best;
};

// Keeps a reference to the filter, so the filter has to outlive the ray test. The same holds for
// the sweep and overlap callbacks.
struct RayCallback : btCollisionWorld::RayResultCallback, Collector {
  RayCallback(const QueryFilter& f, bool all) : Collector(all), filter(f) { m_flags = kPreciseRays; }
  bool needsCollision(btBroadphaseProxy* proxy) const override { return AcceptsProxy(filter, proxy); }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    const PhysObject* o = Owner(r.m_collisionObject);
    Collider* c = HitCollider(*o, r.m_localShapeInfo);
    // Handing back the unchanged limit lets the ray pass through a refused collider and still find
    // what lies behind it.
    if (!filter.AcceptsCollider(*o, c)) return m_closestHitFraction;
    Found f{o, r.m_hitFraction, WorldNormal(r.m_collisionObject, r.m_hitNormalLocal, normalInWorldSpace), {}};
    m_closestHitFraction = Add(c, f, m_closestHitFraction);
    return m_closestHitFraction;
  }
  const QueryFilter& filter;
};

struct SweepCallback : btCollisionWorld::ConvexResultCallback, Collector {
  SweepCallback(const QueryFilter& f, bool all) : Collector(all), filter(f) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override { return AcceptsProxy(filter, proxy); }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    const PhysObject* o = Owner(r.m_hitCollisionObject);
    Collider* c = HitCollider(*o, r.m_localShapeInfo);
    if (!filter.AcceptsCollider(*o, c)) return m_closestHitFraction;
    // The normal may come in local space and goes through WorldNormal. The hit point, in spite of
    // its name, is used as a world position without a transform.
    Found f{o, r.m_hitFraction, WorldNormal(r.m_hitCollisionObject, r.m_hitNormalLocal, normalInWorldSpace),
            FromBt(r.m_hitPointLocal)};
    m_closestHitFraction = Add(c, f, m_closestHitFraction);
    return m_closestHitFraction;
  }
  const QueryFilter& filter;
};

// Gathers colliders from contact points between the probe and the world. The zeros returned by
// addSingleResult carry no meaning, as contactTest ignores them.
struct OverlapCallback : btCollisionWorld::ContactResultCallback {
  OverlapCallback(const QueryFilter& f, const btCollisionObject* self) : filter(f), query(self) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override { return AcceptsProxy(filter, proxy); }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                           const btCollisionObjectWrapper* w1, int, int index1) override {
    // Bullet can report contacts for shapes that are still a little apart; a positive distance is
    // such a gap. Exact touching, at 0, counts as overlap.
    if (cp.getDistance() > 0) return 0;
    // The probe may come as either side of the pair, so the other side, and the child index that
    // goes with it, must be picked by comparing objects.
    bool otherIsFirst = w0->getCollisionObject() != query;
    const btCollisionObject* other = otherIsFirst ? w0->getCollisionObject() : w1->getCollisionObject();
    const PhysObject* o = Owner(other);
    if (!o) return 0;
    Collider* c = o->ColliderAt(otherIsFirst ? index0 : index1);
    if (!filter.AcceptsCollider(*o, c)) return 0;
    // Several contact points can name the same collider; the search keeps the list free of
    // duplicates, in the order of first contact.
    if (std::find(found.begin(), found.end(), c) == found.end()) found.push_back(c);
    return 0;
  }
  const QueryFilter& filter;
  const btCollisionObject* query;
  std::vector<Collider*> found;
};

}  // namespace

bool QueryFilter::AcceptsObject(const PhysObject& o) const {
  // The null check matters because static colliders have a null body too. A body's triggers carry
  // its pointer as well, so ignoring a body leaves them out along with its solid colliders.
  if (ignoreBody && o.body == ignoreBody) return false;
  if (o.kind == PhysObject::Kind::Trigger && !hitTriggers) return false;
  // Static and trigger objects stand for a single collider, so its layer settles the matter here.
  // A body's colliders may sit on child objects with different layers.
  if (o.kind != PhysObject::Kind::Body) return layers.Contains(o.collider->gameObject().layer());
  return true;  // children are checked one by one
}

bool QueryFilter::AcceptsCollider(const PhysObject& o, const Collider* c) const {
  if (!c) return false;
  if (c->isTrigger() && !hitTriggers) return false;
  return layers.Contains(c->gameObject().layer());
}

// Ignore gives false, Collide gives true, and UseGlobal reads the world's setting at the time of
// the call. ignoreBody keeps its default.
QueryFilter WorldImpl::MakeFilter(engine::LayerMask mask, QueryTriggerInteraction triggers) const {
  QueryFilter f;
  f.layers = mask;
  f.hitTriggers = triggers == QueryTriggerInteraction::Collide ||
                  (triggers == QueryTriggerInteraction::UseGlobal && owner.queriesHitTriggers);
  return f;
}

RaycastHit MakeHit(const PhysObject& o, Collider* c, Vector3 point, Vector3 normal, float distance) {
  RaycastHit hit;
  hit.point = point;
  hit.normal = normal;
  hit.distance = distance;
  hit.collider = c;
  // A trigger has an object of its own even when it belongs to a body, so for objects that are not
  // bodies the body comes from the collider's attachment. It is null for a static collider.
  Rigidbody* body = o.kind == PhysObject::Kind::Body ? o.body : (c ? c->impl().attachedRef.get() : nullptr);
  hit.rigidbody = body;
  hit.transform = body ? &body->transform() : (c ? &c->transform() : nullptr);
  return hit;
}

// Writes hit only on success, so on a miss or refused input the caller's value is untouched. A
// null hit asks just whether something is there.
bool WorldImpl::RayClosest(Vector3 origin, Vector3 direction, float maxDistance, const QueryFilter& filter,
                           RaycastHit* hit) {
  if (!origin.IsFinite() || !PrepareDirection(direction, maxDistance)) return false;
  btVector3 from = ToBt(origin), to = ToBt(origin + direction * maxDistance);
  RayCallback cb(filter, false);
  world.rayTest(from, to, cb);
  if (!cb.closestCollider) return false;
  if (hit) {
    // The fraction refers to the capped length: 0.25 on a 100 m ray is 25 m.
    float distance = cb.closest.fraction * maxDistance;
    *hit = MakeHit(*cb.closest.object, cb.closestCollider, origin + direction * distance, cb.closest.normal,
                   distance);
  }
  return true;
}

// Returns one hit per collider, its nearest, ordered by distance. Refused input gives an empty
// list.
std::vector<RaycastHit> WorldImpl::RayAll(Vector3 origin, Vector3 direction, float maxDistance,
                                          const QueryFilter& filter) {
  std::vector<RaycastHit> hits;
  if (!origin.IsFinite() || !PrepareDirection(direction, maxDistance)) return hits;
  RayCallback cb(filter, true);
  world.rayTest(ToBt(origin), ToBt(origin + direction * maxDistance), cb);
  hits.reserve(cb.best.size());
  for (auto& [collider, f] : cb.best) {
    float distance = f.fraction * maxDistance;
    hits.push_back(MakeHit(*f.object, collider, origin + direction * distance, f.normal, distance));
  }
  // The map yields its entries in no useful order, so the sort is what puts the nearest first.
  // Hits at equal distances have no fixed order.
  std::sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
  return hits;
}

bool WorldImpl::SweepSphere(Vector3 origin, float radius, Vector3 direction, float maxDistance,
                            const QueryFilter& filter, RaycastHit* hit, std::vector<RaycastHit>* all) {
  if (!(radius > 0) || !std::isfinite(radius)) return false;
  btSphereShape sphere(radius);
  return SweepConvex(sphere, origin, Quaternion::identity(), direction, maxDistance, filter, hit, all);
}

bool WorldImpl::SweepCapsule(Vector3 center, Quaternion rotation, float radius, float height, Vector3 direction,
                             float maxDistance, const QueryFilter& filter, RaycastHit* hit) {
  if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(height) || !rotation.IsFinite()) return false;
  // Bullet wants the length between the cap centres, not the full height. Radius 0.5 and height 2
  // give 1; a height of 0.8 would give -0.2 and is raised to 0, which leaves a sphere.
  btCapsuleShape capsule(radius, std::max(0.f, height - 2 * radius));
  return SweepConvex(capsule, center, rotation, direction, maxDistance, filter, hit, nullptr);
}

// Shared by the sphere and capsule sweeps. A non-null all selects the list of nearest hits per
// collider, and hit is then not written; otherwise the closest hit goes to hit, if given.
// Distances are limited to maxDistance because the swept length may have been raised above it.
bool WorldImpl::SweepConvex(const btConvexShape& shape, Vector3 origin, Quaternion rotation, Vector3 direction,
                            float maxDistance, const QueryFilter& filter, RaycastHit* hit,
                            std::vector<RaycastHit>* all) {
  if (!origin.IsFinite() || !PrepareDirection(direction, maxDistance)) return false;
  // Bullet needs a sweep of some length; a zero-length cast tests the start.
  float length = std::max(maxDistance, 1e-4f);
  btTransform from = ToBt(origin, rotation);
  btTransform to = ToBt(origin + direction * length, rotation);
  SweepCallback cb(filter, all != nullptr);
  world.convexSweepTest(&shape, from, to, cb, 0);
  if (all) {
    for (auto& [collider, f] : cb.best)
      all->push_back(MakeHit(*f.object, collider, f.point, f.normal, std::min(f.fraction * length, maxDistance)));
    // Sorts the whole vector and then tests just whether it is empty, so the caller must pass in
    // an empty one.
    std::sort(all->begin(), all->end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return !all->empty();
  }
  if (!cb.closestCollider) return false;
  if (hit)
    *hit = MakeHit(*cb.closest.object, cb.closestCollider, cb.closest.point, cb.closest.normal,
                   std::min(cb.closest.fraction * length, maxDistance));
  return true;
}

std::vector<Collider*> WorldImpl::Overlap(Vector3 center, float radius, const QueryFilter& filter) {
  if (!center.IsFinite() || !(radius >= 0) || !std::isfinite(radius)) return {};
  // A radius of 0 is allowed and tests a sphere of 0.1 mm, as good as a point.
  btSphereShape sphere(std::max(radius, 1e-4f));
  // The probe lives on the stack and is never added to the world; contactTest takes it as an
  // outside object.
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
  OverlapCallback cb(filter, &probe);
  world.contactTest(&probe, cb);
  // A member of a local object is not moved on return by itself; without std::move the vector
  // would be copied.
  return std::move(cb.found);
}

}  // namespace platform::physics::detail

namespace platform::physics {

using detail::QueryFilter;

bool PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance,
                           LayerMask layerMask, QueryTriggerInteraction triggers) {
  impl_->PrepareQuery();
  // The temporary filter lives until the whole call has returned, which the callback's reference
  // to it relies on.
  return impl_->RayClosest(origin, direction, maxDistance, impl_->MakeFilter(layerMask, triggers), &hit);
}

bool PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, float maxDistance, LayerMask layerMask,
                           QueryTriggerInteraction triggers) {
  impl_->PrepareQuery();
  return impl_->RayClosest(origin, direction, maxDistance, impl_->MakeFilter(layerMask, triggers), nullptr);
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vector3 origin, Vector3 direction, float maxDistance,
                                                 LayerMask layerMask, QueryTriggerInteraction triggers) {
  impl_->PrepareQuery();
  return impl_->RayAll(origin, direction, maxDistance, impl_->MakeFilter(layerMask, triggers));
}

bool PhysicsWorld::SphereCast(Vector3 origin, float radius, Vector3 direction, RaycastHit& hit,
                              float maxDistance, LayerMask layerMask, QueryTriggerInteraction triggers) {
  impl_->PrepareQuery();
  return impl_->SweepSphere(origin, radius, direction, maxDistance, impl_->MakeFilter(layerMask, triggers), &hit,
                            nullptr);
}

std::vector<RaycastHit> PhysicsWorld::SphereCastAll(Vector3 origin, float radius, Vector3 direction,
                                                    float maxDistance, LayerMask layerMask,
                                                    QueryTriggerInteraction triggers) {
  impl_->PrepareQuery();
  std::vector<RaycastHit> hits;
  // Passing the vector selects the collect-all mode. The returned bool is dropped, since an empty
  // vector says the same.
  impl_->SweepSphere(origin, radius, direction, maxDistance, impl_->MakeFilter(layerMask, triggers), nullptr,
                     &hits);
  return hits;
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(Vector3 center, float radius, LayerMask layerMask,
                                                   QueryTriggerInteraction triggers) {
  impl_->PrepareQuery();
  return impl_->Overlap(center, radius, impl_->MakeFilter(layerMask, triggers));
}

}  // namespace platform::physics
