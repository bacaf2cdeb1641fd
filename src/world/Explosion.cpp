/*
 * Turns one sphere query into at most one hit of damage and one push per root object. Explode
 * takes the colliders in the order the query returns them, deals damage first and pushes
 * afterwards, with BlastDamage giving the falloff.
 */
#include "world/Explosion.h"

#include <unordered_set>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "world/ITakeDamage.h"

using platform::core::Vector3;
using platform::engine::GameObject;

namespace world {

// For damage 100: 100 at distance 4, 20 at 5 and 10 at 10, so it drops sharply just past 4. The
// near case also keeps d = 0 out of the division.
float BlastDamage(float damage, float d) { return d <= kFullDamageDistance ? damage : damage / d; }

void Explode(platform::engine::Engine& engine, const Blast& blast) {
  std::unordered_set<const GameObject*> seen;
  platform::engine::LayerMask mask{blast.layerMask};
  for (platform::physics::Collider* collider :
       platform::physics::Physics::OverlapSphere(engine, blast.centre, blast.radius, mask)) {
    GameObject& object = collider->gameObject();
    GameObject& root = object.transform().root().gameObject();
    if (!seen.insert(&root).second) continue;
    bool self = &root == blast.self;
    if (blast.dealDamage && !(self && blast.skipSelf)) {
      ITakeDamage* target = object.GetComponent<ITakeDamage>();
      if (!target) target = root.GetComponent<ITakeDamage>();
      // The distance runs to the object's position, not to its nearest surface, so it can exceed
      // the radius: a wide object centred 8 away takes 12.5 of 100.
      if (target) target->TakeDamage(BlastDamage(blast.damage, Vector3::Distance(blast.centre, object.transform().position())));
    }
    if (self) continue;
    auto* body = object.GetComponent<platform::physics::Rigidbody>();
    if (!body) body = root.GetComponent<platform::physics::Rigidbody>();
    if (body) body->AddExplosionForce(blast.force, blast.centre, blast.radius);
  }
}

}  // namespace world
