// PropSpawner: each rising input spawns one prop (through the session, within
// the room's prop limit) `distance` in front of its spawn origin, on the
// spawner's owner only. Devices are never spawned this way. Settings "Prop
// name" (string), "Kinematic" (boolean, false), "Distance" (float, 1).
#pragma once

#include <string>

#include "platform/engine/Object.h"
#include "wires/WireComponent.h"

class PropSpawner : public WireComponent {
 public:
  std::string propName;
  bool kinematic = false;
  platform::engine::Ref<platform::engine::Transform> centerPoint;
  float distance = 1;  // m
  // The name is a template of a prop that is no wire device.
  bool objectIsCorrect = false;

  void ShowVisualDebug(bool value) override;
  std::string GetInfo() override;
  VariantDict GetInstantiationData() override;

  void Awake() override;

 private:
  void OnStart(const VariantList*);
};
