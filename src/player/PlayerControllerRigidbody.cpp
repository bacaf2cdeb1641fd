/*
 * Splits the work between the frame and the physics step. Update turns the view through the mouse
 * look and latches a jump press; FixedUpdate casts the ground ray, then either sets the velocity
 * outright in fly mode or adds a limited change toward the wanted velocity, plus gravity. Start
 * has to find the body first and take over its rotation and gravity, as these steps rely on that.
 */
#include "player/PlayerControllerRigidbody.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Camera.h"
#include "player/PlayerEventHandler.h"
#include "ui/UIController.h"

using platform::core::Vector3;

SANDBOX_COMPONENT(PlayerControllerRigidbody) {
  t.Field("GroundHeight", &PlayerControllerRigidbody::GroundHeight).NonNegative();
  t.Field("GroundControl", &PlayerControllerRigidbody::GroundControl).NonNegative();
  t.Field("AirControl", &PlayerControllerRigidbody::AirControl).NonNegative();
  t.Field("JumpVelocity", &PlayerControllerRigidbody::JumpVelocity).NonNegative();
  t.Field("playerSpeed", &PlayerControllerRigidbody::playerSpeed).NonNegative();
  t.Field("fly_speed", &PlayerControllerRigidbody::fly_speed).NonNegative();
  t.Field("space", &PlayerControllerRigidbody::space);
}

void PlayerControllerRigidbody::Start() {
  if (!body) body.Reset(GetComponent<platform::physics::Rigidbody>());
  if (!mouseLook) mouseLook.Reset(GetComponent<::MouseLook>());
  if (!cameraTransform)
    if (auto* camera = GetComponentInChildren<platform::scene::Camera>(true)) cameraTransform.Reset(&camera->transform());
  Gravity = platform::physics::Physics::World(engine()).gravity();
  if (!body) {
    engine().log().Error("PlayerControllerRigidbody: no Rigidbody on \"{}\"", gameObject().name());
    return;
  }
  body->SetFreezeRotation(true);
  // FixedUpdate applies Gravity itself; with the body's own gravity on as well, it would be pulled
  // down twice.
  body->SetUseGravity(false);
  ResetCamera();
}

void PlayerControllerRigidbody::ResetCamera() {
  if (mouseLook && cameraTransform) mouseLook->Init(transform(), *cameraTransform);
}

bool PlayerControllerRigidbody::LookFrozen() {
  PlayerEventHandler* events = PlayerEvent();
  if (events && events->PhysicsGunRotateObject.Active) return true;
  UIController* ui = UIController::Instance(engine());
  return ui && ui->SpawnMenuIsOpen;
}

void PlayerControllerRigidbody::Update() {
  if (body && mouseLook && cameraTransform && !LookFrozen()) mouseLook->LookRotation(*body, *cameraTransform);
  if (engine().input().GetButtonDown("Jump")) Jump();
}

void PlayerControllerRigidbody::Fly() {
  fly_ = !fly_;
  for (auto* collider : gameObject().GetComponents<platform::physics::Collider>()) collider->SetTrigger(fly_);
}

void PlayerControllerRigidbody::FixedUpdate() {
  if (!body) return;
  auto& input = engine().input();
  Vector3 down = Gravity.sqrMagnitude() > 0 ? Gravity.normalized() : Vector3::down();
  grounded_ = platform::physics::Physics::World(engine()).Raycast(transform().position(), down, GroundHeight);
  Vector3 wish = Vector3(input.GetAxisRaw("Horizontal"), 0, input.GetAxisRaw("Vertical")).normalized();
  const platform::engine::Transform& frame = space && cameraTransform ? *cameraTransform : transform();
  if (fly_) {
    const platform::engine::Transform& view = cameraTransform ? *cameraTransform : transform();
    // Without input this is zero, so the body hovers; the return below also skips gravity.
    body->SetVelocity(view.TransformDirection(wish).normalized() * fly_speed);
    jump_ = false;
    return;
  }
  Vector3 target = frame.TransformDirection(wish) * playerSpeed;
  // The change, in the body's frame, limited to the control of the moment.
  Vector3 change = transform().InverseTransformDirection(target - body->velocity());
  float control = grounded_ ? GroundControl : AirControl;
  // From rest toward 5 m/s, the ground limit of 1 takes five steps, the air limit of 0.2
  // twenty-five.
  change.x = std::clamp(change.x, -control, control);
  change.z = std::clamp(change.z, -control, control);
  float upward = Vector3::Dot(body->velocity(), transform().up());
  // Subtracting the present upward speed makes JumpVelocity the result: sinking at 2, the change
  // is 5 + 2 = 7. Otherwise 0 leaves the vertical speed to gravity.
  change.y = jump_ && grounded_ ? JumpVelocity - upward : 0;
  body->AddForce(transform().TransformDirection(change), platform::physics::ForceMode::VelocityChange);
  // Scaling by mass makes the fall the same for a body of any weight.
  body->AddForce(Gravity * body->mass(), platform::physics::ForceMode::Force);
  // Cleared even when not grounded, so a press in the air does not fire on landing.
  jump_ = false;
}
