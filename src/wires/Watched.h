// What the signal walk keeps a copy of besides the wires: the listener lists
// of a wire component's three events and a gate's mode. Changing one of them
// counts one more change (WatchVersion), and the walk takes its copy again.
//
//   wires::WatchedEvent<WireComponent*> OnSignalChanged;  // an Event, whose Add,
//                                                         // Remove and Clear count
//   wires::Watched<LogicGate::Mode> mode;                  // a value, whose assignment counts
//
// Contents: WatchVersion | WatchedEvent | Watched
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/core/Event.h"

namespace wires {

// Changes so far, in every engine (a walk only compares it with the count it saw).
inline std::atomic<uint64_t>& WatchVersion() {
  static std::atomic<uint64_t> version{0};
  return version;
}
inline void CountWatchedChange() { WatchVersion().fetch_add(1, std::memory_order_relaxed); }

template <class... Args>
class WatchedEvent : public platform::core::Event<Args...> {
  using Base = platform::core::Event<Args...>;

 public:
  template <class... A>
  platform::core::ListenerId Add(A&&... a) {
    CountWatchedChange();
    return Base::Add(std::forward<A>(a)...);
  }
  template <class... A>
  bool Remove(A&&... a) {
    CountWatchedChange();
    return Base::Remove(std::forward<A>(a)...);
  }
  void RemoveAllOf(const void* object) {
    CountWatchedChange();
    Base::RemoveAllOf(object);
  }
  void Clear() {
    CountWatchedChange();
    Base::Clear();
  }
};

template <class T>
class Watched {
 public:
  Watched(T value = T{}) : value_(value) {}
  Watched& operator=(T value) {
    CountWatchedChange();
    value_ = value;
    return *this;
  }
  operator T() const { return value_; }
  T get() const { return value_; }
  friend bool operator==(const Watched& a, T b) { return a.value_ == b; }

 private:
  T value_;
};

}  // namespace wires
