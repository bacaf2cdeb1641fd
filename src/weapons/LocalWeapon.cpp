/*
 * Runs the animation, sounds and ammunition counts of a first-person weapon, and holds the data of
 * its third-person twin. LocalWeapon::Init must run first: it copies the catalogue numbers, finds
 * the animator and audio source and builds the clip overrides. After that, activating the object
 * plays the draw, while Fire and Reload only trigger animation and sound. Neither changes the
 * ammunition; the caller does that, using IsReloading to learn when a reload has ended.
 */
#include "weapons/LocalWeapon.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/scene/AnimatorController.h"
#include "weapons/WeaponDatabase.h"

using platform::core::Vector3;
using platform::scene::Animator;
using platform::scene::AnimatorOverrideController;
using platform::scene::AnimationClip;

SANDBOX_ENUM(TypeWeapon, "Melee", "Rifle", "Shotgun", "Grenade", "PhysicsGun", "Empty");

// Only what the template itself sets is registered here. Sounds, rates, damage and clip size come
// from the catalogue entry in Init.
SANDBOX_COMPONENT(LocalWeapon) {
  t.Field("weaponType", &LocalWeapon::type);  // "type" names the component
  t.Field("muzzleFlashPoint", &LocalWeapon::muzzleFlashPoint);
  t.Field("avatar", &LocalWeapon::avatar);
  t.Field("fireClip", &LocalWeapon::fireClip);
  t.Field("idleClip", &LocalWeapon::idleClip);
  t.Field("reloadClip", &LocalWeapon::reloadClip);
  t.Field("drawClip", &LocalWeapon::drawClip);
  t.Field("simpleDraw", &LocalWeapon::simpleDraw);
}

SANDBOX_COMPONENT(NetworkWeapon) {
  t.Field("muzzleFlashPoint", &NetworkWeapon::muzzleFlashPoint);
  t.Field("particle", &NetworkWeapon::particle);
}

namespace {
constexpr const char* kController = "Animation/FpvWeapon";
}  // namespace

// --- LocalWeapon ---------------------------------------------------------------------

void LocalWeapon::Init(const WeaponData& entry) {
  fireSound = entry.fireSound;
  reloadSound = entry.reloadSound;
  drawSound = entry.drawSound;
  fireRate = entry.fireRate;
  distance = entry.distance;
  clipSize = entry.clipSize;
  damage = static_cast<float>(entry.damage);
  inaccuracy = entry.inaccuracy;
  // Has to follow the clipSize assignment, as both counts derive from it: a clip size of 12 gives
  // 12 in the clip and 60 in reserve.
  Reset();
  animator.Reset(GetComponent<Animator>());
  // The source is on the parent, so a sound can play on after this weapon's own object is
  // deactivated.
  platform::engine::Transform* parent = transform().parent();
  audioSource.Reset(parent ? parent->gameObject().GetComponent<platform::scene::AudioSource>() : nullptr);
  if (type != TypeWeapon::Empty) SetupAnimation();
}

void LocalWeapon::SetupAnimation() {
  if (!animator) {
    engine().log().Warning("weapon {}: no animator, its animation is not set up", gameObject().name());
    return;
  }
  std::string error;
  // A failed load and an asset of another type both end up as null here and leave the weapon
  // without overrides.
  auto* base = dynamic_cast<platform::scene::AnimatorController*>(engine().resources().LoadDataAsset(kController, error));
  if (!base) {
    engine().log().Error("weapon {}: the controller \"{}\" does not load: {}", gameObject().name(), kController, error);
    return;
  }
  // Each weapon gets its own override object, so its clips don't replace those of another weapon
  // on the same controller.
  auto overrides = std::make_shared<AnimatorOverrideController>(base);
  const std::pair<const char*, const platform::engine::AssetRef<AnimationClip>*> clips[] = {
      {"Fire", &fireClip}, {"Idle", &idleClip}, {"Reload", &reloadClip}, {"Draw", &drawClip}};
  for (const auto& [original, ref] : clips) {
    // A slot with no clip, or with one that doesn't load, is left without an override; the other
    // slots are still filled.
    if (ref->empty()) continue;
    if (auto* clip = engine().resources().Load<AnimationClip>(ref->name)) overrides->SetClip(original, clip);
    else engine().log().Warning("weapon {}: the clip \"{}\" does not load", gameObject().name(), ref->name);
  }
  animatorOverrideController = overrides;
  if (!avatar.empty()) animator->SetAvatar(engine().resources().Load<platform::scene::Avatar>(avatar.name));
  animator->SetOverrideController(overrides);
  // Toggled last, so the animator is enabled again with both the avatar and the overrides in
  // place.
  animator->SetEnabled(false);
  animator->SetEnabled(true);
}

void LocalWeapon::Reset() {
  hasAmmo = clipSize * 5;
  ammoInClip = clipSize;
}

void LocalWeapon::PlayOnce(const std::string& clip) {
  // Also covers an OnEnable that comes before Init, when the sound names and the audio source are
  // still unset.
  if (clip.empty() || !audioSource) return;
  if (auto sound = engine().Service<platform::scene::AudioClips>().Get(clip)) audioSource->PlayOneShot(sound);
}

void LocalWeapon::Fire() {
  if (animator) animator->SetTrigger("Shoot");
  PlayOnce(fireSound);
}

void LocalWeapon::Reload() {
  if (animator) animator->SetTrigger("Reload");
  // A shotgun hands the controller the shells now in the clip, before any refill, and plays no
  // reload sound from here.
  if (type == TypeWeapon::Shotgun) {
    if (animator) animator->SetInteger("bullets", ammoInClip);
  } else {
    PlayOnce(reloadSound);
  }
}

bool LocalWeapon::IsReloading() const {
  if (!animator || type == TypeWeapon::Empty) return false;
  auto reloading = [&](const platform::scene::AnimatorStateInfo& state) {
    return state.IsName("Reload") || (type == TypeWeapon::Shotgun && state.IsTag("Reload"));
  };
  // The trigger counts as reloading because the animator has not yet entered the state. Without
  // this test a reload would look finished right after it was requested.
  if (animator->IsTriggerSet("Reload")) return true;
  if (reloading(animator->GetCurrentAnimatorStateInfo(0))) return true;
  return animator->IsInTransition(0) && reloading(animator->GetNextAnimatorStateInfo(0));
}

void LocalWeapon::OnEnable() { Draw(); }

void LocalWeapon::Draw() {
  PlayOnce(drawSound);
  if (!simpleDraw) return;
  // A scale-up still running is stopped first, so two routines never drive the same scale.
  if (drawing_) StopRoutine(drawRoutine_);
  drawRoutine_ = StartRoutine(SimpleDraw());
}

platform::engine::Routine LocalWeapon::SimpleDraw() {
  drawing_ = true;
  transform().SetLocalScale(Vector3(1, 0.8f, 1));
  // Each frame closes a share of the remaining gap: at 60 frames per second about 0.23, so a
  // height of 0.8 becomes about 0.85. The approach slows near the end, hence the approximate test
  // and the exact value set after the loop.
  while (!platform::core::Approximately(transform().localScale(), Vector3::one())) {
    co_await platform::engine::NextFrame();
    float dt = engine().time().deltaTime;
    transform().SetLocalScale(Vector3::Lerp(transform().localScale(), Vector3::one(), dt * 14));
  }
  transform().SetLocalScale(Vector3::one());
  drawing_ = false;
}

// --- NetworkWeapon ---------------------------------------------------------------------

void NetworkWeapon::Init(const WeaponData& entry, bool loadMeshRenderer) {
  animatorWeaponIndex = entry.animatorWeaponIndex;
  correctBoneRotation = entry.correctBoneRotation;
  correctedBoneRotation = entry.correctedBoneRotation;
  // The list stays empty unless renderers are asked for, so a caller that shows or hides through
  // it changes nothing on the other copies.
  meshRenderers.clear();
  if (loadMeshRenderer)
    for (auto* renderer : gameObject().GetComponentsInChildren<platform::scene::MeshRenderer>(true))
      meshRenderers.emplace_back(renderer);
}
