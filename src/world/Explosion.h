// Explosion: what a blast does to the objects around it. Every root object
// with a collider within the radius is handled once (the first collider met
// of each root decides): its ITakeDamage (on the collider's object, else on
// the root) takes the whole damage within kFullDamageDistance and damage / d
// beyond, d the distance to that collider's object; its rigid body (likewise
// looked up) gets an explosion force.
#pragma once

#include <cstdint>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"

namespace platform::engine {
class Engine;
class GameObject;
}  // namespace platform::engine

namespace world {

struct Blast {
  platform::core::Vector3 centre;
  float radius = 5;
  float damage = 100;
  float force = 2500;
  uint32_t layerMask = ~0u;
  // The exploding object's root: never pushed, and never damaged when skipSelf.
  const platform::engine::GameObject* self = nullptr;
  bool skipSelf = true;
  // False on clients that only push their copies while another client deals the damage.
  bool dealDamage = true;
};

inline constexpr float kFullDamageDistance = 4;

// The damage at distance d.
float BlastDamage(float damage, float d);
void Explode(platform::engine::Engine& engine, const Blast& blast);

}  // namespace world
