// The cost of the frame loop: 10,000 objects with one frame hook each, against
// a plain loop making the same virtual calls over the same components.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/engine/Engine.h"

using namespace platform::engine;

namespace {

class Spinner : public Component {
 public:
  float angle = 0;
  void Update() override { angle += 1.f; }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  constexpr int kObjects = 10000;
  constexpr int kFrames = 400;
  EngineOptions options;
  options.name = "bench";
  options.assetsDir = SANDBOX_ASSETS_DIR;
  options.application.persistentDataPath = std::filesystem::temp_directory_path() / "sandbox-bench-engine";
  options.logToStderr = false;
  Engine engine(options);
  std::vector<Component*> components;
  for (int i = 0; i < kObjects; ++i)
    components.push_back(&engine.CreateGameObject("o").AddComponent<Spinner>());
  engine.Tick(0.f);  // Start everything

  using Clock = std::chrono::steady_clock;
  std::vector<double> frame, plain;
  for (int round = 0; round < kFrames; ++round) {
    auto t0 = Clock::now();
    // A frame with no physics step due: the hook loop dominates.
    engine.Tick(0.f);
    auto t1 = Clock::now();
    for (Component* c : components) c->Update();
    auto t2 = Clock::now();
    frame.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    plain.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
  }
  double perHook = Median(frame) / kObjects;
  double perCall = Median(plain) / kObjects;
  std::printf("objects: %d\n", kObjects);
  std::printf("frame: %.1f us\n", Median(frame) / 1000.0);
  std::printf("hook call: %.2f ns\n", perHook);
  std::printf("plain virtual call: %.2f ns\n", perCall);

  // Looking components up by type, as game code does every frame.
  auto t3 = Clock::now();
  size_t found = 0;
  for (int round = 0; round < 20; ++round)
    for (Component* c : components) found += c->GetComponent<Spinner>() != nullptr;
  auto t4 = Clock::now();
  std::printf("GetComponent: %.2f ns (%zu found)\n",
              std::chrono::duration<double, std::nano>(t4 - t3).count() / (20.0 * kObjects), found);
  std::printf("ratio: %.2f (target <= 3)\n", perHook / perCall);
  return 0;
}
