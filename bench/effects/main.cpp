// Bursts of 100 explosion effects: the time per effect shown from the
// ParticleManager's pool once it has grown to the burst (warm), against
// making and destroying a fresh copy of the same template each time, and the
// objects the engine holds after each warm burst (which must not grow).
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/scene/Audio.h"
#include "platform/scene/ParticleSystem.h"
#include "world/ParticleManager.h"

namespace engine = platform::engine;
using bench::Clock;
using bench::Micros;

namespace {

constexpr int kBurst = 100;
constexpr int kRounds = 30;

}  // namespace

int main() {
  bench::BenchEngine bench("effects");
  auto& e = bench.engine;
  engine::GameObject& holder = e->CreateGameObject("Effects");
  auto& effects = holder.AddComponent<ParticleManager>();
  effects.explodeTemplate.name = "Effects/Explosion";
  effects.Awake();
  engine::GameObject* prototype = e->resources().LoadTemplate("Effects/Explosion");
  if (!prototype || !effects.explodeParticlePool.template_) {
    fmt::print(stderr, "bench_effects: no explosion template\n");
    return 1;
  }
  // Every object of the scene, inactive ones included.
  auto objects = [&] {
    size_t n = 0;
    e->ForEachSceneObject(true, [&](engine::GameObject&) {
      ++n;
      return true;
    });
    return n;
  };

  // Warm-up: one burst, back in the pool after 3 s.
  for (int i = 0; i < kBurst; ++i) effects.InstantiateExplodeParticle({static_cast<float>(i), 1, 0});
  for (int i = 0; i < 170; ++i) e->Tick(0.02f);
  size_t warm = objects();

  Clock::duration pooled{}, fresh{};
  size_t most = warm;
  for (int round = 0; round < kRounds; ++round) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kBurst; ++i) effects.InstantiateExplodeParticle({static_cast<float>(i), 1, 0});
    pooled += Clock::now() - start;
    most = std::max(most, objects());
    for (int i = 0; i < 170; ++i) e->Tick(0.02f);

    std::vector<engine::GameObject*> made;
    start = Clock::now();
    for (int i = 0; i < kBurst; ++i) {
      engine::GameObject* copy = e->Instantiate(*prototype);
      copy->transform().SetPosition({static_cast<float>(i), 1, 0});
      for (auto* particles : copy->GetComponentsInChildren<platform::scene::ParticleSystem>()) particles->Play();
      for (auto* audio : copy->GetComponentsInChildren<platform::scene::AudioSource>()) audio->Play();
      made.push_back(copy);
    }
    for (engine::GameObject* object : made) e->Destroy(object);
    e->Tick(0.02f);
    fresh += Clock::now() - start;
  }
  double perPooled = Micros(pooled) / (kRounds * kBurst), perFresh = Micros(fresh) / (kRounds * kBurst);
  fmt::print("explosion effects, bursts of {} x {} rounds\n", kBurst, kRounds);
  fmt::print("  pooled (warm): {:.2f} us per effect\n", perPooled);
  fmt::print("  fresh copy + destroy: {:.2f} us per effect ({:.1f}x the pooled)\n", perFresh, perFresh / perPooled);
  fmt::print("  scene objects after warm-up: {}, most during warm bursts: {} (growth {})\n", warm, most,
             static_cast<long>(most) - static_cast<long>(warm));
  return most == warm ? 0 : 1;
}
