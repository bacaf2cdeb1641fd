// PhysicsGun: the player's tool for moving props by hand, on the local
// player's first-person "PhysicsGun" weapon. It runs only while that weapon
// is in hand (the weapon manager activates the selected weapon's object);
// being disabled lets go of what it holds.
//
// While "Fire1" is held, the centre ray picks a prop; once this client owns
// the prop's view (GameExtensions::ChangeOwner) the gun carries it by velocity
// at the grab distance, keeps its orientation relative to the player, pushes
// and pulls it, turns it freely or in notches, freezes it, and in the
// non-collision mode makes its colliders triggers while it is held.
//
// Contents: fields | operations | hooks
#pragma once

#include <vector>

#include "platform/core/Event.h"
#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneTypes.h"
#include "player/PlayerBehaviour.h"

class Prop;

class PhysicsGun : public PlayerBehaviour {
 public:
  using Vector3 = platform::core::Vector3;
  using Quaternion = platform::core::Quaternion;
  template <class T>
  using Ref = platform::engine::Ref<T>;

  // --- fields ----------------------------------------------------------------------
  Ref<platform::engine::Transform> PlayerTransform;
  platform::scene::CullingMask _grabLayer;
  Ref<platform::scene::Camera> _camera;
  float _maxGrabDistance = 50;
  bool _distanceChanged = false;
  Ref<platform::physics::Rigidbody> grabbedRigidbody;
  bool _justReleased = false;
  platform::physics::RigidbodyInterpolation _initialInterpolationSetting{};
  Quaternion _rotationDifference = Quaternion::identity();
  Vector3 _hitOffsetLocal;
  float _currentGrabDistance = 0;
  Ref<platform::engine::Transform> _grabbedTransform;
  Vector3 _scrollWheelInput;
  float _scrollWheelSensitivity = 5;
  float _minObjectDistance = 2.5f;
  float _rotationSpeed = 5;
  Vector3 _rotationInput;
  Quaternion _desiredRotation = Quaternion::identity();
  float _rotationTollerance = 0.8f;
  bool m_UserRotation = false;
  bool m_SnapRotation = false;
  float _snappedRotationSens = 15;
  float SnapRotationDegrees = 45;
  float _rotationSenstivity = 1.5f;
  Vector3 _lockedRot;
  bool m_RotationAxis = false;
  Vector3 _forward, _up, _right;
  Ref<platform::engine::Transform> _laserStartPoint;
  Vector3 StartPoint, MidPoint, EndPoint;
  bool takingProcess = false;
  bool warningProcess = false;
  Ref<::Prop> grabbedProp;
  bool taking = false;
  std::vector<Ref<platform::physics::Collider>> nonCollision;

  // --- operations --------------------------------------------------------------------
  void OnGetObject(const platform::physics::RaycastHit& hit);
  void ReleaseObject();
  void FreezeObject();
  void ActiveCollisionCollider(bool active);
  platform::scene::Ray CenterRay() const;
  bool CheckObjectDistance(float direction) const;
  void UpdateRotationAxis();
  // The rotation rebuilt from its Euler angles rounded to SnapRotationDegrees.
  Quaternion SnapRotation(Quaternion rotation) const;
  static void NearestTranformDirection(const platform::engine::Transform& transformToCheck,
                                       const platform::engine::Transform& referenceTransform, Vector3& up,
                                       Vector3& forward, Vector3& right);
  // The first candidate with the strictly greatest dot product with `direction`; zero for none.
  static Vector3 GetDirectionVector(const std::vector<Vector3>& directions, Vector3 direction);

  // --- hooks -------------------------------------------------------------------------
  void Awake() override;
  void Update() override;
  void FixedUpdate() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void RotateGrabbedObject();
  void OnModeChanged();
  void StopRotate();
  void AnnounceLetGo();
  platform::core::ListenerId modeListener_ = 0;
  Ref<::PlayerEventHandler> modeSource_;
};
