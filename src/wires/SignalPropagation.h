// The walk of one signal change through the wires of one engine.
//
// A change of a component's signal calls, in order, every listener of its
// OnSignalChanged; a listener that changes another signal (a gate passing its
// change on) has that change's listeners called in full before the next
// listener of the first change runs. That is depth-first recursion, and a
// chain of 10,000 gates would nest 10,000 levels of it on the C++ stack.
// Here the recursion is an explicit stack of frames, one per change being
// propagated, each with the listeners it calls and the next to call:
//   - a change made outside any propagation starts a walk and returns when
//     the walk is done;
//   - a change made by a listener during a walk is queued and applied as soon
//     as that listener returns, in the order the listener made them, each
//     propagated in full before the next is applied. The devices change their
//     signal as the last thing their listeners do, so this is the same order
//     recursion gives.
// As with any event, a change is handed to the listeners (and so the wires)
// its component had when it changed: a wire removed meanwhile is still served
// this time, a wire added is not.
//
// The wire graph. Every wire component of the engine is a node here, which
// holds its signal. Besides the components' own lists, the walk keeps a
// compact copy of the wires: the outgoing and the incoming wires as ranges of
// node numbers in two arrays, with what the walk needs to know of each
// component (a gate's mode, whether its events hold only their usual
// handlers). A component whose OnSignalChanged holds nothing but its wires'
// handlers (and the empty first one) is walked over that copy, which is what
// raising the event would call, in the same order; a logic gate with nothing
// but its own start and stop handlers is computed from it, which is what its
// OnAttachedSignalChanged would do, without touching the gate. Every other
// target is called as the event would call it. The copy goes stale with every
// change of a wire (a connection, a disconnection, a removed prop, a stream
// rebuild), every component that comes or goes, and every change of the
// events' listeners or a gate's mode (Watched.h); until it is made again the
// walk reads the components' lists. It is made again at the start of a walk once the walks since it was
// dropped have done about as much work as making it costs, so that wiring a
// big circuit one wire at a time, each wire handing on its state, stays
// linear.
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
// Contents: SignalPropagation (changes | components | graph | walk)
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/core/Event.h"
#include "platform/engine/Engine.h"
#include "wires/Watched.h"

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

  // --- changes ----------------------------------------------------------------------
  // Sets `component`'s signal to `value` and propagates it (now, or after the
  // running listener returns).
  void Change(WireComponent& component, bool value);
  bool Running() const { return depth_ > 0; }
  // The signal of the component with node `node` (WireComponent::Signal).
  bool SignalOf(uint32_t node) const { return nodes_[node].signal; }

  int32_t loopLimit() const { return loopLimit_; }
  void SetLoopLimit(int32_t limit) { loopLimit_ = limit < 1 ? 1 : limit; }

  // --- components -------------------------------------------------------------------
  // A component takes part in walks (it gets its node).
  void Add(WireComponent& component) { NodeOf(component); }
  // A component is going (disabled): frames and queued changes of it are dropped.
  void Forget(WireComponent& component);
  // A component is destroyed: it leaves the graph as well.
  void Remove(WireComponent& component);
  // Some wire changed: the graph is made again before it is used.
  void WiresChanged() { stale_ = true; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  struct Node {
    WireComponent* component = nullptr;  // null once destroyed
    int64_t mutedFrame = -1;
    // Re-entries within the walk `epoch` (counted only while on the stack).
    uint32_t epoch = 0;
    int32_t reentries = 0;
    int32_t framesOnStack = 0;
    bool signal = false;  // the component's signal: it is kept here
    bool gate = false;    // a LogicGate, and nothing derived from it
    // Copies taken when the graph was made, good while it is not stale:
    // a gate with nothing but its own start and stop handlers, and its mode;
    // a component whose OnSignalChanged holds nothing but its wires' handlers.
    bool pureGate = false;
    bool direct = false;
    uint8_t mode = 0;
  };
  // One change being propagated, or a queue of changes one listener made.
  //   kGraph: the wires of `node`, entries [next, end) of the graph's
  //     outgoing wires;
  //   kCopied: the same from the copy of its wire list taken while the
  //     graph was stale, begun at `begin`;
  //   kListeners: the listeners of `node`'s OnSignalChanged, the last of
  //     listeners_, from `next` on;
  //   kQueue: entries [next, end) of queued_, begun at `begin`.
  enum class Kind : uint8_t { kGraph, kCopied, kListeners, kQueue };
  struct Frame {
    Kind kind = Kind::kGraph;
    uint32_t node = kNone;
    uint32_t begin = 0;
    uint32_t next = 0;
    uint32_t end = 0;
  };
  using Listeners = platform::core::Event<WireComponent*>::Snapshot;

  // --- components ---
  uint32_t NodeOf(WireComponent& component);

  // --- graph ---
  // Made at the start of a walk when it is stale and the walks since have
  // done enough work.
  void MaybeRebuild();
  void Rebuild();

  // --- walk ---
  void Walk();
  // Applies one change: sets the signal and pushes its listeners.
  void Apply(uint32_t node, bool value);
  // The changes the listener that just returned queued, from `from` on.
  void TakeQueued(size_t from);
  Frame& Push();
  void Pop();
  // The walk of a frame other than a graph's gate: a queued change, a
  // listener, or a wire whose target is called.
  void Step(Frame& frame, uint32_t index);
  // A frame for the wires (copied) or the listeners of a component whose
  // change the graph cannot walk.
  void CopyListeners(Frame& frame, WireComponent& component);
  // A component re-entered too often: it drives nothing more this frame.
  void Mute(Node& node);

  platform::engine::Engine& engine_;
  int32_t loopLimit_ = kDefaultLoopLimit;
  uint32_t epoch_ = 0;
  int64_t frameCount_ = 0;
  platform::core::ListenerId settingListener_ = 0;

  std::vector<Node> nodes_;
  // The graph: node n's outgoing wires are out_[outBegin_[n], outBegin_[n + 1]),
  // kNone for a destroyed target; its live incoming wires in_[inBegin_[n], ...).
  std::vector<uint32_t> outBegin_;
  std::vector<uint32_t> out_;
  std::vector<uint32_t> inBegin_;
  std::vector<uint32_t> in_;
  bool stale_ = true;
  // The count of watched changes (Watched.h) the graph has seen.
  uint64_t watchSeen_ = 0;
  // Work done by walks since the graph went stale.
  size_t staleWork_ = 0;

  // Frames [0, depth_) of stack_ (which only grows).
  std::vector<Frame> stack_;
  size_t depth_ = 0;
  std::vector<uint32_t> copied_;
  std::vector<Listeners> listeners_;
  std::vector<std::pair<WireComponent*, bool>> queued_;
};

}  // namespace wires
