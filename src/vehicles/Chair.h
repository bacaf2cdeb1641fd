// Chair: a vehicle without driving (chairs, benches). Sitting down asks the
// chair's owner for the first free seat; the sitter looks around it with the
// free-look camera. A chair takes no damage and can be removed only while
// nobody sits on it.
#pragma once

#include "player/CameraBehaviour.h"
#include "vehicles/Vehicle.h"

class Chair : public Vehicle {
 public:
  CameraConfig freeLookCameraConfig;

  void ActivePlayer(bool active) override;
  void OnPlayerDeath() override;
  bool CanDamage() const override { return false; }
  bool CanDestroy() override;
  void OnInteractStart() override;
};
