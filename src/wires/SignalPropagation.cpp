#include "wires/SignalPropagation.h"

#include <cstdint>

#include "platform/engine/GameObject.h"
#include "foundation/GlobalSettings.h"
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
}

void SignalPropagation::Change(WireComponent& component, bool value) {
  if (Running()) {
    queued_.emplace_back(&component, value);
    return;
  }
  ++epoch_;
  Apply(component, value);
  Walk();
}

void SignalPropagation::Apply(WireComponent& component, bool value) {
  if (component.signal == value) return;
  component.signal = value;
  if (component.propagationEpoch_ != epoch_) {
    component.propagationEpoch_ = epoch_;
    component.reentries_ = 0;
  }
  int64_t frameNumber = engine_.time().frameCount;
  if (component.mutedFrame_ == frameNumber) return;
  // Its earlier change is still on the stack: this one came back round a loop.
  if (component.framesOnStack_ > 0 && ++component.reentries_ > loopLimit_) {
    component.mutedFrame_ = frameNumber;
    if (!component.warnedLoop_) {
      component.warnedLoop_ = true;
      engine_.log().Warning(
          "wire component \"{}\" (view {}) changed its signal more than {} times around a loop of wires in one "
          "propagation; it drives its wires no more this frame",
          component.gameObject().name(), component.ViewId(), loopLimit_);
    }
    return;
  }
  ++component.framesOnStack_;
  Frame frame;
  frame.source = &component;
  frame.direct = component.OnSignalChanged.Count() == 1 + component.connectedWireComponets.size();
  frame.wiresVersion = component.wiresVersion_;
  if (!frame.direct) {
    frame.listeners = component.OnSignalChanged.Listeners();
    // The first listener is the empty one every component starts with.
    frame.next = 1;
  }
  stack_.push_back(std::move(frame));
}

void SignalPropagation::Walk() {
  while (!stack_.empty()) {
    Frame& frame = stack_.back();
    if (frame.direct) {
      WireComponent& source = *frame.source;
      if (frame.wiresVersion != source.wiresVersion_ || frame.next >= source.connectedWireComponets.size()) {
        Pop();
        continue;
      }
      WireComponent* target = source.connectedWireComponets[frame.next++].get();
      size_t mark = queued_.size();
      if (target) target->OnAttachedSignalChanged(source);
      if (queued_.size() > mark) TakeQueued(mark);
    } else if (!frame.queue) {
      if (frame.next >= frame.listeners.size()) {
        Pop();
        continue;
      }
      size_t index = frame.next++;
      size_t mark = queued_.size();
      // The listener cannot touch the stack (its changes are queued), so
      // `frame` is still valid while it runs.
      frame.listeners.Call(index, frame.source);
      if (queued_.size() > mark) TakeQueued(mark);
    } else {
      if (frame.next >= frame.end) {
        Pop();
        continue;
      }
      auto [component, value] = queued_[frame.next++];
      if (component) Apply(*component, value);
    }
  }
  queued_.clear();
}

void SignalPropagation::TakeQueued(size_t from) {
  // The usual case, one change (a gate passing its change on), is applied at
  // once; several are applied one after the other by a queue frame.
  if (queued_.size() - from == 1) {
    auto [component, value] = queued_.back();
    queued_.pop_back();
    if (component) Apply(*component, value);
    return;
  }
  Frame queue;
  queue.queue = true;
  queue.begin = from;
  queue.next = from;
  queue.end = queued_.size();
  stack_.push_back(std::move(queue));
}

void SignalPropagation::Pop() {
  Frame& frame = stack_.back();
  if (!frame.queue) {
    --frame.source->framesOnStack_;
  } else {
    // Everything queued above this frame's changes is done too.
    queued_.resize(frame.begin);
  }
  stack_.pop_back();
}

void SignalPropagation::Forget(WireComponent& component) {
  for (Frame& frame : stack_)
    if (!frame.queue && frame.source == &component) frame.next = frame.direct ? SIZE_MAX : frame.listeners.size();
  for (auto& entry : queued_)
    if (entry.first == &component) entry.first = nullptr;
}

}  // namespace wires
