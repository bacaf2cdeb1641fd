// The settle time of one input change in a circuit of 10,000 logic gates (long
// chains and a wide tree of OR gates, every gate changing), and the ratio to a
// plain recursive function that propagates the same change over the same
// circuit held in flat arrays, measured in the same run.
//
// The reference is read off the wired circuit itself (same components in the
// same order, same wires in the same order) and computes every gate as the
// gates do (LogicGate::Output of its mode, the number of inputs on and the
// number of inputs), so the two differ only in how they walk.
//
//   bench_wires [rounds]   (default 200; each round is one change, on and off in turn)
//
// Last, the time the circuit takes to go (the engine destroying its scene).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/engine/Engine.h"
#include "wires/Circuit.h"  // tests/wires

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGates = 10000;
constexpr int kChains = 2;
constexpr int kChainLength = 2000;

// The reference: each component a node with its inputs and outputs.
struct Node {
  bool signal = false;
  LogicGate::Mode mode = LogicGate::Mode::AND;
  std::vector<int> inputs;
  std::vector<int> outputs;
};

struct Reference {
  std::vector<Node> nodes;  // node 0 is the input

  void Set(int node, bool value) {
    Node& n = nodes[node];
    if (n.signal == value) return;
    n.signal = value;
    for (int out : n.outputs) {
      const Node& gate = nodes[out];
      int on = 0;
      for (int in : gate.inputs) on += nodes[in].signal ? 1 : 0;
      Set(out, LogicGate::Output(gate.mode, on, static_cast<int>(gate.inputs.size())));
    }
  }
};

Reference ReferenceOf(const wirestest::MixedCircuit& wired) {
  std::vector<WireComponent*> components{wired.input};
  components.insert(components.end(), wired.gates.begin(), wired.gates.end());
  std::unordered_map<const WireComponent*, int> index;
  for (size_t i = 0; i < components.size(); ++i) index[components[i]] = static_cast<int>(i);
  Reference r;
  r.nodes.resize(components.size());
  for (size_t i = 0; i < components.size(); ++i) {
    Node& node = r.nodes[i];
    node.signal = components[i]->Signal();
    if (i > 0) node.mode = static_cast<LogicGate*>(components[i])->mode;
    for (const auto& target : components[i]->connectedWireComponets) node.outputs.push_back(index.at(target.get()));
    for (const auto& input : components[i]->attachedWireComponents) node.inputs.push_back(index.at(input.get()));
  }
  return r;
}

struct Times {
  double min = 0;
  double median = 0;
};

// Milliseconds of `rounds` changes (alternately on and off): the least and the median.
template <class Change>
Times Measure(int rounds, Change change) {
  std::vector<double> ms;
  bool value = true;
  for (int i = 0; i < rounds; ++i, value = !value) {
    auto start = Clock::now();
    change(value);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
  platform::engine::EngineOptions options;
  options.name = "bench_wires";
  options.assetsDir = SANDBOX_ASSETS_DIR;
  options.logToStderr = false;
  auto owned = std::make_unique<platform::engine::Engine>(options);
  platform::engine::Engine& engine = *owned;
  wirestest::Circuit circuit(engine);
  wirestest::MixedCircuit wired = wirestest::BuildMixedCircuit(circuit, kGates, kChains, kChainLength);
  Reference reference = ReferenceOf(wired);

  int lit = 0;
  Times settle = Measure(rounds, [&](bool value) { wired.input->Signal(value); });
  wired.input->Signal(true);
  for (const LogicGate* gate : wired.gates) lit += gate->Signal() ? 1 : 0;
  Times plain = Measure(rounds, [&](bool value) { reference.Set(0, value); });
  reference.Set(0, true);
  int referenceLit = 0;
  for (size_t i = 1; i < reference.nodes.size(); ++i) referenceLit += reference.nodes[i].signal ? 1 : 0;

  fmt::print("gates: {} ({} lit, reference {}), {} rounds\n", wired.gates.size(), lit, referenceLit, rounds);
  fmt::print("settle: min {:.3f} ms, median {:.3f} ms (target <= 1 ms)\n", settle.min, settle.median);
  fmt::print("plain recursive: min {:.3f} ms, median {:.3f} ms\n", plain.min, plain.median);
  fmt::print("ratio: {:.2f} of the minimums, {:.2f} of the medians (target <= 5)\n", settle.min / plain.min,
             settle.median / plain.median);
  // Tearing the circuit down (every component leaves the scene and the registry).
  auto start = Clock::now();
  owned.reset();
  fmt::print("teardown of the circuit: {:.0f} ms\n", std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  return lit == kGates && referenceLit == kGates ? 0 : 1;
}
