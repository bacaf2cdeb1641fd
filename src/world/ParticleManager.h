// ParticleManager: the pooled blood and explosion effects that bullet hits,
// exploding props, dynamite and wrecked vehicles show. Effects are taken from
// two pools and handed back after a while, so a burst of hits makes no new
// objects once the pools have grown to the burst's size.
#pragma once

#include "foundation/ObjectPool.h"
#include "foundation/Singletons.h"
#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"

class ParticleManager : public ComponentSingleton<ParticleManager> {
 public:
  platform::engine::AssetRef<platform::engine::GameObject> bloodTemplate;
  platform::engine::AssetRef<platform::engine::GameObject> explodeTemplate;
  ObjectPool bloodParticlePool;
  ObjectPool explodeParticlePool;

  // A blood effect at `position`, turned by `eulerAngles` (degrees); back in
  // its pool after 1 s. Null without a blood template.
  platform::engine::GameObject* InstantiateBloodParticle(platform::core::Vector3 position,
                                                         platform::core::Vector3 eulerAngles);
  // An explosion effect at `position`; back in its pool after 3 s (when it
  // still exists). Null without an explosion template.
  platform::engine::GameObject* InstantiateExplodeParticle(platform::core::Vector3 position);

  void Awake() override;

  static constexpr float kBloodTime = 1;
  static constexpr float kExplodeTime = 3;

 private:
  platform::engine::GameObject* Show(ObjectPool& pool, platform::core::Vector3 position,
                                     platform::core::Quaternion rotation, float time);
};
