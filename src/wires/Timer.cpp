/*
 * Turns a start from an incoming wire into a delayed pulse: OnStart sets started, waits timeDelay
 * seconds in a routine, then switches the signal on and off.
 */
#include "wires/Timer.h"

#include "platform/engine/Reflect.h"
#include "wires/WireDevices.h"

using platform::core::Variant;
using platform::core::VariantDict;

SANDBOX_COMPONENT_BASE(Timer, WireComponent) {}

void Timer::Awake() {
  WireComponent::Awake();
  timeDelay = wires::Setting<float>(instantiationData, "Time", Variant(1.f));
  OnStartAction.Add(this, &Timer::OnStart);
}

void Timer::OnStart(const VariantList*) {
  if (started) return;
  started = true;
  StartRoutine(GameExtensions::Timer(timeDelay, [this] {
    Signal(true);
    Signal(false);
    // Cleared last, so a start that the pulse brings back through the wires is ignored.
    started = false;
  }));
}

std::string Timer::GetInfo() { return InfoWith({"Time: " + wires::FloatText(timeDelay)}); }

VariantDict Timer::GetInstantiationData() {
  VariantDict data = WireComponent::GetInstantiationData();
  data.Set("Time", Variant(timeDelay));
  return data;
}
