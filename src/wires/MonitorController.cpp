/*
 * Sends its two settings to the wired monitors as the payload of a short signal pulse.
 */
#include "wires/MonitorController.h"

#include "platform/engine/Reflect.h"
#include "wires/WireDevices.h"

using platform::core::Variant;
using platform::core::VariantDict;

SANDBOX_COMPONENT_BASE(MonitorController, WireComponent) {}

void MonitorController::Awake() {
  WireComponent::Awake();
  text = wires::Setting<std::string>(instantiationData, "Text");
  color = wires::Setting<std::string>(instantiationData, "Background color");
  OnStartAction.Add(this, &MonitorController::OnStart);
}

void MonitorController::OnStart(const VariantList*) {
  // Set before the pulse, because receivers take the payload from customData while the signal
  // change is being passed on.
  customData = VariantList{Variant(text), Variant(color)};
  Signal(true);
  // Back to off, so that the next start is a change again and not a repeated true.
  Signal(false);
}

std::string MonitorController::GetInfo() {
  return InfoWith({"Text: " + text, "Background color: " + color});
}

VariantDict MonitorController::GetInstantiationData() {
  VariantDict data = WireComponent::GetInstantiationData();
  data.Set("Text", Variant(text));
  data.Set("Background color", Variant(color));
  return data;
}
