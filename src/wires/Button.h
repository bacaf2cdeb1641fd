// Button: a wire source pressed by a player with "Interact". A push button is
// on while held; a toggle button flips on each press. Only the owner changes
// the signal (others ask it, "SyncSignal"); the model shows pressed (its
// animation controller's "Down") exactly while the signal is on, on every
// client. Setting "Toggle" (boolean, false); runtime data "Signal".
#pragma once

#include "platform/engine/Object.h"
#include "platform/scene/Animator.h"
#include "player/InteractableObject.h"
#include "wires/WireComponent.h"

namespace WireSystem {

class Button : public WireComponent, public InteractableObject {
 public:
  bool toggle = false;
  platform::engine::Ref<platform::scene::Animator> animator;

  // The player's interaction ray, while aiming at the button.
  void OnRaycastStart() override {}
  void OnRaycastUpdate() override {}
  void OnRaycastEnd() override {}
  void OnInteractStart() override;
  void OnInteractHold() {}
  void OnInteractEnd() override;

  std::string GetInfo() override;
  VariantDict GetInstantiationData() override;
  VariantDict GetRuntimeData() override;
  // Restores the wires, then 0.1 s later the saved signal.
  void ApplyRuntimeDictionaryValues(const VariantDict& values) override;

  void Awake() override;

  // Seconds after a load before the saved signal comes back.
  static constexpr float kRestoreDelay = 0.1f;

 private:
  // In a private room a foreign button refuses, with a notice.
  bool Refused();
  void ShowPressed(WireComponent*);
};

}  // namespace WireSystem
