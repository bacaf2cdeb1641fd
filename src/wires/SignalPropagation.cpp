#include "wires/SignalPropagation.h"

#include <cstdint>
#include <typeinfo>

#include "platform/engine/GameObject.h"
#include "foundation/GlobalSettings.h"
#include "wires/LogicGate.h"
#include "wires/WireComponent.h"

namespace wires {

SignalPropagation::SignalPropagation(platform::engine::Engine& engine) : EngineService(engine), engine_(engine) {
  SetLoopLimit(GlobalSettings::GetSettingValue<int32_t>(engine, kLoopLimitKey, kDefaultLoopLimit));
  settingListener_ = GlobalSettings::Of(engine).OnSettingChange.Add(
      [this](const std::string& key, const platform::core::Variant& value) {
        if (key != kLoopLimitKey) return;
        if (const auto* limit = value.TryGet<int32_t>()) SetLoopLimit(*limit);
      });
}

SignalPropagation::~SignalPropagation() {
  if (auto* state = engine_.FindService<GlobalSettings::State>()) state->OnSettingChange.Remove(settingListener_);
  // Components that outlive the engine's services must not call back here,
  // and take their signal back.
  for (Node& node : nodes_)
    if (node.component) {
      node.component->signal = node.signal;
      node.component->propagation_ = nullptr;
      node.component->node_ = kNone;
    }
}

// --- changes --------------------------------------------------------------------------------

void SignalPropagation::Change(WireComponent& component, bool value) {
  if (Running()) {
    queued_.emplace_back(&component, value);
    return;
  }
  if (++epoch_ == 0) {
    for (Node& node : nodes_) node.epoch = 0;
    epoch_ = 1;
  }
  frameCount_ = engine_.time().frameCount;
  if (watchSeen_ != WatchVersion().load(std::memory_order_relaxed)) stale_ = true;
  MaybeRebuild();
  Apply(NodeOf(component), value);
  Walk();
}

// --- components -----------------------------------------------------------------------------

uint32_t SignalPropagation::NodeOf(WireComponent& component) {
  if (component.node_ != kNone) return component.node_;
  auto node = static_cast<uint32_t>(nodes_.size());
  Node& added = nodes_.emplace_back();
  added.component = &component;
  added.signal = component.signal;
  added.gate = typeid(component) == typeid(LogicGate);
  component.node_ = node;
  component.propagation_ = this;
  stale_ = true;
  return node;
}

void SignalPropagation::Forget(WireComponent& component) {
  uint32_t node = component.node_;
  if (node != kNone)
    for (size_t i = 0; i < depth_; ++i)
      if (stack_[i].kind != Kind::kQueue && stack_[i].node == node) stack_[i].next = stack_[i].end;
  for (auto& entry : queued_)
    if (entry.first == &component) entry.first = nullptr;
}

void SignalPropagation::Remove(WireComponent& component) {
  Forget(component);
  if (component.node_ == kNone) return;
  nodes_[component.node_].component = nullptr;
  component.node_ = kNone;
  component.propagation_ = nullptr;
  stale_ = true;
}

// --- graph ----------------------------------------------------------------------------------

void SignalPropagation::MaybeRebuild() {
  if (stale_ && staleWork_ >= nodes_.size() + out_.size() + in_.size()) Rebuild();
}

void SignalPropagation::Rebuild() {
  // Destroyed components leave their place.
  size_t kept = 0;
  for (Node& node : nodes_) {
    if (!node.component) continue;
    node.component->node_ = static_cast<uint32_t>(kept);
    node.framesOnStack = 0;
    nodes_[kept++] = node;
  }
  nodes_.resize(kept);
  // The wires as node numbers; targets not seen before join at the end, and
  // are read in their turn.
  std::vector<uint32_t> outBegin, inBegin, out, in;
  for (size_t n = 0; n < nodes_.size(); ++n) {
    WireComponent& component = *nodes_[n].component;
    outBegin.push_back(static_cast<uint32_t>(out.size()));
    for (const auto& ref : component.connectedWireComponets) {
      WireComponent* target = ref.get();
      out.push_back(target ? NodeOf(*target) : kNone);
    }
    inBegin.push_back(static_cast<uint32_t>(in.size()));
    for (const auto& ref : nodes_[n].component->attachedWireComponents)
      if (WireComponent* input = ref.get()) in.push_back(NodeOf(*input));
  }
  outBegin.push_back(static_cast<uint32_t>(out.size()));
  inBegin.push_back(static_cast<uint32_t>(in.size()));

  // Renumbered in the order a walk from the components nothing drives visits
  // them (depth first, wires in order), the rest (loops) after: a walk then
  // mostly moves forward through the arrays.
  size_t count = nodes_.size();
  std::vector<uint32_t> order;
  order.reserve(count);
  std::vector<uint32_t> renumbered(count, kNone);
  std::vector<std::pair<uint32_t, uint32_t>> pending;  // node, next wire
  auto visitFrom = [&](uint32_t root) {
    if (renumbered[root] != kNone) return;
    renumbered[root] = static_cast<uint32_t>(order.size());
    order.push_back(root);
    pending.emplace_back(root, outBegin[root]);
    while (!pending.empty()) {
      auto& [node, next] = pending.back();
      if (next == outBegin[node + 1]) {
        pending.pop_back();
        continue;
      }
      uint32_t target = out[next++];
      if (target == kNone || renumbered[target] != kNone) continue;
      renumbered[target] = static_cast<uint32_t>(order.size());
      order.push_back(target);
      pending.emplace_back(target, outBegin[target]);
    }
  };
  for (uint32_t n = 0; n < count; ++n)
    if (inBegin[n] == inBegin[n + 1]) visitFrom(n);
  for (uint32_t n = 0; n < count; ++n) visitFrom(n);

  watchSeen_ = WatchVersion().load(std::memory_order_relaxed);
  std::vector<Node> nodes(count);
  outBegin_.assign(1, 0);
  inBegin_.assign(1, 0);
  out_.clear();
  in_.clear();
  for (uint32_t m = 0; m < count; ++m) {
    uint32_t n = order[m];
    Node& node = nodes[m] = nodes_[n];
    WireComponent& component = *node.component;
    component.node_ = m;
    node.direct = component.OnSignalChanged.Count() == 1 + (outBegin[n + 1] - outBegin[n]);
    if (node.gate) {
      auto& gate = static_cast<LogicGate&>(component);
      node.pureGate = gate.OnStartAction.Count() == 2 && gate.OnStopAction.Count() == 2;
      node.mode = static_cast<uint8_t>(gate.mode.get());
    }
    for (uint32_t i = outBegin[n]; i < outBegin[n + 1]; ++i)
      out_.push_back(out[i] == kNone ? kNone : renumbered[out[i]]);
    for (uint32_t i = inBegin[n]; i < inBegin[n + 1]; ++i) in_.push_back(renumbered[in[i]]);
    outBegin_.push_back(static_cast<uint32_t>(out_.size()));
    inBegin_.push_back(static_cast<uint32_t>(in_.size()));
  }
  nodes_ = std::move(nodes);
  stale_ = false;
  staleWork_ = 0;
}

// --- walk -----------------------------------------------------------------------------------

// Defined inline (and before their use), so that the walk's loop holds them.
[[gnu::always_inline]] inline void SignalPropagation::Apply(uint32_t n, bool value) {
  Node& node = nodes_[n];
  if (node.signal == value) return;
  node.signal = value;
  if (node.mutedFrame == frameCount_) return;
  // Its earlier change is still on the stack: this one came back round a loop.
  if (node.framesOnStack > 0) {
    if (node.epoch != epoch_) {
      node.epoch = epoch_;
      node.reentries = 0;
    }
    if (++node.reentries > loopLimit_) {
      Mute(node);
      return;
    }
  }
  ++node.framesOnStack;
  bool direct = !stale_ && node.direct;
  WireComponent& component = *node.component;
  // Filled in place: a frame built aside and copied costs more than the rest.
  Frame& frame = Push();
  frame.node = n;
  if (direct) {
    frame.kind = Kind::kGraph;
    frame.next = outBegin_[n];
    frame.end = outBegin_[n + 1];
  } else {
    CopyListeners(frame, component);
  }
}

[[gnu::always_inline]] inline SignalPropagation::Frame& SignalPropagation::Push() {
  if (depth_ == stack_.size()) stack_.resize(2 * depth_ + 64);
  return stack_[depth_++];
}

[[gnu::always_inline]] inline void SignalPropagation::Pop() {
  Frame& frame = stack_[depth_ - 1];
  switch (frame.kind) {
    case Kind::kGraph:
      --nodes_[frame.node].framesOnStack;
      break;
    case Kind::kCopied:
      --nodes_[frame.node].framesOnStack;
      copied_.resize(frame.begin);
      break;
    case Kind::kListeners:
      --nodes_[frame.node].framesOnStack;
      listeners_.pop_back();
      break;
    case Kind::kQueue:
      // Everything queued above this frame's changes is done too.
      queued_.resize(frame.begin);
      break;
  }
  --depth_;
}

void SignalPropagation::Mute(Node& node) {
  node.mutedFrame = frameCount_;
  WireComponent& component = *node.component;
  if (component.warnedLoop_) return;
  component.warnedLoop_ = true;
  engine_.log().Warning(
      "wire component \"{}\" (view {}) changed its signal more than {} times around a loop of wires in one "
      "propagation; it drives its wires no more this frame",
      component.gameObject().name(), component.ViewId(), loopLimit_);
}

void SignalPropagation::CopyListeners(Frame& frame, WireComponent& component) {
  ++staleWork_;
  frame.begin = 0;
  if (component.OnSignalChanged.Count() == 1 + component.connectedWireComponets.size()) {
    frame.kind = Kind::kCopied;
    frame.begin = frame.next = static_cast<uint32_t>(copied_.size());
    for (const auto& ref : component.connectedWireComponets) {
      WireComponent* target = ref.get();
      copied_.push_back(target ? NodeOf(*target) : kNone);
    }
    frame.end = static_cast<uint32_t>(copied_.size());
    return;
  }
  frame.kind = Kind::kListeners;
  listeners_.push_back(component.OnSignalChanged.Listeners());
  // The first listener is the empty one every component starts with.
  frame.next = 1;
  frame.end = static_cast<uint32_t>(listeners_.back().size());
}

void SignalPropagation::Walk() {
  while (depth_ > 0) {
    Frame& frame = stack_[depth_ - 1];
    if (frame.next >= frame.end) {
      Pop();
      continue;
    }
    uint32_t index = frame.next++;
    if (frame.kind == Kind::kGraph && !stale_) {
      // The graph's own walk: the next wire's target, a gate computed here
      // when nothing but its own handlers would run.
      uint32_t t = out_[index];
      if (t == kNone) continue;
      const Node& target = nodes_[t];
      if (target.pureGate) {
        int onCount = 0;
        for (uint32_t i = inBegin_[t]; i < inBegin_[t + 1]; ++i) onCount += nodes_[in_[i]].signal ? 1 : 0;
        auto mode = static_cast<LogicGate::Mode>(target.mode);
        Apply(t, LogicGate::Output(mode, onCount, static_cast<int>(inBegin_[t + 1] - inBegin_[t])));
        continue;
      }
    }
    Step(frame, index);
  }
  queued_.clear();
}

void SignalPropagation::Step(Frame& frame, uint32_t index) {
  if (frame.kind == Kind::kQueue) {
    auto [component, value] = queued_[index];
    if (component) Apply(NodeOf(*component), value);
    return;
  }
  WireComponent* source = nodes_[frame.node].component;
  size_t mark = queued_.size();
  if (frame.kind == Kind::kListeners) {
    // The listener cannot touch the stack (its changes are queued), so
    // `frame` is still valid while it runs.
    listeners_.back().Call(index, source);
  } else {
    if (stale_) ++staleWork_;
    uint32_t t = frame.kind == Kind::kGraph ? out_[index] : copied_[index];
    WireComponent* target = t == kNone ? nullptr : nodes_[t].component;
    if (!target) return;
    target->OnAttachedSignalChanged(*source);
  }
  // What it did may have changed what the graph keeps.
  if (watchSeen_ != WatchVersion().load(std::memory_order_relaxed)) stale_ = true;
  if (queued_.size() > mark) TakeQueued(mark);
}

void SignalPropagation::TakeQueued(size_t from) {
  // The usual case, one change (a gate passing its change on), is applied at
  // once; several are applied one after the other by a queue frame.
  if (queued_.size() - from == 1) {
    auto [component, value] = queued_.back();
    queued_.pop_back();
    if (component) Apply(NodeOf(*component), value);
    return;
  }
  Frame& queue = Push();
  queue.kind = Kind::kQueue;
  queue.node = kNone;
  queue.begin = static_cast<uint32_t>(from);
  queue.next = static_cast<uint32_t>(from);
  queue.end = static_cast<uint32_t>(queued_.size());
}

}  // namespace wires
