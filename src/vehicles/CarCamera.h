// CarCamera: the chase camera of the extra camera named "Car". It follows the
// driven car from behind and above, turns round when the car reverses fast,
// widens its view with speed and leans into bends.
#pragma once

#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Camera.h"
#include "player/CameraBehaviour.h"

class CarCamera : public CameraBehaviour {
 public:
  platform::engine::Ref<platform::engine::Transform> playerCar;
  platform::engine::Ref<platform::physics::Rigidbody> playerRigid;
  platform::engine::Ref<platform::scene::Camera> cam;
  float distance = 6;
  float height = 2;
  float heightOffset = 0.75f;
  float heightDamping = 2;
  float rotationDamping = 3;
  bool useSmoothRotation = true;
  float minimumFOV = 50, maximumFOV = 70;
  float tiltAngle = 0;

  // `config` is not used.
  void SetTarget(platform::engine::Transform* target, const CameraConfig* config) override;

  void Start() override;
  void Update() override;
  void FixedUpdate() override;
};
