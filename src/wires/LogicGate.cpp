/*
 * Recomputes a gate's signal from the inputs attached to it. Awake settles the mode and adds the
 * two handlers that set the signal; OnAttachedSignalChanged counts the inputs, asks Output for the
 * result and either sets the signal directly or raises the start or stop event.
 */
#include "wires/LogicGate.h"

#include <array>

#include "platform/engine/Reflect.h"
#include "wires/WireDevices.h"

using platform::core::Variant;
using platform::core::VariantDict;

SANDBOX_COMPONENT_BASE(LogicGate, WireComponent) {}

namespace {
constexpr std::array<std::string_view, 6> kModeNames = {"AND", "OR", "XOR", "NAND", "NOR", "XNOR"};
}

std::string_view LogicGate::ModeName(Mode mode) {
  auto index = static_cast<size_t>(mode);
  return index < kModeNames.size() ? kModeNames[index] : std::string_view("AND");
}

std::optional<LogicGate::Mode> LogicGate::ModeFromName(std::string_view name) {
  for (size_t i = 0; i < kModeNames.size(); ++i)
    if (kModeNames[i] == name) return static_cast<Mode>(i);
  return std::nullopt;
}

void LogicGate::Awake() {
  WireComponent::Awake();
  // The level file stores the integer, the tool gun's drop-down the name.
  int32_t value = wires::Setting<int32_t>(instantiationData, "Mode");
  // A name reads as 0 here, and so does a stored AND, so 0 is tried again as text: "NAND" gives
  // index 3. Values such as -1 or 6 leave the mode at AND.
  if (value > 0 && value < static_cast<int32_t>(kModeNames.size())) {
    mode = static_cast<Mode>(value);
  } else if (value == 0) {
    if (auto named = ModeFromName(wires::Setting<std::string>(instantiationData, "Mode"))) mode = *named;
  }
  // These bring each event to the two listeners that OnAttachedSignalChanged and
  // SignalPropagation::Rebuild test for; one more added here would end the direct path in both.
  OnStartAction.Add(this, &LogicGate::OnStart);
  OnStopAction.Add(this, &LogicGate::OnStop);
}

void LogicGate::OnAttachedSignalChanged(WireComponent& attachedComponent) {
  int count = 0;
  int onCount = 0;
  // Dead references count neither as on nor as off: with three wires, one of them to a destroyed
  // input, AND needs two on.
  for (const auto& ref : attachedWireComponents)
    if (const WireComponent* input = ref.get()) {
      ++count;
      onCount += input->Signal() ? 1 : 0;
    }
  bool on = Output(mode, onCount, count);
  // With nothing but the gate's own handlers (and the empty first ones) on
  // its start and stop events, raising them would only set the signal.
  if (OnStartAction.Count() == 2 && OnStopAction.Count() == 2) {
    Signal(on);
  } else if (on) {
    OnStartAction.Invoke(attachedComponent.customData ? &*attachedComponent.customData : nullptr);
  } else {
    OnStopAction.Invoke();
  }
}

std::string LogicGate::GetInfo() {
  return InfoWith({"Mode: " + std::string(ModeName(mode)), SignalLine()});
}

VariantDict LogicGate::GetInstantiationData() {
  VariantDict data = WireComponent::GetInstantiationData();
  data.Set("Mode", Variant(static_cast<int32_t>(mode.get())));
  return data;
}
