// The settle time of one input change in a circuit of 10,000 logic gates (long
// chains and a wide tree of OR gates, every gate changing), and the ratio to a
// plain recursive function that propagates the same change over the same
// circuit shape held in flat arrays, measured in the same run.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/engine/Engine.h"
#include "wires/Circuit.h"  // tests/wires

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGates = 10000;
constexpr int kChains = 2;
constexpr int kChainLength = 2000;
constexpr int kRounds = 200;

// The reference: the same OR gates, each a node with its inputs and outputs.
struct Node {
  bool signal = false;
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
      bool any = false;
      for (int in : nodes[out].inputs) any = any || nodes[in].signal;
      Set(out, any);
    }
  }
};

Reference BuildReference() {
  Reference r;
  r.nodes.resize(1);
  auto wire = [&](int from, int to) {
    r.nodes[from].outputs.push_back(to);
    r.nodes[to].inputs.push_back(from);
  };
  for (int c = 0; c < kChains; ++c) {
    int previous = 0;
    for (int i = 0; i < kChainLength; ++i) {
      r.nodes.emplace_back();
      int node = static_cast<int>(r.nodes.size()) - 1;
      wire(previous, node);
      previous = node;
    }
  }
  std::vector<int> tree;
  for (int k = 0; static_cast<int>(r.nodes.size()) - 1 < kGates; ++k) {
    r.nodes.emplace_back();
    int node = static_cast<int>(r.nodes.size()) - 1;
    wire(k == 0 ? 0 : tree[(k - 1) / 2], node);
    tree.push_back(node);
  }
  return r;
}

// Milliseconds of the best of `rounds` of one change (alternately on and off).
template <class Change>
double BestMs(int rounds, Change change) {
  double best = 1e30;
  bool value = true;
  for (int i = 0; i < rounds; ++i, value = !value) {
    auto start = Clock::now();
    change(value);
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  platform::engine::EngineOptions options;
  options.name = "bench_wires";
  options.assetsDir = SANDBOX_ASSETS_DIR;
  options.logToStderr = false;
  platform::engine::Engine engine(options);
  wirestest::Circuit circuit(engine);
  wirestest::MixedCircuit wired = wirestest::BuildMixedCircuit(circuit, kGates, kChains, kChainLength);
  Reference reference = BuildReference();

  int lit = 0;
  double settle = BestMs(kRounds, [&](bool value) { wired.input->Signal(value); });
  wired.input->Signal(true);
  for (const LogicGate* gate : wired.gates) lit += gate->Signal() ? 1 : 0;
  double plain = BestMs(kRounds, [&](bool value) { reference.Set(0, value); });
  reference.Set(0, true);
  int referenceLit = 0;
  for (size_t i = 1; i < reference.nodes.size(); ++i) referenceLit += reference.nodes[i].signal ? 1 : 0;

  fmt::print("gates: {} ({} lit, reference {})\n", wired.gates.size(), lit, referenceLit);
  fmt::print("settle: {:.3f} ms (target <= 1 ms)\n", settle);
  fmt::print("plain recursive: {:.3f} ms\n", plain);
  fmt::print("ratio: {:.2f} (target <= 5)\n", settle / plain);
  return lit == kGates && referenceLit == kGates ? 0 : 1;
}
