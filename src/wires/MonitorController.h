// MonitorController: on a rising input, pulses its signal with the payload
// [text, colour name], which every monitor wired from it shows. It drives
// monitors only. Settings "Text" and "Background color" (strings).
#pragma once

#include <string>

#include "wires/WireComponent.h"

class MonitorController : public WireComponent {
 public:
  std::string text;
  std::string color;

  bool TryConnect(WireComponent& wire) override { return wire.type == WireType::Monitor; }
  std::string GetInfo() override;
  VariantDict GetInstantiationData() override;

  void Awake() override;

 private:
  void OnStart(const VariantList*);
};
