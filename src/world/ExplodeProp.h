// ExplodeProp: a prop that catches fire when damaged, burns down and
// explodes, damaging and pushing what is around it (a fuel barrel, a gas
// canister).
//
// Damage is applied by the prop's owner; other clients forward it with the
// remote call "TakeDamage". The burning routine runs wherever it was started
// (on other clients it shows the fire and forwards its ticks). Every client
// runs the explosion (effect, pushes on its copies of the bodies, the model
// hidden), but only the owner deals the blast's damage: each damageable
// thing routes damage to its own owner, so one client dealing it keeps it to
// one hit per explosion.
//
// State stream: the Prop stream, then burning and exploded.
#pragma once

#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/scene/ParticleSystem.h"
#include "world/ITakeDamage.h"
#include "world/Prop.h"

class ExplodeProp : public Prop, public ITakeDamage {
 public:
  float radius = 6;
  float damage = 100;
  float force = 2500;
  float destoyTime = 2;  // s from the explosion to removal
  platform::engine::Ref<platform::engine::GameObject> visualObject;
  platform::engine::Ref<platform::scene::ParticleSystem> fireParticle;
  bool exploded = false;
  bool burning = false;
  float hp = 100;  // meaningful on the owner
  // Explosions so far on this client (one at most).
  int explosions = 0;

  void TakeDamage(float amount) override;
  bool CanDamage() const override { return true; }
  bool IsBoby() const override { return false; }
  void Explode();

  void Awake() override;
  void OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) override;

  static constexpr float kFuseTime = 0.5f;   // s from hp at 0 to the explosion
  static constexpr float kBurnTick = 0.5f;   // s between burn damage
  static constexpr float kBurnDamage = 20;

 private:
  platform::engine::Routine Burning();
  void StartBurning();
  void ScheduleExplosion();
  void TakeDamageRpc(float amount, const platform::net::MessageInfo& info);
  bool Owner() const;

  platform::engine::RoutineHandle burningRoutine_ = 0;
  bool explosionScheduled_ = false;
};
