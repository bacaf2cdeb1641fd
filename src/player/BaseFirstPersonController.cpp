/*
 * Drives a first-person character whose input is relative to its body, whose view follows
 * MouseLook, and whose walking a jetpack can replace. jetpackMode means the pack is equipped and
 * useJetpack that it is flying; the latter picks between the base's Move and Fly on each physics
 * step. UpdateJetpack starts and ends flights once a frame, using the press stored by HandleInput.
 * Fly burns the fuel and takes the pack off when it runs out. Fuel of a pack still equipped at
 * destruction travels through the preferences to the next Start.
 */
#include "player/BaseFirstPersonController.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/Camera.h"
#include "player/PlayerEventHandler.h"
#include "ui/UIController.h"

using platform::core::Mathf::Clamp;
using platform::core::Vector3;

namespace {
// The local preference that carries an equipped jetpack's fuel into the next scene.
constexpr const char* kJetpackPreference = "jetpack";
}  // namespace

SANDBOX_COMPONENT_BASE(BaseFirstPersonController, BaseCharacterController) {
  t.Field("_forwardSpeed", &BaseFirstPersonController::_forwardSpeed).NonNegative();
  t.Field("_backwardSpeed", &BaseFirstPersonController::_backwardSpeed).NonNegative();
  t.Field("_strafeSpeed", &BaseFirstPersonController::_strafeSpeed).NonNegative();
  // Has no lower limit here, unlike the speeds beside it; GetTargetSpeed raises it to 1 on use.
  t.Field("_runSpeedMultiplier", &BaseFirstPersonController::_runSpeedMultiplier);
  t.Field("jetpackFX", &BaseFirstPersonController::jetpackFX);
  t.Field("jetpackUseTime", &BaseFirstPersonController::jetpackUseTime).NonNegative();
  t.Field("jetpackSpeed", &BaseFirstPersonController::jetpackSpeed).NonNegative();
  t.Field("jetpackUpForce", &BaseFirstPersonController::jetpackUpForce).NonNegative();
  t.Field("jetpackGravity", &BaseFirstPersonController::jetpackGravity).NonNegative();
  t.Field("jetcpackAccerelation", &BaseFirstPersonController::jetcpackAccerelation).NonNegative();
  t.Field("jectpackDecceleration", &BaseFirstPersonController::jectpackDecceleration).NonNegative();
}

// --- settings ----------------------------------------------------------------------------------

namespace {
// Non-finite input falls back to the bound, so NaN as run multiplier gives 1.
float AtLeast(float v, float least) { return std::isfinite(v) ? std::max(least, v) : least; }
}  // namespace

void BaseFirstPersonController::SetForwardSpeed(float v) { _forwardSpeed = AtLeast(v, 0); }
void BaseFirstPersonController::SetBackwardSpeed(float v) { _backwardSpeed = AtLeast(v, 0); }
void BaseFirstPersonController::SetStrafeSpeed(float v) { _strafeSpeed = AtLeast(v, 0); }
void BaseFirstPersonController::SetRunSpeedMultiplier(float v) { _runSpeedMultiplier = AtLeast(v, 1); }

// --- speed and look -------------------------------------------------------------------------

float BaseFirstPersonController::GetTargetSpeed() const {
  // Flight has one speed, whatever the direction or the run button.
  if (useJetpack) return jetpackSpeed;
  float speed = _forwardSpeed;
  // Later tests win, so z beats x: forward with strafe uses _forwardSpeed, backward with strafe
  // _backwardSpeed, and _strafeSpeed is left for purely sideways input.
  if (_moveDirection.x != 0) speed = _strafeSpeed;
  if (_moveDirection.z < 0) speed = _backwardSpeed;
  if (_moveDirection.z > 0) speed = _forwardSpeed;
  if (run) speed *= std::max(1.f, _runSpeedMultiplier);
  return speed;
}

Vector3 BaseFirstPersonController::CalcDesiredVelocity() {
  // Overwrites _speed on each call, so a value given to SetSpeed from outside does not last. The
  // base's Move then reads it as its speed limit.
  SetSpeed(GetTargetSpeed());
  if (UsesRootMotion()) return rootMotionController->animVelocity;
  return transform().TransformDirection(_moveDirection * _speed);
}

void BaseFirstPersonController::UpdateRotation() {
  // Replaces the base's turn toward the movement direction. The view holds still while the physics
  // gun rotates an object or the spawn menu is open.
  PlayerEventHandler* events = PlayerEvent();
  if (events && events->PhysicsGunRotateObject.Active) return;
  UIController* ui = UIController::Instance(engine());
  if (ui && ui->SpawnMenuIsOpen) return;
  RotateView();
}

void BaseFirstPersonController::RotateView() {
  if (mouseLook && movement && cameraTransform) mouseLook->LookRotation(*movement, *cameraTransform);
}

void BaseFirstPersonController::HandleInput() {
  auto& input = engine().input();
  SetMoveDirection(Vector3(input.GetAxisRaw("Horizontal"), 0, input.GetAxisRaw("Vertical")));
  run = input.GetButton("Fire3");
  SetJump(input.GetButton("Jump"));
  // True only in the frame of the press, so it has to be used in the same Update; a physics step
  // could miss it.
  jumpDown = input.GetButtonDown("Jump");
}

// --- physics steps ------------------------------------------------------------------------------

void BaseFirstPersonController::Move() {
  if (!movement) return;
  // Flying bypasses the base's Move, and with it the ground jump, the air jumps and the extra
  // lift.
  if (!useJetpack) {
    BaseCharacterController::Move();
    return;
  }
  Fly();
}

void BaseFirstPersonController::Fly() {
  Vector3 desired = CalcDesiredVelocity();
  movement->Move(desired, jetpackSpeed, jetcpackAccerelation, jectpackDecceleration, _groundFriction, _brakingFriction,
                 !_allowVerticalMovement);
  // Standing on the ground burns no fuel and gives no thrust; UpdateJetpack is what ends the
  // flight.
  if (movement->isGrounded()) return;
  if (_jump) {
    movement->AddVerticalImpulse(jetpackUpForce);
    // jetpackUseTime works as a rate, fuel per second of held jump: a value of 10 at a 0.02 s step
    // burns 0.2 per step.
    jetpackFuelAmount = Clamp(jetpackFuelAmount - engine().time().fixedDeltaTime * jetpackUseTime, 0.f, kFullFuel);
    if (jetpackFX) jetpackFX->SetColor(false);
  } else if (jetpackFX) {
    jetpackFX->SetColor(true);
  }
  if (UIController* ui = UIController::Instance(engine())) ui->UpdateJetpackFuelUI(jetpackFuelAmount / kFullFuel);
  // With false the fuel argument is not read, so the amount stays at 0.
  if (jetpackFuelAmount <= 0) Jetpack(false, kFullFuel);
}

// --- jetpack ------------------------------------------------------------------------------------

void BaseFirstPersonController::SetGravity(float gravity) {
  if (movement) movement->gravity = gravity;
}

void BaseFirstPersonController::Jetpack(bool active, float fuel) {
  jetpackMode = active;
  if (jetpackFX) jetpackFX->SyncFX(active);
  UIController* ui = UIController::Instance(engine());
  if (ui) ui->JetpackUI(active);
  // Equipping alone does not fly, and taking the pack off ends a flight at once.
  useJetpack = false;
  if (active) {
    jetpackFuelAmount = std::isfinite(fuel) ? Clamp(fuel, 0.f, kFullFuel) : 0;
    if (ui) ui->UpdateJetpackFuelUI(jetpackFuelAmount / kFullFuel);
    if (jetpackFX && jetpackFX->mesh) jetpackFX->mesh->SetActive(true);
  } else {
    // A flight leaves jetpackGravity on the motor; without this the character would keep it after
    // losing the pack.
    SetGravity(kNormalGravity);
    if (jetpackFX && jetpackFX->mesh) jetpackFX->mesh->SetActive(false);
  }
}

// Once a frame, after the input: landing ends a flight, jump pressed in the air starts one.
void BaseFirstPersonController::UpdateJetpack() {
  // The exact comparison with 0 works because the clamp in Fly stops at exactly 0.
  if (!jetpackMode || jetpackFuelAmount == 0 || !movement) return;
  if (movement->isGrounded()) {
    useJetpack = false;
    SetGravity(kNormalGravity);
  } else if (jumpDown) {
    SetGravity(jetpackGravity);
    useJetpack = true;
    if (jetpackFX) jetpackFX->PlayDustFX();
  }
}

// --- hooks ----------------------------------------------------------------------------------------

void BaseFirstPersonController::Start() {
  BaseCharacterController::Start();
  mouseLook.Reset(GetComponent<::MouseLook>());
  if (!mouseLook)
    engine().log().Error(
        "BaseFPSController: No 'MouseLook' found. Please add a 'MouseLook' component to '{}' game object",
        gameObject().name());
  // A camera transform that is already set is kept; the search runs only when there is none.
  if (!cameraTransform)
    if (auto* camera = GetComponentInChildren<platform::scene::Camera>(true)) cameraTransform.Reset(&camera->transform());
  if (!cameraTransform)
    engine().log().Error("BaseFPSController: No 'Camera' found. Please parent a camera to '{}' game object.",
                         gameObject().name());
  else if (mouseLook)
    mouseLook->Init(transform(), *cameraTransform);

  auto& prefs = engine().prefs();
  // The key is deleted once read, so stored fuel equips the pack a single time.
  if (prefs.HasKey(kJetpackPreference)) {
    Jetpack(true, prefs.GetFloat(kJetpackPreference));
    prefs.DeleteKey(kJetpackPreference);
  }
}

void BaseFirstPersonController::Update() {
  // The base's Update runs HandleInput, which must refresh jumpDown before UpdateJetpack tests it.
  BaseCharacterController::Update();
  UpdateJetpack();
}

void BaseFirstPersonController::OnDestroy() {
  // A pack that was taken off or ran dry has cleared jetpackMode, so nothing is stored for it.
  if (jetpackMode) engine().prefs().SetFloat(kJetpackPreference, jetpackFuelAmount);
}
