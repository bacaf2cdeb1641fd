/*
 * Drives a player's weapons: on the owner's copy it reads input, fires, reloads and switches; on
 * the other copies it replays what the stream brings. The owner's selection arrives from the
 * weapon bar, and Update advances reloads before it considers a shot. A shot casts a ray, applies
 * damage and leaves its ray and the syncFire flag for the next stream write. Other clients read
 * that and show sound, flash and impact without dealing damage. Start must have loaded the weapon
 * lists before any switch can succeed.
 */
#include "weapons/PlayerWeaponManager.h"

#include <algorithm>
#include <cmath>

#include "foundation/GameExtensions.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Reflect.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Animator.h"
#include "platform/scene/Audio.h"
#include "platform/scene/ParticleSystem.h"
#include "platform/scene/SceneFields.h"
#include "platform/ui/UISystem.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerManager.h"
#include "player/PlayerSync.h"
#include "ui/UIController.h"
#include "weapons/Crosshair.h"
#include "weapons/WeaponDatabase.h"
#include "weapons/WeaponSelection.h"
#include "world/ITakeDamage.h"
#include "world/ParticleManager.h"

using platform::core::Quaternion;
using platform::core::Vector3;
using platform::engine::GameObject;
using platform::engine::Transform;
using platform::physics::RaycastHit;

SANDBOX_COMPONENT(PlayerWeaponManager) {
  t.Field("physicsGunNetworkPoint", &PlayerWeaponManager::physicsGunNetworkPoint);
  t.Field("localWeaponRoot", &PlayerWeaponManager::localWeaponRoot);
  t.Field("muzzleFlash", &PlayerWeaponManager::muzzleFlash);
  t.Field("impactTemplate", &PlayerWeaponManager::impactTemplate);
  t.Field("localFireMask", &PlayerWeaponManager::localFireMask);
  t.Field("networkFireMask", &PlayerWeaponManager::networkFireMask);
}

namespace {
// These names are looked up among the catalogue entries' names, and the first one is added to the
// bar with its flag set.
const char* const kDefaultWeapons[] = {"PhysicsGun", "ToolBaton", "Hands", "Pistol"};
constexpr const char* kSeatedWeapon = "Empty";
constexpr float kMuzzleFlashSeconds = 0.04f;

// The ITakeDamage of a hit: on the hit object, else on the nearest parent.
ITakeDamage* DamageOf(Transform* hit) {
  if (!hit) return nullptr;
  return hit->gameObject().GetComponentInParent<ITakeDamage>(true);
}
// Scaled alike along its three axes (within 1 %), so children keep their shape.
bool IsEvenlyScaled(const Transform& t) {
  Vector3 s = t.lossyScale();
  // A scale of (2, 2, 2) passes, while (10, 1, 10) fails because 10 exceeds 1.01. Absolute values
  // let mirrored objects pass, and a zero axis always fails.
  float lo = std::min({std::abs(s.x), std::abs(s.y), std::abs(s.z)});
  float hi = std::max({std::abs(s.x), std::abs(s.y), std::abs(s.z)});
  return lo > 0 && hi <= lo * 1.01f;
}
}  // namespace

// --- hooks ------------------------------------------------------------------------------------

bool PlayerWeaponManager::IsOwner() const { return IsMine(); }

::PlayerView PlayerWeaponManager::View() const {
  auto* events = PlayerEvent();
  // A player without an event handler is treated as first person.
  return events ? events->PlayerView.Get() : ::PlayerView::FirstPerson;
}

void PlayerWeaponManager::Awake() {
  if (auto* player = PlayerManager()) player->playerWeaponManager.Reset(this);
  if (!impactTemplate.empty())
    if (GameObject* prototype = engine().resources().LoadTemplate(impactTemplate.name))
      impactPool.Setup(*prototype, kImpactCount, "");
  if (muzzleFlash) {
    muzzleFlash->SetActive(false);
    if (IsOwner()) {
      // The owner needs two flashes: the original for the first-person weapon and this copy for
      // the body. The copy is made before the original changes layer, so it keeps the layer that
      // other cameras draw.
      networkMuzzleFlash.Reset(engine().Instantiate(*muzzleFlash, &transform()));
      if (networkMuzzleFlash) networkMuzzleFlash->SetActive(false);
      muzzleFlash->transform().SetParent(&transform(), true);
      // The owner's own flash goes with the first-person weapons (and hides with them).
      GameExtensions::SetLayerRecursively(*muzzleFlash, platform::engine::Layers::FirstView);
    }
  }
}

void PlayerWeaponManager::Start() {
  weaponDatabase = engine().resources().Load<::WeaponDatabase>("WeaponDatabase");
  if (!weaponDatabase) {
    engine().log().Error("weapons: the resource \"WeaponDatabase\" does not load; {} has no weapons", gameObject().name());
    return;
  }
  PlayerEventHandler* events = PlayerEvent();
  if (IsOwner()) {
    // The order matters: weapons exist and the listener is attached before the bar is filled, so a
    // selection announced during filling is heard and finds its weapon.
    LoadLocalWeapons();
    if (auto* bar = WeaponSelection::Instance(engine()))
      selectListener_ = bar->OnSelectWeapon.Add([this](const std::string& name) { ChangeLocalWeapon(name); });
    AddDefaultWeapons();
    LoadNetworkWeapons();
    SetNetworkWeaponsVisible(false);
    if (events) events->PlayerView.AddChangeListener(this, &PlayerWeaponManager::OnViewChanged);
  } else {
    LoadNetworkWeapons();
    // The stream can name a weapon before Start has run, when the list is still empty and the
    // change finds nothing. The remembered name is applied now.
    if (!streamedWeapon_.empty()) ChangeNetworkWeapon(streamedWeapon_);
  }
  if (events) {
    events->OnPlayerRespawn.Add(this, &PlayerWeaponManager::OnRespawn);
    events->PlayerState.AddChangeListener(this, &PlayerWeaponManager::OnPlayerChangeState);
    // Remains false when Start gave up early for lack of a database, and then OnDestroy has no
    // player listeners to remove.
    listening_ = true;
  }
}

void PlayerWeaponManager::OnDestroy() {
  if (selectListener_)
    if (auto* bar = WeaponSelection::Instance(engine())) bar->OnSelectWeapon.Remove(selectListener_);
  if (listening_)
    if (auto* events = PlayerEvent()) {
      events->OnPlayerRespawn.Remove(this, &PlayerWeaponManager::OnRespawn);
      events->PlayerState.RemoveChangeListener(this, &PlayerWeaponManager::OnPlayerChangeState);
      events->PlayerView.RemoveChangeListener(this, &PlayerWeaponManager::OnViewChanged);
    }
}

void PlayerWeaponManager::LoadLocalWeapons() {
  localWeapons.clear();
  if (!localWeaponRoot) {
    engine().log().Error("weapons: {} has no localWeaponRoot; no first-person weapons", gameObject().name());
    return;
  }
  for (const WeaponData* entry : weaponDatabase->Entries(engine())) {
    // An entry without a usable template is logged and skipped, so one bad entry doesn't cost the
    // player the remaining weapons.
    GameObject* prototype = entry->localWeapon.empty() ? nullptr : engine().resources().LoadTemplate(entry->localWeapon.name);
    GameObject* copy = prototype ? engine().Instantiate(*prototype, &*localWeaponRoot) : nullptr;
    auto* weapon = copy ? copy->GetComponent<LocalWeapon>() : nullptr;
    if (!weapon) {
      engine().log().Error("weapons: \"{}\" has no first-person template with a LocalWeapon", entry->Name());
      if (copy) engine().Destroy(copy);
      continue;
    }
    // The object's name is the key for FindLocalWeapon, the stream and the database lookup, so it
    // must stay equal to the entry's name.
    copy->SetName(entry->Name());
    copy->transform().SetLocalPosition(prototype->transform().localPosition());
    copy->transform().SetLocalRotation(prototype->transform().localRotation());
    // Runs before the copy is deactivated below, so the weapon has its numbers, sounds and
    // overrides by the time a selection activates it.
    weapon->Init(*entry);
    GameExtensions::SetLayerRecursively(*copy, platform::engine::Layers::FirstView);
    copy->SetActive(false);
    localWeapons.emplace_back(weapon);
  }
}

void PlayerWeaponManager::LoadNetworkWeapons() {
  networkWeapons.clear();
  auto* player = PlayerManager();
  Transform* root = player && player->networkWeaponRoot ? &*player->networkWeaponRoot : nullptr;
  if (!root) {
    engine().log().Error("weapons: {} has no networkWeaponRoot; no third-person weapons", gameObject().name());
    return;
  }
  for (const WeaponData* entry : weaponDatabase->Entries(engine())) {
    GameObject* prototype = entry->networkWeapon.empty() ? nullptr : engine().resources().LoadTemplate(entry->networkWeapon.name);
    GameObject* copy = prototype ? engine().Instantiate(*prototype, root) : nullptr;
    auto* weapon = copy ? copy->GetComponent<NetworkWeapon>() : nullptr;
    if (!weapon) {
      engine().log().Error("weapons: \"{}\" has no third-person template with a NetworkWeapon", entry->Name());
      if (copy) engine().Destroy(copy);
      continue;
    }
    copy->SetName(entry->Name());
    copy->transform().SetLocalPosition(prototype->transform().localPosition());
    copy->transform().SetLocalRotation(prototype->transform().localRotation());
    // Only the owner's copy collects renderers, since only there are the body's weapons hidden and
    // shown with the view.
    weapon->Init(*entry, IsOwner());
    copy->SetActive(false);
    networkWeapons.emplace_back(weapon);
  }
  if (NetworkWeapon* gun = FindNetworkWeapon("PhysicsGun")) physicsGunNetworkPoint = gun->muzzleFlashPoint;
  // This multiplies the current scale, so loading twice would give four times the size. It runs
  // after the loop and once per load.
  if (GameObject* flash = ThirdPersonFlash()) flash->transform().SetLocalScale(flash->transform().localScale() * 2.f);
}

void PlayerWeaponManager::AddDefaultWeapons() {
  auto* bar = WeaponSelection::Instance(engine());
  if (!bar) return;
  bool first = true;
  for (const char* name : kDefaultWeapons) {
    bar->AddWeapon(name, first);
    first = false;
  }
}

GameObject* PlayerWeaponManager::ThirdPersonFlash() const {
  // On other players' copies there is no second flash, and the original serves the body.
  return IsOwner() ? networkMuzzleFlash.get() : muzzleFlash.get();
}

// --- operations -----------------------------------------------------------------------------

LocalWeapon* PlayerWeaponManager::FindLocalWeapon(const std::string& name) const {
  for (const auto& weapon : localWeapons)
    if (weapon && weapon->gameObject().name() == name) return weapon.get();
  return nullptr;
}

NetworkWeapon* PlayerWeaponManager::FindNetworkWeapon(const std::string& name) const {
  for (const auto& weapon : networkWeapons)
    if (weapon && weapon->gameObject().name() == name) return weapon.get();
  return nullptr;
}

void PlayerWeaponManager::ChangeLocalWeapon(const std::string& name) {
  // Choosing the weapon already in hand changes nothing, so a reload in progress goes on.
  if (currentLocalWeapon && currentLocalWeapon->gameObject().name() == name) return;
  // A switch drops the reload: the clip is filled only in FinishReload, so the weapon put away
  // keeps the counts it had.
  reload = false;
  needReload = false;
  LocalWeapon* weapon = FindLocalWeapon(name);
  if (!weapon) {
    engine().log().Error("Оружие не найдено");
    return;
  }
  currentLocalWeapon.Reset(weapon);
  for (auto& other : localWeapons)
    if (other && other.get() != weapon) other->gameObject().SetActive(false);
  // Activation triggers the weapon's OnEnable and with it the draw. The others are deactivated
  // first, so two weapons are not shown together.
  weapon->gameObject().SetActive(true);
  UIController* ui = UIController::Instance(engine());
  Crosshair* crosshair = Crosshair::Instance(engine());
  if (weapon->IsAmmoWeapon()) {
    if (ui) ui->UpdateAmmoText(weapon->ammoInClip, weapon->hasAmmo);
    if (crosshair) crosshair->Change(1);
  } else {
    if (ui) ui->ActiveAmmoText(false);
    if (crosshair) crosshair->Change(0);
  }
  // The one flash object moves to the muzzle of whichever weapon is in hand. A weapon without a
  // muzzle point clears the flag, and its shots show no flash.
  if (weapon->muzzleFlashPoint && muzzleFlash) {
    muzzleFlash->transform().SetParent(&*weapon->muzzleFlashPoint, false);
    isMuzzleFlash = true;
  } else {
    isMuzzleFlash = false;
  }
  // In first person the body's weapon is left as it was; OnViewChanged brings it up to date when
  // the view changes.
  if (View() == ::PlayerView::ThirdPerson) ChangeNetworkWeapon(name);
}

void PlayerWeaponManager::ChangeNetworkWeapon(const std::string& name) {
  // The stream calls this with every state it reads, so the common case of an unchanged name has
  // to end here.
  if (currentNetworkWeapon && currentNetworkWeapon->gameObject().name() == name) return;
  NetworkWeapon* weapon = FindNetworkWeapon(name);
  // An unknown name leaves the current weapon showing.
  if (!weapon) return;
  currentNetworkWeapon.Reset(weapon);
  for (auto& other : networkWeapons)
    if (other && other.get() != weapon) other->gameObject().SetActive(false);
  weapon->gameObject().SetActive(true);
  GameObject* flash = ThirdPersonFlash();
  if (weapon->muzzleFlashPoint && flash) {
    flash->transform().SetParent(&*weapon->muzzleFlashPoint, false);
    isMuzzleFlash = true;
  } else {
    isMuzzleFlash = false;
  }
  if (auto* player = PlayerManager()) {
    // With a PlayerSync the pose goes through it, bone correction included. Without one only the
    // animator's weapon type can be set.
    if (auto* sync = player->playerSync.get()) {
      sync->SetCorrectBoneRotation(weapon->correctedBoneRotation, weapon->correctBoneRotation);
      sync->SetWeaponType(weapon->animatorWeaponIndex);
    } else if (player->animator) {
      player->animator->SetFloat("WeaponType", weapon->animatorWeaponIndex);
    }
  }
}

void PlayerWeaponManager::SetNetworkWeaponsVisible(bool visible) {
  // Renderers are switched, not objects, so the selected weapon stays active and its muzzle point
  // stays usable while unseen.
  for (auto& weapon : networkWeapons)
    if (weapon)
      for (auto& renderer : weapon->meshRenderers)
        if (renderer) renderer->SetEnabled(visible);
}

void PlayerWeaponManager::AddAmmo() {
  if (!currentLocalWeapon) return;
  // Adds one clip to the reserve with no upper limit: a clip size of 12 turns 60 into 72. The clip
  // itself is untouched.
  currentLocalWeapon->hasAmmo += currentLocalWeapon->clipSize;
  if (currentLocalWeapon->IsAmmoWeapon())
    if (auto* ui = UIController::Instance(engine()))
      ui->UpdateAmmoText(currentLocalWeapon->ammoInClip, currentLocalWeapon->hasAmmo);
}

void PlayerWeaponManager::SyncShot() {
  if (auto* player = PlayerManager())
    if (auto* sync = player->playerSync.get()) sync->SyncShot();
}

void PlayerWeaponManager::SyncFire() {
  // Raises the flag for the next stream write without casting a ray. In third person the owner
  // also sees the body's shot at once, because its own stream is not played back to it.
  syncFire = true;
  if (View() == ::PlayerView::ThirdPerson) {
    SyncShot();
    PlayNetworkParticle();
  }
}

void PlayerWeaponManager::PlayNetworkParticle() {
  if (currentNetworkWeapon && currentNetworkWeapon->particle) currentNetworkWeapon->particle->Play();
}

void PlayerWeaponManager::Reload() {
  LocalWeapon* weapon = currentLocalWeapon.get();
  if (!weapon || weapon->type == TypeWeapon::Melee || weapon->type == TypeWeapon::Grenade || weapon->IsReloading()) return;
  // Only a request: UpdateShooting starts the animation and sets reload on its next pass. A full
  // clip asks for nothing.
  if (weapon->ammoInClip != weapon->clipSize) needReload = true;
}

void PlayerWeaponManager::StartReloadNow() {
  // Callers must have checked that a weapon is in hand.
  currentLocalWeapon->Reload();
  reload = true;
}

bool PlayerWeaponManager::CheckAmmo() {
  LocalWeapon* weapon = currentLocalWeapon.get();
  if (!weapon) return false;
  if (weapon->type == TypeWeapon::Melee) return true;
  // Both are needed: reload stays set until the clip is refilled, and IsReloading also covers an
  // animation that is still fading out.
  bool reloading = reload || weapon->IsReloading();
  if (weapon->type == TypeWeapon::Shotgun) {
    // A shotgun with shells left may fire during its reload, while the other kinds have to wait
    // for the end.
    if (weapon->ammoInClip != 0) return true;
    if (!reloading && weapon->hasAmmo >= 1) StartReloadNow();
    return false;
  }
  if (reloading) return false;
  if (weapon->ammoInClip != 0) return true;
  // Pulling the trigger on an empty clip starts the reload and refuses this shot. With no reserve
  // it just refuses.
  if (weapon->hasAmmo >= 1) StartReloadNow();
  return false;
}

// Every kind refills its clip from the reserve, the shotgun included: its
// animation counts the shells in ("bullets"), and the clip gets the shells
// the reserve gave up.
void PlayerWeaponManager::FinishReload() {
  LocalWeapon* weapon = currentLocalWeapon.get();
  // With a clip of 12 holding 5, 7 are missing. A reserve of 20 gives 12 and leaves 13; a reserve
  // of 4 gives 9 and leaves 0. The total never changes.
  int32_t missing = weapon->clipSize - weapon->ammoInClip;
  if (weapon->hasAmmo < missing) {
    weapon->ammoInClip += weapon->hasAmmo;
    weapon->hasAmmo = 0;
  } else {
    weapon->hasAmmo -= missing;
    weapon->ammoInClip = weapon->clipSize;
  }
  if (auto* ui = UIController::Instance(engine())) ui->UpdateAmmoText(weapon->ammoInClip, weapon->hasAmmo);
  reload = false;
}

void PlayerWeaponManager::Update() {
  if (!IsOwner() || !currentLocalWeapon) return;
  UpdateShooting();
  // The body's "Reloading" follows the reload (streamed by the player's sync),
  // told when it starts and when it ends.
  if (reload != pushedReload_)
    if (auto* player = PlayerManager())
      if (auto* sync = player->playerSync.get()) {
        sync->SetReload(reload);
        // Recorded only once the sync has been told, so a change is tried again each frame until a
        // sync exists.
        pushedReload_ = reload;
      }
}

void PlayerWeaponManager::UpdateShooting() {
  // An emotion halts everything below, so a reload that ends meanwhile fills the clip only after
  // the emotion is over.
  if (auto* events = PlayerEvent(); events && events->PlayerState.Get() == ::PlayerState::Emotion) return;
  LocalWeapon* weapon = currentLocalWeapon.get();
  auto& input = engine().input();
  if (input.GetButtonDown("Reload") && !weapon->IsReloading() && weapon->ammoInClip != weapon->clipSize) Reload();
  if (needReload) {
    weapon->Reload();
    needReload = false;
    reload = true;
    // Leaves the frame here, so the reload just begun is neither tested for its end nor
    // interrupted by a shot in the same pass.
    return;
  }
  // The end of the animation is the signal to refill. A weapon without an animator never reports
  // reloading, so its clip fills on the next pass.
  if (reload && !weapon->IsReloading()) FinishReload();
  UIController* ui = UIController::Instance(engine());
  bool spawnMenuOpen = ui && ui->SpawnMenuIsOpen;
  // A mouse button pressed on the interface (a slot of the weapon bar) is a click, not a shot.
  auto* widgets = engine().FindService<platform::ui::UISystem>();
  // The test applies only to a real mouse; when the mouse stands in for a touch it is skipped.
  bool onInterface = widgets && !input.mouseAsTouch() && widgets->IsPointerOverUI(platform::ui::UISystem::kMousePointer);
  float now = static_cast<float>(engine().time().time);
  // fireRate is in shots per second: at 10, more than 0.1 s must have passed. lastFired starts far
  // in the past, so a fresh weapon can fire at once.
  if (input.GetButton("Fire1") && !spawnMenuOpen && !onInterface && !weapon->IsNotShooting() &&
      now - weapon->lastFired > 1.f / weapon->fireRate)
    FireRayCast();
}

// --- shooting ---------------------------------------------------------------------------------

Vector3 PlayerWeaponManager::SpreadDirection(Vector3 forward, Vector3 up, Vector3 right, float inaccuracy,
                                             platform::core::Random& random) {
  // The offsets are fractions of the forward length: an inaccuracy of 0.05 tilts the ray by up to
  // about 2.9 degrees on each axis. The result is not of unit length, and NearestHitIgnoring
  // normalizes it.
  float r1 = random.Range(-inaccuracy, inaccuracy);
  float r2 = random.Range(-inaccuracy, inaccuracy);
  return forward + up * r1 + right * r2;
}

bool PlayerWeaponManager::NearestHitIgnoring(platform::engine::Engine& engine, Vector3 origin, Vector3 direction,
                                             float distance, platform::engine::LayerMask mask,
                                             const Transform* ignoredRoot, RaycastHit& out) {
  // All hits are taken, triggers included, because the first may be the shooter's own body. The
  // loop measures distances itself and so doesn't depend on the order of the hits.
  auto hits = platform::physics::Physics::RaycastAll(engine, origin, direction.normalized(), distance, mask,
                                                     platform::physics::QueryTriggerInteraction::Collide);
  bool found = false;
  float best = 0;
  for (const RaycastHit& hit : hits) {
    if (!hit.transform) continue;
    if (ignoredRoot && &hit.transform->root() == ignoredRoot) continue;
    float d = Vector3::Distance(hit.point, origin);
    if (!found || d < best) {
      found = true;
      best = d;
      out = hit;
    }
  }
  return found;
}

void PlayerWeaponManager::FireRayCast() {
  // Comes before any effect, as it can turn the shot into a reload.
  if (!CheckAmmo()) return;
  LocalWeapon* weapon = currentLocalWeapon.get();
  syncFire = true;
  weapon->Fire();
  weapon->lastFired = static_cast<float>(engine().time().time);
  Crosshair* crosshair = Crosshair::Instance(engine());
  if (crosshair) crosshair->OnFire();
  if (View() == ::PlayerView::ThirdPerson) SyncShot();
  if (isMuzzleFlash) RunMuzzleFlash();

  auto* player = PlayerManager();
  // Without a world camera the shot leaves from the player's own transform.
  Transform* camera = player && player->worldCamera ? &*player->worldCamera : &transform();
  Vector3 direction = SpreadDirection(camera->forward(), camera->up(), camera->right(), weapon->inaccuracy, engine().random());
  Vector3 origin = camera->position();
  // There is room for one shot per stream write: if three are fired between two writes, the others
  // see the last ray.
  networkFirePosition = origin;
  networkFireDirection = direction;

  RaycastHit hit;
  if (NearestHitIgnoring(engine(), origin, direction, weapon->distance, localFireMask, &transform().root(), hit)) {
    Transform* target = hit.transform.get();
    // A target that can't be damaged now gets no hit marker, but the impact and the push below
    // still happen.
    if (ITakeDamage* damageable = DamageOf(target); damageable && damageable->CanDamage()) {
      damageable->TakeDamage(weapon->damage);
      if (crosshair) crosshair->OnHit();
    }
    ImpactEffect(target, hit.point, hit.normal);
    // The push follows the view direction, not the spread ray.
    if (hit.rigidbody) hit.rigidbody->AddForceAtPosition(camera->forward() * kHitPush, hit.point);
  }
  // The round is spent whether or not something was hit. Melee weapons and grenades take nothing
  // from the clip here.
  if (weapon->type == TypeWeapon::Rifle || weapon->type == TypeWeapon::Shotgun) weapon->ammoInClip -= 1;
  if (weapon->IsAmmoWeapon())
    if (auto* ui = UIController::Instance(engine())) ui->UpdateAmmoText(weapon->ammoInClip, weapon->hasAmmo);
}

void PlayerWeaponManager::ImpactEffect(Transform* hit, Vector3 point, Vector3 normal) {
  ITakeDamage* damageable = DamageOf(hit);
  // Blood needs a body that can be damaged at this moment; otherwise the hit gets an ordinary
  // mark.
  if (damageable && damageable->CanDamage() && damageable->IsBoby()) {
    if (auto* effects = ParticleManager::Instance(engine()))
      effects->InstantiateBloodParticle(point, Quaternion::LookRotation(normal).eulerAngles());
    return;
  }
  // The pool has no template when the impact template is not set or did not load, and then no mark
  // appears.
  GameObject* mark = impactPool.template_ ? impactPool.Get() : nullptr;
  if (!mark) return;
  // The mark's face looks back along the normal, a hair off the surface. It
  // moves with what it marks, unless that is stretched unevenly (a ground
  // plane, a wall), which would shear the mark into a streak: those stay put anyway.
  mark->transform().SetParent(nullptr, true);
  mark->transform().SetPositionAndRotation(point + normal * 0.005f, Quaternion::LookRotation(-normal));
  // Attached only after placing, keeping the world pose. A mark from the pool may still hang on
  // its previous target, which is why it is detached before being placed.
  if (hit && IsEvenlyScaled(*hit)) mark->transform().SetParent(hit, true);
  if (auto* particles = mark->GetComponentInChildren<platform::scene::ParticleSystem>()) particles->Play();
}

void PlayerWeaponManager::RunMuzzleFlash() {
  Ref<GameObject> flash;
  // The owner in third person uses the copy on the body; in all other cases the original is the
  // one in sight.
  flash.Reset(IsOwner() && View() == ::PlayerView::ThirdPerson ? networkMuzzleFlash.get() : muzzleFlash.get());
  if (flash) StartRoutine(MuzzleFlash(flash));
}

platform::engine::Routine PlayerWeaponManager::MuzzleFlash(Ref<GameObject> flash) {
  // A random roll about the forward axis makes successive flashes look different.
  flash->transform().SetLocalRotation(Quaternion::Euler(0, 0, static_cast<float>(engine().random().Range(0, 359))));
  flash->SetActive(true);
  co_await platform::engine::WaitForSeconds{kMuzzleFlashSeconds};
  // Tested again because the flash may have been destroyed during the wait.
  if (flash) flash->SetActive(false);
}

void PlayerWeaponManager::SyncShotingNetwork(Vector3 position, Vector3 direction) {
  float now = static_cast<float>(engine().time().time);
  // Two shots arriving at the same game time are shown as one.
  if (now == networkLastFired) return;
  networkLastFired = now;
  // The entry supplies sound and range. Without one the distance is 0, so no ray is cast, though
  // the flash and the particle still play.
  const WeaponData* entry =
      currentNetworkWeapon && weaponDatabase ? weaponDatabase->Find(engine(), currentNetworkWeapon->gameObject().name()) : nullptr;
  auto* player = PlayerManager();
  if (entry && player && player->audioSource && !entry->fireSound.empty())
    if (auto clip = engine().Service<platform::scene::AudioClips>().Get(entry->fireSound)) player->audioSource->PlayOneShot(clip);
  SyncShot();
  if (isMuzzleFlash) RunMuzzleFlash();
  RaycastHit hit;
  float distance = entry ? entry->distance : 0;
  // Only the effect is repeated here: damage and push were dealt on the shooter's client. The
  // collider's own transform is preferred, so the effect goes to the exact part that was hit.
  if (distance > 0 && NearestHitIgnoring(engine(), position, direction, distance, networkFireMask, &transform().root(), hit))
    ImpactEffect(hit.collider ? &hit.collider->transform() : hit.transform.get(), hit.point, hit.normal);
  PlayNetworkParticle();
}

// --- views, states, respawn -----------------------------------------------------------------

void PlayerWeaponManager::OnViewChanged() {
  // In first person the body's weapon isn't updated on a switch, so it catches up before its
  // renderers are shown.
  if (currentLocalWeapon) ChangeNetworkWeapon(currentLocalWeapon->gameObject().name());
  ::PlayerView view = View();
  SetNetworkWeaponsVisible(view == ::PlayerView::ThirdPerson || view == ::PlayerView::Ragdoll);
}

void PlayerWeaponManager::OnPlayerChangeState() {
  if (!IsOwner()) return;
  auto* events = PlayerEvent();
  if (!events) return;
  if (events->PlayerState.Get() == ::PlayerState::Sit) {
    // Saved before the switch, which overwrites currentLocalWeapon; leaving the seat brings this
    // weapon back.
    lastLocalWeapon = currentLocalWeapon;
    ChangeLocalWeapon(kSeatedWeapon);
  } else if (lastLocalWeapon) {
    ChangeLocalWeapon(lastLocalWeapon->gameObject().name());
  }
}

void PlayerWeaponManager::OnRespawn() {
  if (!IsOwner()) return;
  // Every weapon is refilled, not just the one in hand. The bar is then reset before the defaults
  // go in.
  for (auto& weapon : localWeapons)
    if (weapon) weapon->Reset();
  if (auto* bar = WeaponSelection::Instance(engine())) bar->ResetWeapons();
  AddDefaultWeapons();
}

// --- stream -----------------------------------------------------------------------------------

void PlayerWeaponManager::OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo&) {
  // Reading must follow the writing order exactly: name, flag, and the two vectors only when the
  // flag is set.
  if (stream.IsWriting()) {
    stream.Write(currentLocalWeapon ? currentLocalWeapon->gameObject().name() : std::string());
    stream.Write(syncFire);
    if (syncFire) {
      stream.Write(networkFirePosition);
      stream.Write(networkFireDirection);
      // Cleared once written, so a shot is sent a single time.
      syncFire = false;
    }
    return;
  }
  streamedWeapon_ = stream.Read<std::string>();
  // Comes before the replay, which takes its sound, range and muzzle from the current weapon.
  ChangeNetworkWeapon(streamedWeapon_);
  syncFire = stream.Read<bool>();
  if (!syncFire) return;
  // Both vectors are read before either is judged, so a refused shot still leaves the stream at
  // the right position.
  Vector3 position = stream.Read<Vector3>();
  Vector3 direction = stream.Read<Vector3>();
  // A shot that is no ray (not finite, or no direction) is not replayed.
  auto finite = [](Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  if (!finite(position) || !finite(direction) || direction.sqrMagnitude() == 0) return;
  networkFirePosition = position;
  networkFireDirection = direction;
  SyncShotingNetwork(position, direction);
}
