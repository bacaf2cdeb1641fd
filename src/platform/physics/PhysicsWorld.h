// PhysicsWorld: the physics of one engine (engine.Service<PhysicsWorld>()).
//
// Each physics step (EngineSystem::FixedStep, after the components'
// FixedUpdate) it
//   1. builds what changed (colliders and bodies added, removed, resized),
//   2. moves static, kinematic and teleported bodies to their transforms,
//   3. simulates one step of dt,
//   4. writes dynamic bodies' poses back to their transforms,
//   5. sends the contact and trigger hooks: OnCollisionEnter/Stay/Exit and
//      OnTriggerEnter/Stay/Exit, once per step per pair, to every component of
//      the objects involved (the collider's object and its body's object).
// A pair also ends when one of its colliders or bodies is disabled, destroyed,
// or stops being a trigger. Each side that heard a pair's enter hears its
// exit, and only those: a hook that ends a pair while the other side has yet
// to hear the enter leaves that side out of it, and an exit caused while a
// side hears the enter comes right after that enter. The side that leaves
// hears it too while its object is active. A DestroyImmediate from these hooks
// takes effect once the step's hooks are all sent. Hooks reach disabled
// components too (so a hook can switch its component on). Sleeping
// bodies get no OnCollisionStay; a body asleep inside a trigger still gets
// OnTriggerStay every step.
//
// Queries see colliders created or moved by code at once (see
// autoSyncTransforms). Layer masks select the layers of the colliders hit.
//
// Contents: PhysicsWorld | Physics (the same queries reached through an Engine)
#pragma once

#include <memory>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Layers.h"
#include "platform/physics/PhysicsTypes.h"

namespace platform::physics {

class Collider;
class Rigidbody;

namespace detail {
struct WorldImpl;
}

inline constexpr float kInfinity = core::Mathf::Infinity;

class PhysicsWorld : public engine::EngineSystem, public engine::EngineService {
 public:
  using Vector3 = core::Vector3;
  using LayerMask = engine::LayerMask;

  explicit PhysicsWorld(engine::Engine& engine);
  ~PhysicsWorld() override;

  // --- settings ---------------------------------------------------------------
  Vector3 gravity() const { return gravity_; }  // m/s²
  void SetGravity(Vector3 gravity);
  // Whether queries with QueryTriggerInteraction::UseGlobal report triggers.
  bool queriesHitTriggers = true;
  // Queries first move colliders whose transforms code changed since the last
  // step. Off: they see the poses of the last step (or of SyncTransforms).
  bool autoSyncTransforms = true;
  void SyncTransforms();

  // The layer collision matrix: colliders on layers a and b pass through each
  // other (and raise no hooks) while ignored. All pairs collide by default.
  void IgnoreLayerCollision(int a, int b, bool ignore = true);
  bool GetIgnoreLayerCollision(int a, int b) const;
  // The layers that collide with `layer`.
  LayerMask CollisionMask(int layer) const;

  int solverIterations() const;
  void SetSolverIterations(int iterations);

  // --- queries ------------------------------------------------------------------
  // Nearest hit of the ray within maxDistance.
  bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance = kInfinity,
               LayerMask layerMask = engine::kDefaultRaycastLayers,
               QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  bool Raycast(Vector3 origin, Vector3 direction, float maxDistance = kInfinity,
               LayerMask layerMask = engine::kDefaultRaycastLayers,
               QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kInfinity,
               LayerMask layerMask = engine::kDefaultRaycastLayers,
               QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
    return Raycast(ray.origin, ray.direction, hit, maxDistance, layerMask, triggers);
  }
  // Every collider the ray crosses (one hit each, the nearest point), nearest first.
  std::vector<RaycastHit> RaycastAll(Vector3 origin, Vector3 direction, float maxDistance = kInfinity,
                                     LayerMask layerMask = engine::kDefaultRaycastLayers,
                                     QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = kInfinity,
                                     LayerMask layerMask = engine::kDefaultRaycastLayers,
                                     QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
    return RaycastAll(ray.origin, ray.direction, maxDistance, layerMask, triggers);
  }
  // A sphere of `radius` swept from origin along direction: the first collider
  // it touches. Colliders that already overlap the sphere at the origin may be
  // reported at distance 0.
  bool SphereCast(Vector3 origin, float radius, Vector3 direction, RaycastHit& hit,
                  float maxDistance = kInfinity, LayerMask layerMask = engine::kDefaultRaycastLayers,
                  QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  std::vector<RaycastHit> SphereCastAll(Vector3 origin, float radius, Vector3 direction,
                                        float maxDistance = kInfinity,
                                        LayerMask layerMask = engine::kDefaultRaycastLayers,
                                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  // Every collider touching or inside the sphere.
  std::vector<Collider*> OverlapSphere(Vector3 center, float radius,
                                       LayerMask layerMask = LayerMask::All(),
                                       QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

  // --- engine hooks ---------------------------------------------------------------
  void FixedStep(float dt) override;
  void OnComponentDestroyed(engine::Component& component) override;

  // Steps taken so far.
  uint64_t stepCount() const;
  detail::WorldImpl& impl() { return *impl_; }

 private:
  Vector3 gravity_{0, -9.81f, 0};
  std::unique_ptr<detail::WorldImpl> impl_;
};

// The queries of an engine's physics world, for code that holds an Engine.
struct Physics {
  using Vector3 = core::Vector3;
  using LayerMask = engine::LayerMask;

  static PhysicsWorld& World(engine::Engine& engine) { return engine.Service<PhysicsWorld>(); }
  static bool Raycast(engine::Engine& engine, Vector3 origin, Vector3 direction, RaycastHit& hit,
                      float maxDistance = kInfinity, LayerMask layerMask = engine::kDefaultRaycastLayers,
                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
    return World(engine).Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
  }
  static std::vector<RaycastHit> RaycastAll(engine::Engine& engine, Vector3 origin, Vector3 direction,
                                            float maxDistance = kInfinity,
                                            LayerMask layerMask = engine::kDefaultRaycastLayers,
                                            QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
    return World(engine).RaycastAll(origin, direction, maxDistance, layerMask, triggers);
  }
  static bool SphereCast(engine::Engine& engine, Vector3 origin, float radius, Vector3 direction,
                         RaycastHit& hit, float maxDistance = kInfinity,
                         LayerMask layerMask = engine::kDefaultRaycastLayers,
                         QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
    return World(engine).SphereCast(origin, radius, direction, hit, maxDistance, layerMask, triggers);
  }
  static std::vector<RaycastHit> SphereCastAll(engine::Engine& engine, Vector3 origin, float radius,
                                               Vector3 direction, float maxDistance = kInfinity,
                                               LayerMask layerMask = engine::kDefaultRaycastLayers,
                                               QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
    return World(engine).SphereCastAll(origin, radius, direction, maxDistance, layerMask, triggers);
  }
  static std::vector<Collider*> OverlapSphere(engine::Engine& engine, Vector3 center, float radius,
                                              LayerMask layerMask = LayerMask::All(),
                                              QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
    return World(engine).OverlapSphere(center, radius, layerMask, triggers);
  }
  static void IgnoreLayerCollision(engine::Engine& engine, int a, int b, bool ignore = true) {
    World(engine).IgnoreLayerCollision(a, b, ignore);
  }
};

}  // namespace platform::physics
