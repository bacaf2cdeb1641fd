// Timed routines: C++ coroutines started on a component and resumed by the
// engine once per frame, after the frame hooks and before LateUpdate.
//
//   Routine Blink() {
//     for (;;) {
//       lamp->SetOn(!lamp->on());
//       co_await WaitForSeconds(0.5f);   // game time
//     }
//   }
//   StartRoutine(Blink());
//
// Waits: WaitForSeconds (scaled game time), WaitForSecondsRealtime (unscaled),
// WaitFrames(n) / NextFrame(), WaitUntil(condition), WaitWhile(condition), and
// another Routine (runs it to its end first). A routine runs synchronously
// until its first wait when started.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace platform::engine {

struct WaitForSeconds {
  float seconds;
};
struct WaitForSecondsRealtime {
  float seconds;
};
struct WaitFrames {
  int frames;
};
inline WaitFrames NextFrame() { return {1}; }
struct WaitUntil {
  std::function<bool()> condition;
};
struct WaitWhile {
  std::function<bool()> condition;
};

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  enum class WaitKind { None, Seconds, Realtime, Frames, Until, While, Child };

  struct promise_type {
    WaitKind wait = WaitKind::None;
    double until = 0;         // time to reach (game or unscaled) for Seconds/Realtime
    float seconds = 0;        // requested; the scheduler turns it into `until`
    int64_t frame = 0;        // frame count to reach for Frames
    int frames = 0;
    std::function<bool()> condition;
    Handle child;
    std::exception_ptr error;

    // A routine ended while it awaits another frees that one too.
    ~promise_type() {
      if (child) child.destroy();
    }

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    std::suspend_always await_transform(WaitForSeconds w) {
      wait = WaitKind::Seconds;
      seconds = w.seconds;
      until = -1;
      return {};
    }
    std::suspend_always await_transform(WaitForSecondsRealtime w) {
      wait = WaitKind::Realtime;
      seconds = w.seconds;
      until = -1;
      return {};
    }
    std::suspend_always await_transform(WaitFrames w) {
      wait = WaitKind::Frames;
      frames = w.frames < 1 ? 1 : w.frames;
      frame = -1;
      return {};
    }
    std::suspend_always await_transform(WaitUntil w) {
      wait = WaitKind::Until;
      condition = std::move(w.condition);
      return {};
    }
    std::suspend_always await_transform(WaitWhile w) {
      wait = WaitKind::While;
      condition = std::move(w.condition);
      return {};
    }
    std::suspend_always await_transform(Routine&& inner) {
      wait = WaitKind::Child;
      child = inner.Release();
      return {};
    }
  };

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  ~Routine() { Destroy(); }

  Handle Release() { return std::exchange(handle_, {}); }
  bool valid() const { return static_cast<bool>(handle_); }

 private:
  void Destroy() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// Identifies a started routine for StopRoutine; 0 is none.
using RoutineHandle = uint64_t;

}  // namespace platform::engine
