// PropRemover: each rising input removes the prop its ray (from `rayPoint`,
// `distance` long) hits, through the session's removal, on the remover's
// owner only. Setting "Distance" (float, 1).
#pragma once

#include "platform/engine/Object.h"
#include "wires/WireComponent.h"

class PropRemover : public WireComponent {
 public:
  platform::engine::Ref<platform::engine::Transform> rayPoint;
  float distance = 1;  // m

  void ShowVisualDebug(bool value) override;
  std::string GetInfo() override;
  VariantDict GetInstantiationData() override;

  void Awake() override;

 private:
  void OnStart(const VariantList*);
};
