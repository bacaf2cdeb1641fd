// Dynamite: explodes on every rising input, on every client (each copy deals
// its damage through ITakeDamage and pushes its copies of the bodies around).
// With "Destroy" (boolean, false) it explodes once, hides its charge and is
// destroyed destoyTime seconds later.
#pragma once

#include <cstdint>

#include "platform/engine/Object.h"
#include "wires/WireComponent.h"
#include "world/Explosion.h"

class Dynamite : public WireComponent {
 public:
  float radius = 5;    // m
  float damage = 100;  // at 4 m or closer; damage / d further away
  float force = 2500;
  bool destroy = false;
  float destoyTime = 2;  // s
  int32_t layerMask = -1;  // the layers hit (bits; -1 every layer)
  platform::engine::Ref<platform::engine::GameObject> visualObject;
  bool exploded = false;
  // Explosions so far on this client.
  int32_t explosions = 0;

  void Explode();
  std::string GetInfo() override;
  VariantDict GetInstantiationData() override;

  void Awake() override;

  // Within this distance the whole damage is dealt.
  static constexpr float kFullDamageDistance = world::kFullDamageDistance;
};
