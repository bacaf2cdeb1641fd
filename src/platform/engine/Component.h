// Component: a piece of behaviour or data attached to a scene object. The
// engine calls its hooks at fixed moments:
//
//   Awake         once, when the component first exists on an active object
//   OnEnable      each time it becomes enabled on an active object
//   Start         once, before its first frame (or physics step), only while enabled
//   FixedUpdate   each physics step (0.02 s by default)
//   Update        each frame
//   LateUpdate    after every component's Update and the timed routines of the frame
//   OnDisable     each time it stops being enabled and active
//   OnDestroy     once, at the end of the frame of the Destroy call, after OnDisable
//   OnApplicationPause(paused)
//   contact and trigger hooks, delivered by the physics facility after each step
//
// Frame hooks are called only for types that override them: the engine learns
// that from the type when the component is added, so an empty base hook costs
// nothing per frame.
#pragma once

#include <functional>
#include <vector>

#include "engine/Object.h"
#include "engine/Routine.h"

namespace platform::physics {
class Collider;
struct Collision;
}  // namespace platform::physics

namespace platform::engine {

class Engine;
class GameObject;
class Transform;
struct ComponentType;

// Which hooks a component type overrides; computed from the type.
enum HookBits : uint32_t {
  kHookUpdate = 1u << 0,
  kHookFixedUpdate = 1u << 1,
  kHookLateUpdate = 1u << 2,
};

class Component : public Object {
 public:
  Component() = default;
  ~Component() override;

  GameObject& gameObject() const { return *gameObject_; }
  Transform& transform() const;
  Engine& engine() const;
  const std::string& name() const;

  // Every component has an enabled flag; a disabled component gets no frame hooks.
  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const;

  template <class T> T* GetComponent() const;
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T> T* GetComponentInParent(bool includeInactive = false) const;
  bool CompareTag(std::string_view tag) const;

  // Timed routines run on this component; they stop when it is destroyed or its
  // object is deactivated (like the rest of its frame behaviour).
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();

  // The registered type of this component (null for types never registered).
  const ComponentType* type() const { return type_; }

  // --- hooks ---------------------------------------------------------------
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool paused) {}

  virtual void OnCollisionEnter(const physics::Collision& collision) {}
  virtual void OnCollisionStay(const physics::Collision& collision) {}
  virtual void OnCollisionExit(const physics::Collision& collision) {}
  virtual void OnTriggerEnter(physics::Collider& other) {}
  virtual void OnTriggerStay(physics::Collider& other) {}
  virtual void OnTriggerExit(physics::Collider& other) {}

 private:
  friend class GameObject;
  friend class Engine;
  friend class ObjectBuilder;

  GameObject* gameObject_ = nullptr;
  const ComponentType* type_ = nullptr;
  uint32_t hooks_ = 0;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not yet
  bool destroying_ = false;
};

// The hooks a type T overrides, found from the types of its members: a hook
// that T (or a base between T and Component) declares has a member-pointer type
// of that class rather than of Component.
template <class T>
constexpr uint32_t HooksOf() {
  uint32_t bits = 0;
  if constexpr (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) bits |= kHookUpdate;
  if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>)
    bits |= kHookFixedUpdate;
  if constexpr (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>)
    bits |= kHookLateUpdate;
  return bits;
}

}  // namespace platform::engine
