// LocalWeapon: a first-person weapon, on the root of its template. The weapon
// manager makes one per catalogue entry on the owner's copy of the player,
// under the view, and activates the selected one; ammunition and animation
// state stay on it across switches.
//
// Its animation runs the first-person controller "FpvWeapon" with this
// weapon's four clips in place of "Fire", "Idle", "Reload" and "Draw"; the
// controller's triggers "Shoot" and "Reload" and its integer "bullets" are set
// here.
//
// NetworkWeapon: the same weapon as the body holds it, seen by everyone else
// (and by the owner in third person); one per entry on every copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Transform.h"
#include "platform/scene/Animator.h"
#include "platform/scene/AnimationClip.h"
#include "platform/scene/Audio.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/ParticleSystem.h"

class WeaponData;

enum class TypeWeapon : int32_t { Melee = 0, Rifle = 1, Shotgun = 2, Grenade = 3, PhysicsGun = 4, Empty = 5 };

class LocalWeapon : public platform::engine::Component {
 public:
  TypeWeapon type = TypeWeapon::Rifle;
  platform::engine::Ref<platform::engine::Transform> muzzleFlashPoint;
  float lastFired = -1e9f;  // game time of the last shot (set by the weapon manager)
  platform::engine::Ref<platform::scene::AudioSource> audioSource;
  int32_t hasAmmo = 0;     // cartridges in reserve
  int32_t ammoInClip = 0;  // cartridges in the clip
  float inaccuracy = 0, fireRate = 1, distance = 100;
  int32_t clipSize = 0;
  float damage = 0;
  platform::engine::AssetRef<platform::scene::Avatar> avatar;
  platform::engine::AssetRef<platform::scene::AnimationClip> fireClip, idleClip, reloadClip, drawClip;
  bool simpleDraw = false;
  std::shared_ptr<platform::scene::AnimatorOverrideController> animatorOverrideController;
  platform::engine::Ref<platform::scene::Animator> animator;
  std::string fireSound, reloadSound, drawSound;

  // Takes the entry's numbers and sounds, fills the ammunition, finds the
  // animator and the parent's audio source, and (except for Empty) sets up
  // the animation.
  void Init(const WeaponData& entry);
  void SetupAnimation();
  // Full clip and five clips in reserve.
  void Reset();
  void Fire();
  void Reload();
  // Plays the draw sound and, with simpleDraw, the scale-up from (1, 0.8, 1).
  void Draw();
  // The reload animation plays (or is about to: its trigger is set or the
  // animator fades into it). A shotgun's reload states are tagged "Reload".
  bool IsReloading() const;
  bool IsNotShooting() const { return type == TypeWeapon::PhysicsGun || type == TypeWeapon::Empty; }
  bool IsAmmoWeapon() const {
    return type != TypeWeapon::Melee && type != TypeWeapon::PhysicsGun && type != TypeWeapon::Empty;
  }

  void OnEnable() override;

 private:
  void PlayOnce(const std::string& clip);
  platform::engine::Routine SimpleDraw();
  platform::engine::RoutineHandle drawRoutine_{};
  bool drawing_ = false;
};

class NetworkWeapon : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::engine::Transform> muzzleFlashPoint;
  platform::engine::Ref<platform::scene::ParticleSystem> particle;  // played on shots
  float animatorWeaponIndex = 0;
  bool correctBoneRotation = false;
  platform::core::Vector3 correctedBoneRotation;
  std::vector<platform::engine::Ref<platform::scene::MeshRenderer>> meshRenderers;  // owner's copy only

  void Init(const WeaponData& entry, bool loadMeshRenderer);
};
