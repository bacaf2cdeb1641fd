// The walk of one signal change through the wires of one engine.
//
// A change of a component's signal calls, in order, every listener of its
// OnSignalChanged; a listener that changes another signal (a gate passing its
// change on) has that change's listeners called in full before the next
// listener of the first change runs. That is depth-first recursion, and a
// chain of 10,000 gates would nest 10,000 levels of it on the C++ stack.
// Here the recursion is an explicit stack of frames, one per change being
// propagated, each with a snapshot of its listeners and the next to call:
//   - a change made outside any propagation starts a walk and returns when
//     the walk is done;
//   - a change made by a listener during a walk is queued and applied as soon
//     as that listener returns, in the order the listener made them, each
//     propagated in full before the next is applied. The devices change their
//     signal as the last thing their listeners do, so this is the same order
//     recursion gives.
//
// Loops. A ring of wires that inverts the signal (an odd ring of NAND gates)
// changes forever within one walk. A change of a component whose own earlier
// change is still being propagated (it is on the stack: the change comes
// back to it through its wires) counts as a re-entry; a component re-entered
// more than the limit (setting "Wire loop limit", default 8) within one walk
// stops driving its wires for the rest of the frame, and the first time it
// happens to a component a warning names it. Components changing many times
// in one walk without a loop (a gate fed by many inputs that all change) are
// never stopped.
//
// Contents: SignalPropagation
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/core/Event.h"
#include "platform/engine/Engine.h"

class WireComponent;

namespace wires {

class SignalPropagation : public platform::engine::EngineService {
 public:
  explicit SignalPropagation(platform::engine::Engine& engine);
  ~SignalPropagation() override;

  static SignalPropagation& Of(platform::engine::Engine& engine) { return engine.Service<SignalPropagation>(); }

  // The setting's name in the settings registry, and its default.
  static constexpr const char* kLoopLimitKey = "Wire loop limit";
  static constexpr int32_t kDefaultLoopLimit = 8;

  // Sets `component`'s signal to `value` and propagates it (now, or after the
  // running listener returns).
  void Change(WireComponent& component, bool value);
  bool Running() const { return !stack_.empty(); }

  int32_t loopLimit() const { return loopLimit_; }
  void SetLoopLimit(int32_t limit) { loopLimit_ = limit < 1 ? 1 : limit; }

  // A component is going: frames and queued changes of it are dropped.
  void Forget(WireComponent& component);

 private:
  using Listeners = platform::core::Event<WireComponent*>::Snapshot;
  // One change being propagated (its listeners, the next to call), or a
  // queue of changes one listener made (entries [begin, end) of queued_, the
  // next to apply).
  // A component whose OnSignalChanged holds nothing but its wires' handlers
  // (and the empty first one) is walked over its wire list directly, which
  // is what raising the event would call, in the same order, without the
  // calls through the event. Should its wires change while it is walked, the
  // rest of its walk is dropped, as the event's snapshot would be stale too.
  struct Frame {
    bool queue = false;
    bool direct = false;
    uint32_t wiresVersion = 0;
    WireComponent* source = nullptr;
    Listeners listeners;
    size_t next = 0;
    size_t begin = 0;
    size_t end = 0;
  };

  void Walk();
  // Applies one change: sets the signal and pushes its listeners.
  void Apply(WireComponent& component, bool value);
  // The changes the listener that just returned queued, from `from` on.
  void TakeQueued(size_t from);
  void Pop();

  platform::engine::Engine& engine_;
  int32_t loopLimit_ = kDefaultLoopLimit;
  uint64_t epoch_ = 0;
  std::vector<Frame> stack_;
  std::vector<std::pair<WireComponent*, bool>> queued_;
  platform::core::ListenerId settingListener_ = 0;
};

}  // namespace wires
