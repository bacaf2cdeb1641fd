// Work handed to an engine's main thread from other threads (network, backend
// and advertising answers). The engine drains it between frames; nothing posted
// is lost or run twice, and the order of posting is kept.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace platform::core {

class MainThreadQueue {
 public:
  void Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(work));
  }

  // Runs everything posted so far, in order. Work posted while draining waits
  // for the next drain. Returns how many ran.
  size_t Drain() {
    {
      std::lock_guard lock(mutex_);
      running_.swap(pending_);
    }
    size_t count = running_.size();
    for (auto& work : running_) work();
    running_.clear();
    return count;
  }

  bool Empty() const {
    std::lock_guard lock(mutex_);
    return pending_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> pending_;
  std::vector<std::function<void()>> running_;
};

}  // namespace platform::core
