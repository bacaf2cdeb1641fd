// Ordered listener lists.
//
//   Event<int> changed;
//   auto id = changed.Add([](int v) { ... });     // a lambda: removed by its id
//   changed.Add(this, &Door::OnChanged);          // a method: removed by (object, method)
//   changed.Invoke(3);
//
// Rules the game relies on: listeners run in the order of addition; adding the
// same method twice calls it twice; Remove takes away the occurrence added last;
// removing what is not there changes nothing; a listener that adds or removes
// listeners while the event is raised does not change the list being called
// (a removed listener that has not run yet is still called this time).
// Raising allocates nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

namespace platform::core {

using ListenerId = uint64_t;

template <class... Args>
class Event {
 public:
  using Function = std::function<void(Args...)>;

  ListenerId Add(Function fn) {
    Entry e;
    e.id = NextId();
    e.fn = std::move(fn);
    Mutable().push_back(std::move(e));
    ++count_;
    return Mutable().back().id;
  }

  template <class T>
  ListenerId Add(T* object, void (T::*method)(Args...)) {
    Entry e;
    e.id = NextId();
    e.object = object;
    e.methodType = &typeid(method);
    std::memcpy(e.method, &method, sizeof(method) <= sizeof(e.method) ? sizeof(method) : 0);
    e.fn = [object, method](Args... args) { (object->*method)(std::forward<Args>(args)...); };
    Mutable().push_back(std::move(e));
    ++count_;
    return Mutable().back().id;
  }

  bool Remove(ListenerId id) {
    return RemoveLast([id](const Entry& e) { return e.id == id; });
  }

  template <class T>
  bool Remove(T* object, void (T::*method)(Args...)) {
    char key[sizeof(Entry::method)] = {};
    std::memcpy(key, &method, sizeof(method) <= sizeof(key) ? sizeof(method) : 0);
    return RemoveLast([&](const Entry& e) {
      return e.object == object && e.methodType && *e.methodType == typeid(method) &&
             std::memcmp(e.method, key, sizeof(key)) == 0;
    });
  }

  // Removes every listener bound to `object` (used when an owner is destroyed).
  void RemoveAllOf(const void* object) {
    if (!list_) return;
    auto& list = Mutable();
    std::erase_if(list, [object](const Entry& e) { return e.object == object; });
    count_ = list.size();
  }

  void Clear() {
    list_.reset();
    count_ = 0;
  }
  // Kept beside the list, so that asking costs no visit to it.
  size_t Count() const { return count_; }
  bool Empty() const { return Count() == 0; }

  void Invoke(Args... args) const {
    if (!list_ || list_->empty()) return;
    // Holding a reference keeps this snapshot alive; changes made by listeners
    // copy the list instead of touching it.
    std::shared_ptr<const std::vector<Entry>> snapshot = list_;
    for (const Entry& e : *snapshot) e.fn(args...);
  }
  void operator()(Args... args) const { Invoke(std::forward<Args>(args)...); }


 private:
  struct Entry {
    ListenerId id = 0;
    const void* object = nullptr;
    const std::type_info* methodType = nullptr;
    char method[2 * sizeof(void*)] = {};
    Function fn;
  };

  static ListenerId NextId() {
    // Identities only; no game state lives here. Shared by every event of this signature,
    // so engines adding listeners on different threads must not race on it.
    static std::atomic<ListenerId> next{0};
    return next.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  std::vector<Entry>& Mutable() {
    if (!list_) list_ = std::make_shared<std::vector<Entry>>();
    else if (list_.use_count() > 1) list_ = std::make_shared<std::vector<Entry>>(*list_);
    return *list_;
  }

  template <class Pred>
  bool RemoveLast(Pred pred) {
    if (!list_) return false;
    for (size_t i = list_->size(); i-- > 0;) {
      if (pred((*list_)[i])) {
        auto& list = Mutable();
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        --count_;
        return true;
      }
    }
    return false;
  }

  std::shared_ptr<std::vector<Entry>> list_;
  size_t count_ = 0;

 public:
  // The listeners as they are now, called one at a time by a caller that does
  // other work between two of them (the wire signals walk their listeners on
  // an explicit stack instead of nesting Invoke). Later changes to the event
  // do not touch a snapshot, as with Invoke.
  class Snapshot {
   public:
    size_t size() const { return list_ ? list_->size() : 0; }
    void Call(size_t index, Args... args) const { (*list_)[index].fn(args...); }

   private:
    friend class Event;
    std::shared_ptr<const std::vector<Entry>> list_;
  };
  Snapshot Listeners() const {
    Snapshot snapshot;
    snapshot.list_ = list_;
    return snapshot;
  }
};

}  // namespace platform::core
