// bench_weapons: one player offline on the map "Track" among 400 crates,
// shooting with the rifle.
//
// Figures: the cost of one shot (FireRayCast: the spread, the ray against
// every collider on its line, the nearest hit, the mark and the push) while
// the crates stand in front of the player, and the frame time while "Fire1"
// is held at the rifle's ten shots a second.
#include <fmt/format.h>

#include <chrono>
#include <memory>

#include "BenchEngine.h"
#include "platform/engine/Engine.h"
#include "platform/net/NetworkClient.h"
#include "platform/physics/Rigidbody.h"
#include "session/GameManager.h"
#include "weapons/PlayerWeaponManager.h"
#include "weapons/WeaponSelection.h"
#include "world/TemplateNames.h"

using namespace platform;
using bench::Clock;
using bench::Micros;

namespace {

constexpr int kCrates = 400;
constexpr int kShots = 20000;
constexpr int kFrames = 500;

}  // namespace

int main() {
  bench::BenchEngine bench("weapons");
  auto& e = bench.engine;
  e->Service<net::NetworkClient>().SetOfflineMode(true);
  if (!e->LoadScene("Track") || !e->Instantiate("GameManager", core::Vector3::zero(), core::Quaternion::identity())) {
    fmt::print(stderr, "bench_weapons: the map did not start\n");
    return 1;
  }
  for (int i = 0; i < 5; ++i) e->Tick(0.02f);
  GameManager* game = GameManager::Instance(*e);
  auto* weapons = game && game->Player ? game->Player->GetComponent<PlayerWeaponManager>() : nullptr;
  auto* bar = WeaponSelection::Instance(*e);
  if (!weapons || !bar) {
    fmt::print(stderr, "bench_weapons: no player or weapon bar\n");
    return 1;
  }
  bar->AddWeapon("Rifle", true);
  e->Tick(0.02f);
  // A block of crates in front of the view, 20 wide and 20 deep.
  auto& camera = *game->PlayerManager->worldCamera;
  core::Vector3 eye = camera.position();
  for (int i = 0; i < kCrates; ++i) {
    core::Vector3 at = eye + core::Vector3(static_cast<float>(i % 20 - 10) * 1.1f, 0, 4 + static_cast<float>(i / 20) * 1.1f);
    if (auto* crate = e->Instantiate(world::ResolveTemplateName(*e, "Crate"), at, core::Quaternion::identity()))
      crate->GetComponent<physics::Rigidbody>()->SetKinematic(true);
  }
  e->Tick(0.02f);
  camera.SetRotation(core::Quaternion::LookRotation(core::Vector3(0, 0, 1)));
  LocalWeapon* rifle = weapons->currentLocalWeapon.get();

  auto start = Clock::now();
  for (int i = 0; i < kShots; ++i) {
    rifle->ammoInClip = rifle->clipSize;
    rifle->lastFired = -100;
    weapons->FireRayCast();
  }
  double perShot = Micros(Clock::now() - start) / kShots;

  e->input().MouseButton(0, true);
  rifle->hasAmmo = 100000;
  start = Clock::now();
  for (int i = 0; i < kFrames; ++i) e->Tick(0.02f);
  double perFrame = Micros(Clock::now() - start) / kFrames / 1000.0;
  e->input().MouseButton(0, false);

  fmt::print("bench_weapons: {} crates in front of the player\n", kCrates);
  fmt::print("  one shot (FireRayCast)            {:8.2f} us\n", perShot);
  fmt::print("  frame while firing (10 shots/s)   {:8.3f} ms\n", perFrame);
  return 0;
}
