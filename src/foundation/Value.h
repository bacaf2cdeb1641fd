// Value<T>: an observable holder of one value that remembers the value before
// the last assignment and tells its listeners when an assignment changes it.
//
// Rules callers rely on:
//   - lastValue is overwritten on every Set, also when nothing changed;
//   - assigning the value already held never calls the listeners;
//   - listeners run inside Set, after both fields are updated, in the order
//     they were added (the same listener added twice runs twice);
//   - for object references (pointers, shared pointers) identity is the
//     equality: a different object with the same contents is a change, and no
//     object over no object counts as a change too.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>

#include "platform/core/Event.h"

template <class T>
class Value {
 public:
  Value() = default;

  T Get() const { return currentValue; }
  T GetLastValue() const { return lastValue; }

  void Set(T value) {
    lastValue = currentValue;
    currentValue = value;
    if (OnSet.Empty()) return;
    if (Changed(lastValue, currentValue)) OnSet.Invoke();
  }

  platform::core::ListenerId AddChangeListener(std::function<void()> listener) {
    return OnSet.Add(std::move(listener));
  }
  template <class C>
  void AddChangeListener(C* object, void (C::*method)()) {
    OnSet.Add(object, method);
  }
  void RemoveChangeListener(platform::core::ListenerId id) { OnSet.Remove(id); }
  template <class C>
  void RemoveChangeListener(C* object, void (C::*method)()) {
    OnSet.Remove(object, method);
  }

  platform::core::Event<> OnSet;

 private:
  static bool Changed(const T& old, const T& now) {
    if constexpr (std::is_pointer_v<T> || IsSharedPtr<T>::value) return !old || old != now;
    else return !(old == now);
  }
  template <class U>
  struct IsSharedPtr : std::false_type {};
  template <class U>
  struct IsSharedPtr<std::shared_ptr<U>> : std::true_type {};

  T currentValue{};
  T lastValue{};
};
