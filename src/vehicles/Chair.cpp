/*
 * Handles the free-look camera and the sit request of a seat without controls; seat bookkeeping
 * stays in Vehicle and VehicleManager.
 */
#include "vehicles/Chair.h"

#include "platform/engine/Reflect.h"
#include "player/AdditionalCameras.h"
#include "vehicles/VehicleManager.h"
#include "world/Providers.h"

SANDBOX_COMPONENT_BASE(Chair, Vehicle) {
  t.Field("freeLookCameraConfig", &Chair::freeLookCameraConfig);
}

void Chair::ActivePlayer(bool active) {
  Vehicle::ActivePlayer(active);
  if (auto* cameras = world::Provider<player::AdditionalCameras>(engine()))
    cameras->ActivateAdditionalCamera("FreeLook", active, active ? &transform() : nullptr,
                                      active ? &freeLookCameraConfig : nullptr, "");
}

void Chair::OnPlayerDeath() { SetLocalState(false); }

// The seat list decides along with the prop's own rule: one non-zero entry blocks removal.
bool Chair::CanDestroy() { return Prop::CanDestroy() && !PlayersInVehicle(); }

void Chair::OnInteractStart() {
  if (!CanSit()) return;
  // False means that the chair's ownership is not requested for the sitter.
  if (VehicleManager* manager = VehicleManager::Instance(engine()))
    manager->StartRoutine(manager->SitDownVehicle(*this, false));
}
