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

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"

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

  // Destruction of this component or its object was asked for (it takes
  // effect at the end of the frame), or is under way.
  bool isDestroying() const;

  // The registered type of this component.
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
  template <class T>
  friend T* ComponentCast(Component* c);

  GameObject* gameObject_ = nullptr;
  const ComponentType* type_ = nullptr;
  uint32_t typeIndex_ = 0;  // dense index of type_, for the cast cache
  uint32_t hooks_ = 0;
  uint32_t hookSlots_[3] = {};  // its places in the engine's Update, FixedUpdate and LateUpdate lists
  uint32_t startSlot_ = 0;      // and in its list of components waiting for Start
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not yet
  bool destroying_ = false;
  bool destroyRequested_ = false;
};

// dynamic_cast between types of different shared libraries compares type
// names as text, which made lookups by type slow. The answer for a pair
// (component type, T) never changes, so it is worked out once and kept as the
// pointer offset: 0 unknown, 1 "not a T", otherwise offset + kCastBias.
namespace detail {
inline constexpr size_t kCastCacheTypes = 4096;
inline constexpr int64_t kCastBias = int64_t(1) << 40;
template <class T>
inline std::atomic<int64_t> castCache[kCastCacheTypes];
}  // namespace detail

template <class T>
T* ComponentCast(Component* c) {
  if constexpr (std::is_same_v<T, Component>) {
    return c;
  } else {
    if (!c) return nullptr;
    if (c->typeIndex_ == 0 || c->typeIndex_ >= detail::kCastCacheTypes) return dynamic_cast<T*>(c);
    std::atomic<int64_t>& slot = detail::castCache<T>[c->typeIndex_];
    int64_t known = slot.load(std::memory_order_relaxed);
    if (known == 0) {
      T* cast = dynamic_cast<T*>(c);
      known = cast ? reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(c) + detail::kCastBias : 1;
      slot.store(known, std::memory_order_relaxed);
    }
    if (known == 1) return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<char*>(c) + (known - detail::kCastBias));
  }
}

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
