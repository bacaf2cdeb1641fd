// Timer: one pulse of its signal "Time" seconds after the first rising input;
// rising inputs during the wait are ignored. Setting "Time" (float, 1).
#pragma once

#include "wires/WireComponent.h"

class Timer : public WireComponent {
 public:
  float timeDelay = 1;  // s
  bool started = false;

  std::string GetInfo() override;
  VariantDict GetInstantiationData() override;

  void Awake() override;

 private:
  void OnStart(const VariantList*);
};
