// PlayerHealth: a player's health and shield, on the player root of every
// copy. Only the owner's copy changes them: damage found on another client
// (the shooter's, an explosion's) is sent to the owner by the remote call
// "TakeDamage". The owner applies immortality, the shield and the health,
// tells the player's events (OnHealthChanged, OnPlayerDeath), regenerates
// 1 health every 0.5 s from 10 s after the last damage, and restores full
// health on respawn.
//
// HitBox: a part of the player's body that weapons and explosions hit (an
// ITakeDamage on the part's collider object). It applies the room's "PvP"
// rule and its multiplier (tripled for a part named "...Head...") on the
// client that caused the damage, and passes the amount to PlayerHealth.
#pragma once

#include <cstdint>

#include "platform/core/Math.h"
#include "platform/engine/Routine.h"
#include "platform/net/StateStream.h"
#include "player/PlayerBehaviour.h"
#include "world/ITakeDamage.h"

class PlayerHealth : public PlayerBehaviour {
 public:
  float maxHealth = 100;
  float maxShield = 100;
  float CurrentHealth = 100;  // not clamped at 0 by damage
  float CurrentShield = 0;
  bool immortality = false;

  static constexpr float kRegenerationDelay = 10;  // s after the last damage
  static constexpr float kRegenerationStep = 0.5f; // s per health point
  static constexpr float kShieldCap = 100;         // a hit leaves at most this much shield
  static constexpr float kOverflowCap = 1000;      // most damage a hit passes through the shield

  void TakeDamage(float damage);
  void Heal(int32_t amount);
  // Adds to the shield, up to maxShield.
  void SetShield(int32_t amount);
  void StartImmortalityTimer(float seconds);
  bool Immortality() const { return immortality; }
  float MaxHealth() const { return maxHealth; }
  float MaxShield() const { return maxShield; }

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void ApplyDamage(float damage);
  void RaiseHealthChanged();
  void OnDeath(platform::core::Vector3 velocity);
  void OnRespawn();
  platform::engine::Routine Regeneration();
  platform::engine::Routine ImmortalityTimer(float seconds);
  void TakeDamageRpc(float damage, const platform::net::MessageInfo& info);
  bool IsDead() const;

  platform::engine::RoutineHandle regeneration_ = 0, immortalityTimer_ = 0;
  bool regenerating_ = false, immortalityRunning_ = false, listening_ = false;
};

class HitBox : public PlayerBehaviour, public ITakeDamage {
 public:
  float multiplier = 1;

  void Awake() override;
  void TakeDamage(float damage) override;
  bool CanDamage() const override { return true; }
  bool IsBoby() const override { return true; }

 private:
  bool tripled_ = false;
};
