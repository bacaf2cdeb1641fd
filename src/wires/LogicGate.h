// LogicGate: its signal is a function of its inputs' signals, recomputed on
// every client whenever an input changes or is wired to it. Setting "Mode":
// a Mode value as an integer, or its name ("NAND"); anything else is AND.
#pragma once

#include <optional>
#include <string_view>

#include "wires/WireComponent.h"

class LogicGate : public WireComponent {
 public:
  enum class Mode : int32_t { AND, OR, XOR, NAND, NOR, XNOR };

  // Watched: the signal walk keeps a copy of it (Watched.h).
  wires::Watched<Mode> mode = Mode::AND;

  // The output for onCount inputs on out of count.
  static bool Output(Mode mode, int onCount, int count) {
    int offCount = count - onCount;
    switch (mode) {
      case Mode::AND: return onCount == count;
      case Mode::OR: return onCount > 0;
      case Mode::XOR: return onCount % 2 == 1;
      case Mode::NAND: return offCount > 0;
      case Mode::NOR: return offCount == count;
      case Mode::XNOR: return onCount % 2 == 0;
    }
    return false;
  }
  static std::string_view ModeName(Mode mode);
  static std::optional<Mode> ModeFromName(std::string_view name);

  void OnAttachedSignalChanged(WireComponent& attachedComponent) override;
  std::string GetInfo() override;
  VariantDict GetInstantiationData() override;

  void Awake() override;

 private:
  void OnStart(const VariantList*) { Signal(true); }
  void OnStop() { Signal(false); }
};
