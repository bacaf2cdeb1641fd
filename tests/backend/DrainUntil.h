// Drains a main-thread queue, as an engine does between frames, until a
// condition holds or 10 s have passed (answers over HTTP come from other threads).
#pragma once

#include <chrono>
#include <thread>

#include "platform/core/MainThreadQueue.h"

namespace backend_test {

template <class Pred>
bool DrainUntil(platform::core::MainThreadQueue& queue, Pred done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (queue.Drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace backend_test
