// Object: the base of everything the engine can destroy (scene objects,
// components, transforms, assets), and Ref<T>, the handle that reads as gone
// once its target is destroyed.
//
// Raw pointers returned by lookups are fine within a frame. Anything kept
// across frames by a holder that does not own it is a Ref: after the target is
// destroyed (at the end of the frame of the Destroy call) every Ref to it reads
// null.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::engine {

class Engine;

namespace detail {
struct Life {
  bool alive = true;
};
}  // namespace detail

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Unique within the process, never reused.
  int64_t GetInstanceID() const { return instanceId_; }
  // False once destroyed. Destroy requested during a frame takes effect at the
  // end of that frame; until then the object is still alive.
  bool IsAlive() const { return life_->alive; }
  const std::shared_ptr<detail::Life>& life() const { return life_; }

 protected:
  // Marks this object gone for every Ref before it is freed.
  void MarkDead() { life_->alive = false; }

 private:
  std::shared_ptr<detail::Life> life_;
  int64_t instanceId_;
};

// A non-owning handle that reads null once its target is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) { Reset(target); }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : Ref(other.get()) {}

  void Reset(T* target = nullptr) {
    ptr_ = target;
    life_ = target ? static_cast<const Object*>(target)->life() : nullptr;
  }

  T* get() const { return (ptr_ && life_->alive) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  operator T*() const { return get(); }

  bool operator==(const Ref& other) const { return get() == other.get(); }
  bool operator==(const T* other) const { return get() == other; }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<detail::Life> life_;
};

// True when `p` points to an object that is still alive.
inline bool IsAlive(const Object* p) { return p && p->IsAlive(); }

}  // namespace platform::engine
