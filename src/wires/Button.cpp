/*
 * Turns a player's press into a wire signal and mirrors that signal on the model. Awake reads the
 * setting and hooks ShowPressed to OnSignalChanged, so the interaction handlers just send a value
 * through SyncSignal and the animation follows from the change itself. A load goes the same way:
 * the saved signal is set by a delayed routine.
 */
#include "wires/Button.h"

#include "platform/engine/Reflect.h"
#include "world/Providers.h"
#include "wires/WireDevices.h"

using platform::core::Variant;
using platform::core::VariantDict;

namespace WireSystem {

// Registered under its namespaced name: the interface's button widget is
// "Button" already.
void SandboxRegister_Button() {
  platform::engine::reflect::RegisterType<Button, WireComponent>(
      "WireSystem.Button", platform::engine::TypeKind::Component, [](platform::engine::TypeBuilder<Button>&) {});
}

void Button::Awake() {
  WireComponent::Awake();
  animator.Reset(GetComponentInChildren<platform::scene::Animator>());
  toggle = wires::Setting<bool>(instantiationData, "Toggle", Variant(false));
  OnSignalChanged.Add(this, &Button::ShowPressed);
}

void Button::ShowPressed(WireComponent*) {
  if (animator) animator->SetBool("Down", Signal());
}

bool Button::Refused() {
  // Outside private mode, or on one's own button, nothing is refused. The refusal holds even when
  // there is no notice provider to show it.
  if (!GameExtensions::IsPrivateMode(engine()) || IsMine()) return false;
  if (auto* notices = world::Provider<world::Notices>(engine())) notices->PostIsPrivateMessage();
  return true;
}

void Button::OnInteractStart() {
  if (Refused()) return;
  // A toggle that is on sends false, one that is off sends true; a push button sends true whatever
  // its state.
  SyncSignal(toggle ? !Signal() : true);
}

void Button::OnInteractEnd() {
  if (Refused()) return;
  if (!toggle) SyncSignal(false);
}

std::string Button::GetInfo() {
  return InfoWith({std::string("Toggle: ") + wires::BoolText(toggle), SignalLine()});
}

VariantDict Button::GetInstantiationData() {
  VariantDict data = WireComponent::GetInstantiationData();
  data.Set("Toggle", Variant(toggle));
  return data;
}

VariantDict Button::GetRuntimeData() {
  VariantDict data = WireComponent::GetRuntimeData();
  data.Set("Signal", Variant(Signal()));
  return data;
}

void Button::ApplyRuntimeDictionaryValues(const VariantDict& values) {
  WireComponent::ApplyRuntimeDictionaryValues(values);
  // Read now and captured by value, since the routine runs after this call has returned.
  bool saved = GameExtensions::TryGetValue<bool>(values, "Signal", Variant(false));
  StartRoutine(GameExtensions::Timer(kRestoreDelay, [this, saved] { Signal(saved); }));
}

}  // namespace WireSystem
