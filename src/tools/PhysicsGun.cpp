/*
 * Lets the player pick up a prop, carry, turn, push or pull it, and drop or freeze it. Update
 * reads the input: it finds a prop by raycast, asks for its ownership, and OnGetObject starts the
 * hold once that is granted. During the hold Update records the wanted rotation and distance, and
 * FixedUpdate applies them to the body through RotateGrabbedObject. ReleaseObject and FreezeObject
 * end the hold, and both report it through PhysicsGunObjectGrabbed with a null object. The hold is
 * in force while grabbedRigidbody is set; `taking` remembers that listeners were told of it.
 */
#include "tools/PhysicsGun.h"

#include <cmath>
#include <limits>

#include "foundation/GameExtensions.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Input.h"
#include "platform/engine/Reflect.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/SceneFields.h"
#include "platform/ui/UISystem.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerManager.h"
#include "ui/UIController.h"
#include "world/Prop.h"
#include "world/Providers.h"

using platform::core::Quaternion;
using platform::core::Vector3;
using platform::physics::RaycastHit;
using platform::physics::Rigidbody;

SANDBOX_COMPONENT(PhysicsGun) {
  t.Field("_grabLayer", &PhysicsGun::_grabLayer);
  t.Field("_maxGrabDistance", &PhysicsGun::_maxGrabDistance).NonNegative();
  t.Field("_scrollWheelSensitivity", &PhysicsGun::_scrollWheelSensitivity);
  t.Field("_minObjectDistance", &PhysicsGun::_minObjectDistance).NonNegative();
  t.Field("_rotationSpeed", &PhysicsGun::_rotationSpeed);
  t.Field("_rotationTollerance", &PhysicsGun::_rotationTollerance);
  t.Field("_snappedRotationSens", &PhysicsGun::_snappedRotationSens);
  t.Field("SnapRotationDegrees", &PhysicsGun::SnapRotationDegrees);
  t.Field("_rotationSenstivity", &PhysicsGun::_rotationSenstivity);
  t.Field("m_RotationAxis", &PhysicsGun::m_RotationAxis);
  t.Field("_laserStartPoint", &PhysicsGun::_laserStartPoint);
}

namespace {
constexpr float kButtonStep = 0.03f;   // push/pull per frame while "Plus"/"Minus" is held
constexpr float kGapFraction = 0.3f;   // share of the remaining gap covered per physics step
constexpr float kFastRotation = 2.5f;  // rotation factor while Left Control is held
constexpr float kNoticePause = 0.5f;   // s between two private-object notices

// fmod keeps the sign of its input, so -30 stays -30 and is lifted to 330; 400 becomes 40.
float Wrap360(float angle) {
  float a = std::fmod(angle, 360.f);
  return a < 0 ? a + 360.f : a;
}
}  // namespace

// --- hooks ---------------------------------------------------------------------------

void PhysicsGun::Awake() {
  if (::PlayerManager* player = PlayerManager()) {
    PlayerTransform.Reset(&player->transform());
    if (player->worldCamera) _camera.Reset(player->worldCamera->gameObject().GetComponent<platform::scene::Camera>());
  }
  if (::PlayerEventHandler* events = PlayerEvent()) {
    // The source is remembered so that OnDestroy removes the listener from the same object it was
    // added to.
    modeSource_.Reset(events);
    modeListener_ = events->PhysicsGunMode.AddChangeListener([this] { OnModeChanged(); });
  }
}

void PhysicsGun::OnDestroy() {
  if (modeSource_) modeSource_->PhysicsGunMode.RemoveChangeListener(modeListener_);
}

void PhysicsGun::OnDisable() {
  // Rotate mode never outlives the hold, so look is never left suspended.
  if (grabbedRigidbody) {
    StopRotate();
    ReleaseObject();
  }
  // Both latches are cleared so that a request or a notice pause cut off by disabling cannot block
  // the gun once it is enabled again.
  takingProcess = false;
  warningProcess = false;
}

void PhysicsGun::Update() {
  auto& input = engine().input();
  ::PlayerEventHandler* events = PlayerEvent();
  if (!events || !_camera || !PlayerTransform) return;

  // A mouse press on the interface (the spawn menu, the weapon bar) is a click, not a grab or a drop.
  auto* widgets = engine().FindService<platform::ui::UISystem>();
  UIController* ui = UIController::Instance(engine());
  const bool onInterface = (ui && ui->SpawnMenuIsOpen) ||
                           (widgets && !input.mouseAsTouch() &&
                            widgets->IsPointerOverUI(platform::ui::UISystem::kMousePointer));
  const bool fireDown = input.GetButtonDown("Fire1") && !onInterface;
  const bool fireHeld = input.GetButton("Fire1") && !onInterface;

  if (fireDown && grabbedRigidbody) {
    StopRotate();
    ReleaseObject();
    // The press that drops a prop is still held in the next frames and would grab it again at
    // once; this flag blocks that until the button goes up.
    _justReleased = true;
    return;
  }
  // The release is read without the interface test, so letting go over a panel also clears the
  // flag.
  if (input.GetButtonUp("Fire1")) _justReleased = false;

  if (fireHeld && !grabbedRigidbody && !_justReleased && !takingProcess) {
    platform::scene::Ray view = CenterRay();
    RaycastHit hit;
    if (platform::physics::Physics::World(engine()).Raycast(view.origin, view.direction, hit, _maxGrabDistance,
                                                             _grabLayer) &&
        hit.transform) {
      ::Prop* prop = hit.transform->gameObject().GetComponent<::Prop>();
      if (prop && prop->CanGet()) {
        // Ownership may take several frames to arrive, and this latch keeps the held button from
        // sending a new request in each of them. Both outcomes clear it: OnGetObject does so first
        // thing, the other callback directly.
        takingProcess = true;
        StartRoutine(GameExtensions::ChangeOwner(
            hit.transform->gameObject(), [this, hit] { OnGetObject(hit); }, [this] { takingProcess = false; }));
      } else if (prop && GameExtensions::IsPrivateMode(engine()) && !warningProcess) {
        // Update comes here in each frame while the button is held on a private prop; the latch
        // limits the notice to one per half second.
        warningProcess = true;
        if (auto* notices = world::Provider<world::Notices>(engine())) notices->PostIsPrivateMessage();
        StartRoutine(GameExtensions::Timer(kNoticePause, [this] { warningProcess = false; }));
      }
    }
  }

  if (grabbedRigidbody) {
    // Read before the toggle below, so a change of rotate mode made in this frame reaches the
    // physics step after the next Update.
    m_UserRotation = events->PhysicsGunRotateObject.Active;
    if (input.GetButtonDown("Rotate")) {
      _desiredRotation = grabbedRigidbody->rotation();
      if (events->PhysicsGunRotateObject.Active) events->PhysicsGunRotateObject.Stop();
      else events->PhysicsGunRotateObject.Start();
    }
    if (events->PhysicsGunRotateObject.Active) {
      if (input.GetButtonDown("Snap")) {
        m_SnapRotation = true;
        // Snapping squares the body up at once; later turns then move it in whole steps until the
        // button is let go.
        _desiredRotation = SnapRotation(grabbedRigidbody->rotation());
        grabbedRigidbody->MoveRotation(_desiredRotation);
      } else if (input.GetButtonUp("Snap")) {
        m_SnapRotation = false;
      }
      platform::core::Vector2 look = GameExtensions::MouseAxis(engine());
      float factor = input.GetKey(platform::engine::KeyCode::LeftControl) ? kFastRotation : 1.f;
      // Movement within the tolerance is ignored. The input is assigned, not summed, and waits in
      // _rotationInput until a physics step uses and zeroes it.
      if (std::fabs(look.x) > _rotationTollerance) {
        _rotationInput.z = 0;
        _rotationInput.x = factor * look.x * _rotationSenstivity;
      }
      if (std::fabs(look.y) > _rotationTollerance) _rotationInput.y = factor * look.y * _rotationSenstivity;
    } else {
      // Leaving rotate mode also ends snapping, even if the snap button is still down.
      m_SnapRotation = false;
    }

    // A held button takes precedence over the wheel, and "Minus" over "Plus" when both are down.
    float step = input.GetButton("Minus")  ? -kButtonStep
                 : input.GetButton("Plus") ? kButtonStep
                                           : input.GetAxis("Mouse ScrollWheel");
    if (step != 0 && CheckObjectDistance(step)) {
      // Tells the next physics step to fold this offset into the grab distance.
      _distanceChanged = true;
      _scrollWheelInput = PlayerTransform->forward() * (_scrollWheelSensitivity * step);
    } else {
      _scrollWheelInput = Vector3::zero();
    }
    if (input.GetButtonDown("Freeze")) FreezeObject();
  } else if (taking) {
    // The held body went away without a release.
    taking = false;
    events->PhysicsGunObjectGrabbed.Invoke(this, nullptr);
    events->PhysicsGunRotateObject.Stop();
  }
}

void PhysicsGun::FixedUpdate() {
  // RotateGrabbedObject and CenterRay use these three references unchecked, so the test has to
  // stay here.
  if (grabbedRigidbody && PlayerTransform && _camera) RotateGrabbedObject();
}

// --- operations ----------------------------------------------------------------------

platform::scene::Ray PhysicsGun::CenterRay() const { return _camera->ViewportPointToRay({0.5f, 0.5f, 0.5f}); }

// Tests the present distance, not the one after the step. With a limit of 10, a body at 9.9 may
// still be pushed a little past it, and one at 10.5 can be pulled back but not pushed further. A
// direction of 0 is refused.
bool PhysicsGun::CheckObjectDistance(float direction) const {
  if (!grabbedRigidbody || !PlayerTransform) return false;
  float distance = Vector3::Distance(PlayerTransform->position(), grabbedRigidbody->position());
  if (direction > 0) return distance <= _maxGrabDistance;
  if (direction < 0) return distance >= _minObjectDistance;
  return false;
}

void PhysicsGun::OnGetObject(const RaycastHit& hit) {
  takingProcess = false;
  ::PlayerEventHandler* events = PlayerEvent();
  if (!hit.transform || !hit.rigidbody || !PlayerTransform || !events) return;  // gone during the request
  ::Prop* prop = hit.transform->gameObject().GetComponent<::Prop>();
  if (!prop) return;
  grabbedProp.Reset(prop);
  prop->SetTake(true);
  // OnModeChanged ignores changes while nothing is held, so the current mode is applied here.
  // grabbedProp must already be set, since the colliders are looked up through it.
  if (events->PhysicsGunMode.Get() == ::PhysicsGunMode::NonCollision) ActiveCollisionCollider(true);

  Rigidbody* body = hit.rigidbody.get();
  grabbedRigidbody.Reset(body);
  // The body has to be dynamic to follow the velocity changes of RotateGrabbedObject. Its rotation
  // is frozen so that collisions do not spin it while MoveRotation steers it.
  body->SetKinematic(false);
  body->SetFreezeRotation(true);
  // Saved before it is overwritten below; ReleaseObject and FreezeObject put it back.
  _initialInterpolationSetting = body->interpolation();

  // The body's rotation as seen from the player. With the player at yaw 30 and the body at 50 the
  // difference is 20; when the player turns to 90, the body is wanted at 110.
  _rotationDifference = Quaternion::Inverse(PlayerTransform->rotation()) * body->rotation();
  _hitOffsetLocal = hit.transform->InverseTransformVector(hit.point - hit.transform->position());
  _currentGrabDistance = hit.distance;
  _grabbedTransform.Reset(&body->transform());
  body->SetInterpolation(platform::physics::RigidbodyInterpolation::Interpolate);

  events->PhysicsGunObjectGrabbed.Invoke(this, &body->gameObject());
  taking = true;
}

void PhysicsGun::ReleaseObject() {
  ActiveCollisionCollider(false);
  if (Rigidbody* body = grabbedRigidbody.get()) {
    body->MoveRotation(_desiredRotation);
    // The prop's own setting decides, not the state before the grab, so a prop frozen earlier
    // comes loose when it is picked up and dropped, unless it is alwaysKinematic.
    body->SetKinematic(grabbedProp && grabbedProp->alwaysKinematic);
    body->SetInterpolation(_initialInterpolationSetting);
    body->SetFreezeRotation(false);
  }
  grabbedRigidbody.Reset(nullptr);
  _grabbedTransform.Reset(nullptr);
  _scrollWheelInput = Vector3::zero();
  m_UserRotation = false;
  m_SnapRotation = false;
  StartPoint = MidPoint = EndPoint = Vector3::zero();
  if (grabbedProp) grabbedProp->SetTake(false);
  if (::PlayerEventHandler* events = PlayerEvent()) events->PhysicsGunObjectGrabbed.Invoke(this, nullptr);
  taking = false;
}

// Ends the hold with the body fixed in place. It does not go through ReleaseObject, which would
// set the kinematic flag back from the prop's setting.
void PhysicsGun::FreezeObject() {
  ActiveCollisionCollider(false);
  if (Rigidbody* body = grabbedRigidbody.get()) {
    body->SetKinematic(true);
    body->SetInterpolation(_initialInterpolationSetting);
  }
  grabbedRigidbody.Reset(nullptr);
  if (grabbedProp) grabbedProp->SetTake(false);
  if (::PlayerEventHandler* events = PlayerEvent()) {
    events->PhysicsGunObjectGrabbed.Invoke(this, nullptr);
    events->PhysicsGunRotateObject.Stop();
  }
  taking = false;
}

void PhysicsGun::ActiveCollisionCollider(bool active) {
  if (active) {
    if (!grabbedProp) return;
    for (auto* collider : grabbedProp->gameObject().GetComponentsInChildren<platform::physics::Collider>(true)) {
      // Colliders that were triggers already are not recorded, so restoring cannot turn them
      // solid.
      if (collider->isTrigger()) continue;
      collider->SetTrigger(true);
      nonCollision.emplace_back(collider);
    }
    return;
  }
  for (auto& collider : nonCollision)
    if (collider) collider->SetTrigger(false);
  nonCollision.clear();
}

void PhysicsGun::OnModeChanged() {
  if (!grabbedRigidbody || !modeSource_) return;
  // The colliders are restored for either mode first; NonCollision then switches them again and
  // builds a fresh list.
  ActiveCollisionCollider(false);
  if (modeSource_->PhysicsGunMode.Get() == ::PhysicsGunMode::NonCollision) ActiveCollisionCollider(true);
}

void PhysicsGun::StopRotate() {
  if (::PlayerEventHandler* events = PlayerEvent()) events->PhysicsGunRotateObject.Stop();
}

// Rounds each Euler angle to a multiple of SnapRotationDegrees, which must not be 0. With a step
// of 45, 100 gives 2.22, rounds to 2 and becomes 90; -30 wraps to 330, gives 7.33 and becomes 315.
Quaternion PhysicsGun::SnapRotation(Quaternion rotation) const {
  Vector3 euler = rotation.eulerAngles();
  auto snap = [this](float angle) {
    // nearbyint rounds an exact half to the even neighbour.
    return std::nearbyint(Wrap360(angle) / SnapRotationDegrees) * SnapRotationDegrees;
  };
  return Quaternion::Euler(snap(euler.x), snap(euler.y), snap(euler.z));
}

// Picks the candidate with the largest dot product, the best aligned one when all have the same
// length. The earlier one wins a tie, and an empty list gives zero.
Vector3 PhysicsGun::GetDirectionVector(const std::vector<Vector3>& directions, Vector3 direction) {
  float best = -std::numeric_limits<float>::infinity();
  Vector3 result = Vector3::zero();
  for (const Vector3& candidate : directions) {
    float dot = Vector3::Dot(candidate, direction);
    if (dot > best) {
      best = dot;
      result = candidate;
    }
  }
  return result;
}

void PhysicsGun::NearestTranformDirection(const platform::engine::Transform& transformToCheck,
                                         const platform::engine::Transform& referenceTransform, Vector3& up,
                                         Vector3& forward, Vector3& right) {
  std::vector<Vector3> candidates = {transformToCheck.forward(), -transformToCheck.forward(),
                                     transformToCheck.up(),      -transformToCheck.up(),
                                     transformToCheck.right(),   -transformToCheck.right()};
  auto take = [&candidates](Vector3 reference) {
    Vector3 chosen = GetDirectionVector(candidates, reference);
    // The chosen axis leaves together with its opposite, so six candidates shrink to four and then
    // two, and up, forward and right cannot fall on the same line.
    std::erase_if(candidates, [&](const Vector3& c) { return c == chosen || c == -chosen; });
    return chosen;
  };
  up = take(referenceTransform.up());
  forward = take(referenceTransform.forward());
  right = GetDirectionVector(candidates, referenceTransform.right());
}

// Chooses the axes that mouse input turns about: the player's while turning freely, the body's own
// when snapping with m_RotationAxis set, and otherwise the body's axes that lie nearest to the
// player's.
void PhysicsGun::UpdateRotationAxis() {
  if (!m_SnapRotation) {
    _forward = PlayerTransform->forward();
    _right = PlayerTransform->right();
    _up = PlayerTransform->up();
  } else if (m_RotationAxis) {
    _forward = _grabbedTransform->forward();
    _right = _grabbedTransform->right();
    _up = _grabbedTransform->up();
  } else {
    NearestTranformDirection(*_grabbedTransform, *PlayerTransform, _up, _forward, _right);
  }
}

void PhysicsGun::RotateGrabbedObject() {
  Rigidbody& body = *grabbedRigidbody;
  if (!_grabbedTransform) _grabbedTransform.Reset(&body.transform());
  const float dt = engine().time().fixedDeltaTime;
  platform::scene::Ray ray = CenterRay();
  UpdateRotationAxis();

  Quaternion player = PlayerTransform->rotation();
  // The rightmost factor acts first: the wanted rotation, then the turns about up, right and
  // forward.
  Quaternion turned = Quaternion::AngleAxis(_rotationInput.z, _forward) *
                      Quaternion::AngleAxis(_rotationInput.y, _right) *
                      Quaternion::AngleAxis(-_rotationInput.x, _up) * _desiredRotation;
  Quaternion relative = player * _rotationDifference;
  if (m_UserRotation && m_SnapRotation) {
    // Mouse input adds up here until one axis passes the threshold; until then the wanted rotation
    // stays as it is.
    _lockedRot = _lockedRot + _rotationInput;
    auto over = [this](float c) { return c > _snappedRotationSens || c < -_snappedRotationSens; };
    if (over(_lockedRot.x) || over(_lockedRot.y) || over(_lockedRot.z)) {
      auto notch = [this](float c) {
        // With a threshold of 5 and a step of 45, a sum of 6 becomes 51; from a square position
        // SnapRotation brings that to 45, exactly one step. Axes below the threshold add nothing.
        return c > _snappedRotationSens ? c + SnapRotationDegrees
               : c < -_snappedRotationSens ? c - SnapRotationDegrees
                                           : 0.f;
      };
      Vector3 L{notch(_lockedRot.x), notch(_lockedRot.y), notch(_lockedRot.z)};
      Quaternion candidate = Quaternion::AngleAxis(-L.x, _up) * Quaternion::AngleAxis(L.y, _right) *
                             Quaternion::AngleAxis(L.z, _forward) * _desiredRotation;
      _desiredRotation = SnapRotation(candidate);
      _lockedRot = Vector3::zero();
    }
  } else {
    _desiredRotation = m_UserRotation ? turned : relative;
  }
  body.SetAngularVelocity(Vector3::zero());
  // Used up here, so a second physics step before the next Update does not apply the same movement
  // twice.
  _rotationInput = Vector3::zero();
  // Kept in line with the result, so after rotate mode ends the body follows the player from its
  // new orientation instead of jumping back to the one at the grab.
  _rotationDifference = Quaternion::Inverse(player) * _desiredRotation;

  Vector3 hold = ray.origin + ray.direction * _currentGrabDistance + _scrollWheelInput;
  // Shifted by the grabbed point's offset, so that point, not the body's position, is drawn to the
  // hold point.
  Vector3 target = hold - _grabbedTransform->TransformVector(_hitOffsetLocal);
  body.SetVelocity(Vector3::zero());
  // The old velocity is zeroed first, so this is the whole velocity. A gap of 1 with dt 0.02 gives
  // 1 / 0.02 * 0.3 = 15, which covers 0.3 in the step; the next step starts from a gap of 0.7.
  body.AddForce((target - body.position()) / dt * kGapFraction, platform::physics::ForceMode::VelocityChange);
  // The clamp keeps a high speed or a long step from turning past the target; dt 0.02 and speed 10
  // give 0.2.
  float t = std::clamp(dt * _rotationSpeed, 0.f, 1.f);
  body.MoveRotation(Quaternion::Lerp(body.rotation(), _desiredRotation, t));

  if (_distanceChanged) {
    _distanceChanged = false;
    // A distance of 4 with an offset of 0.5 along the view ray becomes 4.5, measured from the
    // ray's origin.
    _currentGrabDistance = Vector3::Distance(ray.origin, hold);
  }
  StartPoint = _laserStartPoint ? _laserStartPoint->position() : ray.origin;
  // GunLineRenderer draws from these points. The middle is where the body should be held and the
  // end is where it is, so the beam bends while the body lags behind.
  MidPoint = hold;
  EndPoint = _grabbedTransform->TransformPoint(_hitOffsetLocal);
}
