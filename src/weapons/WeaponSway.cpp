/*
 * Moves held objects slightly to make them feel alive: one component offsets its object from mouse
 * movement each frame, the other bobs it in fixed steps according to how the player moves. Both
 * remember the local position found in Awake and ease from the current position towards a computed
 * target.
 */
#include "weapons/WeaponSway.h"

#include <cmath>

#include "foundation/GameExtensions.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "player/BaseFirstPersonController.h"
#include "player/PlayerManager.h"
#include "ui/UIController.h"

using platform::core::Vector3;
namespace Mathf = platform::core::Mathf;

SANDBOX_COMPONENT(Gunsway) {
  t.Field("amount", &Gunsway::amount);
  t.Field("maxAmount", &Gunsway::maxAmount);
  t.Field("smooth", &Gunsway::smooth);
}

SANDBOX_COMPONENT(WalkSway) {
  t.Field("walkBobbingSpeed", &WalkSway::walkBobbingSpeed);
  t.Field("idleBobbingSpeed", &WalkSway::idleBobbingSpeed);
  t.Field("bobbingAmount", &WalkSway::bobbingAmount);
  t.Field("smooth", &WalkSway::smooth);
}

void Gunsway::Awake() { def = transform().localPosition(); }

void Gunsway::Update() {
  // While the spawn menu is open the object stays where it is, instead of easing back to rest.
  if (auto* ui = UIController::Instance(engine()); ui && ui->SpawnMenuIsOpen) return;
  platform::core::Vector2 axis = GameExtensions::MouseAxis(engine());
  // Horizontal movement is negated and vertical is not. With amount 0.02 and maxAmount 0.06, an
  // axis.x of 5 gives -0.1, which is clamped to -0.06.
  factor.x = Mathf::Clamp(-axis.x * amount, -maxAmount, maxAmount);
  factor.y = Mathf::Clamp(axis.y * amount, -maxAmount, maxAmount);
  factor.z = 0;
  // The target is built from the fixed `def`, so offsets never accumulate. A deltaTime of 0.02
  // with smooth 5 covers a tenth of the remaining distance.
  transform().SetLocalPosition(Vector3::Lerp(transform().localPosition(), def + factor, engine().time().deltaTime * smooth));
}

void WalkSway::Awake() { midpoint = transform().localPosition(); }

// What the player's first-person controller reports: grounded, and whether
// its move direction is zero. A player without one counts as grounded and still.
void WalkSway::FixedUpdate() {
  bool grounded = true, moving = false;
  if (auto* player = PlayerManager())
    if (auto* controller = player->playerController.get()) {
      grounded = controller->isGrounded();
      moving = controller->moveDirection() != Vector3::zero();
    }
  Step(grounded, moving, engine().time().fixedDeltaTime);
}

// The vertical sine runs at twice the horizontal rate, tracing a figure of eight: at timer π/4,
// `a` is 1 and `b` about 0.71. The timer advances by bobbingSpeed per call, not scaled by
// `stepTime`, so the pace depends on the fixed step rate.
void WalkSway::Step(bool grounded, bool moving, float stepTime) {
  Vector3 target = Vector3::zero();
  float a = std::sin(2 * timer);
  float b = std::sin(timer);
  timer += bobbingSpeed;
  // Both sines repeat after 2π, so the wrap causes no jump.
  if (timer > 2 * Mathf::PI) timer -= 2 * Mathf::PI;
  if (a == 0) target = midpoint;
  else if (grounded) target = Vector3(midpoint.x + b * BobbingAmount, midpoint.y + a * BobbingAmount, 0);
  // Speed and amount are chosen after the target is computed, so a change between walking and
  // standing shows from the next step.
  if (moving) {
    bobbingSpeed = walkBobbingSpeed;
    BobbingAmount = bobbingAmount;
  } else {
    bobbingSpeed = idleBobbingSpeed;
    BobbingAmount = bobbingAmount * 0.3f;
  }
  transform().SetLocalPosition(Vector3::Lerp(transform().localPosition(), target, stepTime * smooth));
}
