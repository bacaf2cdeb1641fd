// Circuits of wire components built straight in one engine, without a room or
// templates: each component is a scene object with a network view (a fixed
// view id) and the device component, registered in the scene's registry. For
// tests and the benchmark of big circuits.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/net/NetworkView.h"
#include "world/NetworkObjectManager.h"
#include "wires/LogicGate.h"
#include "wires/WireComponent.h"

namespace wirestest {

class Circuit {
 public:
  explicit Circuit(platform::engine::Engine& engine) : engine_(engine) {
    engine_.CreateGameObject("Registry").AddComponent<NetworkObjectManager>();
  }

  // A component of type T (a WireComponent) under the next view id.
  template <class T>
  T& Add(const char* name = "Wire") {
    platform::engine::GameObject& object = engine_.CreateGameObject(name);
    object.AddComponent<platform::net::NetworkView>().SetViewID(nextId_++);
    return object.AddComponent<T>();
  }
  LogicGate& Gate(LogicGate::Mode mode) {
    LogicGate& gate = Add<LogicGate>("LogicGate");
    gate.mode = mode;
    return gate;
  }
  static void Wire(WireComponent& from, WireComponent& to) { from.ConnectToWireComponent(to.ViewId(), false); }

 private:
  platform::engine::Engine& engine_;
  int32_t nextId_ = 1000;
};

// The benchmark's circuit: `chains` chains of `chainLength` OR gates from the
// input, and a binary tree of OR gates fanning out from the input, `total`
// gates in all.
struct MixedCircuit {
  WireComponent* input = nullptr;
  std::vector<LogicGate*> gates;
  std::vector<LogicGate*> chainEnds;
};

inline MixedCircuit BuildMixedCircuit(Circuit& circuit, int total, int chains, int chainLength) {
  MixedCircuit out;
  out.input = &circuit.Add<WireComponent>("Input");
  for (int c = 0; c < chains; ++c) {
    WireComponent* previous = out.input;
    for (int i = 0; i < chainLength; ++i) {
      LogicGate& gate = circuit.Gate(LogicGate::Mode::OR);
      Circuit::Wire(*previous, gate);
      out.gates.push_back(&gate);
      previous = &gate;
    }
    out.chainEnds.push_back(static_cast<LogicGate*>(previous));
  }
  // The tree: gate k is driven by gate (k - 1) / 2 of the tree, its root by the input.
  std::vector<LogicGate*> tree;
  for (int k = 0; static_cast<int>(out.gates.size()) < total; ++k) {
    LogicGate& gate = circuit.Gate(LogicGate::Mode::OR);
    Circuit::Wire(k == 0 ? *out.input : static_cast<WireComponent&>(*tree[(k - 1) / 2]), gate);
    tree.push_back(&gate);
    out.gates.push_back(&gate);
  }
  return out;
}

}  // namespace wirestest
