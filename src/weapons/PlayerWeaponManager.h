// PlayerWeaponManager: the weapons of one player, on every copy of the player.
//
// On the owner's copy it makes one first-person weapon per catalogue entry
// under the view, switches between them as the weapon bar selects, reads
// "Fire1" and "Reload", shoots by ray from the middle of the view, damages
// what it hits (ITakeDamage), keeps the clip and reserve counts and streams
// the selected weapon and each shot. On every copy it makes the third-person
// models, shows the selected one in the body's hands, and on other clients'
// copies replays streamed shots as sound, muzzle flash and impact marks only:
// a replayed shot never deals damage.
//
// Streamed by the player's network view, in this order: the owner's selected
// weapon (text), whether a shot happened since the last write, and after a
// shot its origin and direction (3-vectors).
//
// Contents: fields | operations | shooting | hooks
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ObjectPool.h"
#include "platform/core/Math.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Transform.h"
#include "platform/net/StateStream.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/scene/SceneTypes.h"
#include "player/PlayerBehaviour.h"
#include "player/PlayerEnums.h"
#include "weapons/LocalWeapon.h"

class WeaponDatabase;
class WeaponData;

class PlayerWeaponManager : public PlayerBehaviour, public platform::net::NetworkObserved {
 public:
  using Vector3 = platform::core::Vector3;
  template <class T>
  using Ref = platform::engine::Ref<T>;

  // --- fields ----------------------------------------------------------------------
  bool reload = false;  // a reload runs
  Ref<platform::engine::Transform> physicsGunNetworkPoint;
  Ref<platform::engine::Transform> localWeaponRoot;
  Ref<platform::engine::GameObject> muzzleFlash;
  std::vector<Ref<LocalWeapon>> localWeapons;      // owner only
  std::vector<Ref<NetworkWeapon>> networkWeapons;  // every copy
  platform::engine::AssetRef<platform::engine::GameObject> impactTemplate;  // bullet-hole mark
  // Flesh bleeds instead (the scene's ParticleManager shows the blood).
  platform::scene::CullingMask localFireMask, networkFireMask;
  const ::WeaponDatabase* weaponDatabase = nullptr;
  Ref<LocalWeapon> currentLocalWeapon;
  Ref<NetworkWeapon> currentNetworkWeapon;
  bool syncFire = false;
  bool needReload = false;
  Ref<LocalWeapon> lastLocalWeapon;
  float networkLastFired = -1;
  Vector3 networkFirePosition, networkFireDirection;
  bool isMuzzleFlash = false;
  Ref<platform::engine::GameObject> networkMuzzleFlash;  // owner only
  ObjectPoolCycle impactPool;

  static constexpr int kImpactCount = 20;
  static constexpr float kHitPush = 100;

  // --- operations --------------------------------------------------------------------
  void ChangeLocalWeapon(const std::string& name);
  void ChangeNetworkWeapon(const std::string& name);
  void SetNetworkWeaponsVisible(bool visible);
  // Adds one clip to the selected weapon's reserve (ammunition pick-up).
  void AddAmmo();
  // The tool gun and the physics gun announce a use.
  void SyncFire();
  void Reload();
  // Whether the selected weapon may fire now (may start its reload instead).
  bool CheckAmmo();
  // One shot of the selected weapon (owner).
  void FireRayCast();
  // Replays a streamed shot (other clients): sound, flash, marks; no damage.
  void SyncShotingNetwork(Vector3 position, Vector3 direction);
  LocalWeapon* FindLocalWeapon(const std::string& name) const;
  NetworkWeapon* FindNetworkWeapon(const std::string& name) const;

  // The nearest hit along the ray (direction normalised here) within
  // `distance` against `mask`, leaving out every collider of `ignoredRoot`'s
  // hierarchy (the shooter's own body); false when nothing else is hit.
  static bool NearestHitIgnoring(platform::engine::Engine& engine, Vector3 origin, Vector3 direction, float distance,
                                 platform::engine::LayerMask mask, const platform::engine::Transform* ignoredRoot,
                                 platform::physics::RaycastHit& out);
  // The shot's direction: forward plus up and right, each scaled by a draw
  // from [-inaccuracy, inaccuracy].
  static Vector3 SpreadDirection(Vector3 forward, Vector3 up, Vector3 right, float inaccuracy,
                                 platform::core::Random& random);

  // --- hooks ---------------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) override;

 private:
  void LoadLocalWeapons();
  void LoadNetworkWeapons();
  void AddDefaultWeapons();
  void OnViewChanged();
  void OnPlayerChangeState();
  void OnRespawn();
  void UpdateShooting();
  void FinishReload();
  void StartReloadNow();
  void ImpactEffect(platform::engine::Transform* hit, Vector3 point, Vector3 normal);
  void PlayNetworkParticle();
  void RunMuzzleFlash();
  platform::engine::Routine MuzzleFlash(Ref<platform::engine::GameObject> flash);
  platform::engine::GameObject* ThirdPersonFlash() const;
  ::PlayerView View() const;
  bool IsOwner() const;
  void SyncShot();

  bool pushedReload_ = false;  // what the player's sync was last told
  std::string streamedWeapon_;  // the owner's weapon as last streamed, until the models exist
  platform::core::ListenerId selectListener_ = 0;
  bool listening_ = false;
};
