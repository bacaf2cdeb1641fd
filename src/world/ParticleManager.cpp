/*
 * Awake loads a prototype for each effect into its pool; after that a request takes an object from
 * the pool, places it, restarts its particles and sounds, and starts a timer that hands it back.
 * Both public calls go through Show and differ only in pool, rotation and time. A pool that was
 * never set up makes Show return null, so callers must accept a missing effect.
 */
#include "world/ParticleManager.h"

#include "foundation/GameExtensions.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/Audio.h"
#include "platform/scene/ParticleSystem.h"

using platform::core::Quaternion;
using platform::core::Vector3;
using platform::engine::GameObject;

SANDBOX_COMPONENT(ParticleManager) {
  t.Field("bloodTemplate", &ParticleManager::bloodTemplate);
  t.Field("explodeTemplate", &ParticleManager::explodeTemplate);
}

void ParticleManager::Awake() {
  // A manager that fails to claim the instance leaves its pools without templates, so its effects
  // come back null.
  if (!ClaimInstance()) return;
  auto setup = [this](ObjectPool& pool, const platform::engine::AssetRef<GameObject>& ref, const char* container) {
    // An unset template quietly turns the effect off; a name that does not load is logged.
    if (ref.empty()) return;
    if (GameObject* prototype = engine().resources().LoadTemplate(ref.name))
      pool.Setup(*prototype, container);
    else
      engine().log().Warning("ParticleManager: no effect template \"{}\"", ref.name);
  };
  setup(bloodParticlePool, bloodTemplate, "BloodParticle");
  setup(explodeParticlePool, explodeTemplate, "ExplodeParticle");
}

// The returned object is on loan: once `time` has passed it may be reused for another effect, so
// callers should not keep it longer.
GameObject* ParticleManager::Show(ObjectPool& pool, Vector3 position, Quaternion rotation, float time) {
  if (!pool.template_) return nullptr;
  GameObject* effect = pool.Get();
  if (!effect) return nullptr;
  effect->transform().SetPositionAndRotation(position, rotation);
  for (auto* particles : effect->GetComponentsInChildren<platform::scene::ParticleSystem>()) {
    // A reused object may still hold particles from its last showing, which Clear drops before the
    // restart.
    particles->Clear();
    particles->Play();
  }
  for (auto* audio : effect->GetComponentsInChildren<platform::scene::AudioSource>()) audio->Play();
  // The effect may be destroyed before the timer fires; the Ref then gives null and nothing is
  // returned to the pool. The pool itself is a member of this manager, so a plain pointer to it
  // holds as long as the manager lives.
  platform::engine::Ref<GameObject> handle;
  handle.Reset(effect);
  ObjectPool* target = &pool;
  StartRoutine(GameExtensions::Timer(time, [handle, target] {
    if (GameObject* object = handle.get()) target->ReturnToPool(object);
  }));
  return effect;
}

GameObject* ParticleManager::InstantiateBloodParticle(Vector3 position, Vector3 eulerAngles) {
  return Show(bloodParticlePool, position, Quaternion::Euler(eulerAngles.x, eulerAngles.y, eulerAngles.z), kBloodTime);
}

GameObject* ParticleManager::InstantiateExplodeParticle(Vector3 position) {
  return Show(explodeParticlePool, position, Quaternion::identity(), kExplodeTime);
}
