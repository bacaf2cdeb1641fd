#include "weapons/WeaponSway.h"

#include <cmath>

#include "foundation/GameExtensions.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/physics/CharacterMotor.h"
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
  if (auto* ui = UIController::Instance(engine()); ui && ui->SpawnMenuIsOpen) return;
  platform::core::Vector2 axis = GameExtensions::MouseAxis(engine());
  factor.x = Mathf::Clamp(-axis.x * amount, -maxAmount, maxAmount);
  factor.y = Mathf::Clamp(axis.y * amount, -maxAmount, maxAmount);
  factor.z = 0;
  transform().SetLocalPosition(Vector3::Lerp(transform().localPosition(), def + factor, engine().time().deltaTime * smooth));
}

void WalkSway::Awake() { midpoint = transform().localPosition(); }

// The controller's move direction is made of the walk input; grounded is what
// the player's character motor reports (a player without one counts as grounded).
void WalkSway::FixedUpdate() {
  auto& input = engine().input();
  bool moving = input.GetAxisRaw("Horizontal") != 0 || input.GetAxisRaw("Vertical") != 0;
  bool grounded = true;
  if (auto* player = PlayerManager())
    if (auto* motor = player->GetComponent<platform::physics::CharacterMotor>()) grounded = motor->isGrounded();
  Step(grounded, moving, engine().time().fixedDeltaTime);
}

void WalkSway::Step(bool grounded, bool moving, float stepTime) {
  Vector3 target = Vector3::zero();
  float a = std::sin(2 * timer);
  float b = std::sin(timer);
  timer += bobbingSpeed;
  if (timer > 2 * Mathf::PI) timer -= 2 * Mathf::PI;
  if (a == 0) target = midpoint;
  else if (grounded) target = Vector3(midpoint.x + b * BobbingAmount, midpoint.y + a * BobbingAmount, 0);
  if (moving) {
    bobbingSpeed = walkBobbingSpeed;
    BobbingAmount = bobbingAmount;
  } else {
    bobbingSpeed = idleBobbingSpeed;
    BobbingAmount = bobbingAmount * 0.3f;
  }
  transform().SetLocalPosition(Vector3::Lerp(transform().localPosition(), target, stepTime * smooth));
}
