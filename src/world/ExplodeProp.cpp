/*
 * Damage drives everything here: the first hit that reaches the owner also starts Burning, whose
 * ticks call TakeDamage again, so one hit is enough to lead to the explosion. Once hp reaches
 * zero, ScheduleExplosion lights the fuse, and Explode then ends the fire, runs the blast and, on
 * the owner, removes the object. Other clients follow the burning and exploded flags from the
 * state stream and run the same routines from them.
 */
#include "world/ExplodeProp.h"

#include <cmath>

#include "foundation/GameExtensions.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"
#include "platform/scene/Audio.h"
#include "world/Explosion.h"
#include "world/ParticleManager.h"

using platform::engine::WaitForSeconds;

SANDBOX_COMPONENT_BASE(ExplodeProp, Prop) {
  t.Field("radius", &ExplodeProp::radius).Positive();
  t.Field("damage", &ExplodeProp::damage).NonNegative();
  t.Field("force", &ExplodeProp::force).NonNegative();
  t.Field("destoyTime", &ExplodeProp::destoyTime).NonNegative();
  t.Field("visualObject", &ExplodeProp::visualObject);
  t.Field("fireParticle", &ExplodeProp::fireParticle);
  t.Field("hp", &ExplodeProp::hp);
}

void ExplodeProp::Awake() {
  Prop::Awake();
  if (auto* view = networkView()) view->RegisterRpc("TakeDamage", this, &ExplodeProp::TakeDamageRpc);
}

// An object without a network view counts as its own owner, so the damage and removal paths also
// work offline.
bool ExplodeProp::Owner() const { return !networkView() || IsMine(); }

void ExplodeProp::TakeDamage(float amount) {
  if (!Owner()) {
    if (auto* view = networkView()) view->RpcTo("TakeDamage", view->ControllerActor(), amount);
    return;
  }
  // A hit of 30 on hp 100 leaves 70; burn ticks of 20 then give 50, 30, 10 and -10, so the fourth
  // tick lights the fuse, counting only the owner's own ticks. Hits during the fuse still lower
  // hp, but exploded keeps them from scheduling again.
  hp -= amount;
  if (hp <= 0 && !exploded) {
    exploded = true;
    ScheduleExplosion();
  }
  if (!burning) StartBurning();
}

void ExplodeProp::TakeDamageRpc(float amount, const platform::net::MessageInfo& info) {
  // A NaN would make hp NaN, after which hp <= 0 is never true and the prop could not explode; a
  // negative amount would raise hp.
  if (!std::isfinite(amount) || amount < 0) {
    engine().log().Warning("TakeDamage of \"{}\" from actor {} refused: {} is no amount of damage",
                           gameObject().name(), info.senderActor, amount);
    return;
  }
  if (!Owner()) return;  // ownership moved on the way; the sender's next tick finds the new owner
  TakeDamage(amount);
}

void ExplodeProp::StartBurning() {
  if (burning && burningRoutine_) return;
  burningRoutine_ = StartRoutine(Burning());
}

platform::engine::Routine ExplodeProp::Burning() {
  // Set before the first tick, because TakeDamage starts a new routine whenever burning is false.
  burning = true;
  if (auto* crackle = GetComponent<platform::scene::AudioSource>(); crackle && !crackle->isPlaying()) crackle->Play();
  if (fireParticle) {
    fireParticle->gameObject().SetActive(true);
    fireParticle->Play();
  }
  // When the first hit already takes hp to zero, exploded is set before this routine starts: the
  // loop is skipped, but the fire stays visible until Explode hides it.
  while (!exploded) {
    TakeDamage(kBurnDamage);
    co_await WaitForSeconds{kBurnTick};
  }
}

void ExplodeProp::ScheduleExplosion() {
  if (explosionScheduled_) return;
  explosionScheduled_ = true;
  StartRoutine(GameExtensions::Timer(kFuseTime, [this] { Explode(); }));
}

void ExplodeProp::Explode() {
  // Explode is public, so a direct call may come before the fuse runs out; the timer's later call
  // then ends here.
  if (explosions > 0) return;
  ++explosions;
  // Needed for a direct call, which has not passed through TakeDamage: it tells the other clients
  // through the stream and keeps later damage from lighting a fuse.
  exploded = true;
  if (burningRoutine_) StopRoutine(burningRoutine_);
  burningRoutine_ = 0;
  if (fireParticle) fireParticle->gameObject().SetActive(false);
  if (auto* crackle = GetComponent<platform::scene::AudioSource>()) crackle->Stop();
  platform::core::Vector3 centre = transform().position();
  if (auto* effects = ParticleManager::Instance(engine())) effects->InstantiateExplodeParticle(centre);
  world::Blast blast;
  blast.centre = centre;
  blast.radius = radius;
  blast.damage = damage;
  blast.force = force;
  blast.self = &transform().root().gameObject();
  blast.dealDamage = Owner();
  world::Explode(engine(), blast);
  if (visualObject) visualObject->SetActive(false);
  if (Owner())
    StartRoutine(GameExtensions::Timer(destoyTime, [this] {
      if (networkView())
        network().Destroy(gameObject());
      else
        engine().Destroy(&gameObject());
    }));
}

void ExplodeProp::OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) {
  Prop::OnSerializeNetwork(stream, info);
  if (stream.IsWriting()) {
    stream.Write(burning);
    stream.Write(exploded);
    return;
  }
  // Both flags are read before either is acted on, in the order they were written, which keeps the
  // stream aligned. Only true values have an effect, so a copy never stops burning or comes back
  // from exploded. A copy that learns of exploded here waits the full fuse from that moment.
  bool remoteBurning = stream.Read<bool>();
  bool remoteExploded = stream.Read<bool>();
  if (remoteBurning && !burningRoutine_ && !exploded) StartBurning();
  if (remoteExploded && !exploded) {
    exploded = true;
    ScheduleExplosion();
  }
}
