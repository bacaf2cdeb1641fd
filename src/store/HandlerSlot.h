// HandlerSlot: one handler added to a component's list of handlers (the
// account's and the catalogue's events are plain lists), emptied again when the
// slot is released or destroyed, unless the list's owner is gone by then. The
// owners skip empty handlers.
#pragma once

#include <functional>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"

namespace store {

template <class... Args>
class HandlerSlot {
 public:
  using Handlers = std::vector<std::function<void(Args...)>>;

  HandlerSlot() = default;
  HandlerSlot(const HandlerSlot&) = delete;
  HandlerSlot& operator=(const HandlerSlot&) = delete;
  ~HandlerSlot() { Release(); }

  void Attach(platform::engine::Component& owner, Handlers& list, std::function<void(Args...)> handler) {
    Release();
    list.push_back(std::move(handler));
    owner_.Reset(&owner);
    list_ = &list;
    index_ = list.size() - 1;
  }
  void Release() {
    if (owner_ && list_ && index_ < list_->size()) (*list_)[index_] = nullptr;
    owner_.Reset();
    list_ = nullptr;
  }
  bool attached() const { return list_ != nullptr; }

 private:
  platform::engine::Ref<platform::engine::Component> owner_;
  Handlers* list_ = nullptr;
  size_t index_ = 0;
};

}  // namespace store
