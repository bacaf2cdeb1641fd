/*
 * Moves the local player into and out of vehicles, with currentVehicle as the single record of
 * where the player sits. SitDownVehicle settles the seat first and then calls Seat, which switches
 * the player and the controls over. Leaving, explosion and death all go through FreeSeat before
 * currentVehicle is cleared. Update keeps the death listener on the present player object and
 * restores the player's state when the vehicle has vanished.
 */
#include "vehicles/VehicleManager.h"

#include <fmt/format.h>

#include "platform/engine/Engine.h"
#include "platform/engine/InputScript.h"
#include "platform/physics/CarController.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "foundation/GameExtensions.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerHealth.h"
#include "player/PlayerManager.h"
#include "vehicles/Vehicle.h"
#include "world/NetworkObjectManager.h"

using platform::engine::Ref;
using platform::net::RpcTarget;

SANDBOX_COMPONENT(VehicleManager) { t.Field("dashboardTemplate", &VehicleManager::dashboardTemplate); }

namespace {
// Held as an engine service so that the static functions can reach it without a VehicleManager.
struct PlayerDamageHook {
  std::function<void(float)> damage;
};
}  // namespace

int32_t VehicleManager::LocalActor(platform::engine::Engine& engine) {
  auto& net = engine.Service<platform::net::NetworkClient>();
  return net.OfflineMode() ? platform::net::kOfflineActor : net.LocalActor();
}

PlayerManager* VehicleManager::LocalPlayer(platform::engine::Engine& engine) {
  NetworkObjectManager* registry = NetworkObjectManager::Instance(engine);
  return registry ? registry->GetPlayer(LocalActor(engine)) : nullptr;
}

void VehicleManager::SetPlayerDamageHook(platform::engine::Engine& engine, std::function<void(float)> damage) {
  engine.Service<PlayerDamageHook>().damage = std::move(damage);
}

void VehicleManager::DamageLocalPlayer(platform::engine::Engine& engine, float damage) {
  auto* hook = engine.FindService<PlayerDamageHook>();
  // A hook that is set replaces the health component; one holding an empty function counts as not
  // set.
  if (hook && hook->damage) return hook->damage(damage);
  if (PlayerManager* player = LocalPlayer(engine))
    if (auto* health = player->gameObject().GetComponentInChildren<PlayerHealth>()) health->TakeDamage(damage);
}

// --- sitting down and getting up ------------------------------------------------------

platform::engine::Routine VehicleManager::SitDownVehicle(Vehicle& target, bool changeOwner) {
  // The routine can be suspended while the vehicle is destroyed. The Ref can be tested afterwards,
  // which the plain reference parameter cannot.
  Ref<Vehicle> vehicle(&target);
  PlayerManager* player = LocalPlayer(engine());
  if (!player || player->Death || currentVehicle) co_return;
  const int32_t id = LocalActor(engine());
  auto& net = engine().Service<platform::net::NetworkClient>();
  // Offline there is no remote owner to send a request to, so a chair takes the same branches as a
  // car and can be seated directly.
  if (net.OfflineMode()) changeOwner = true;
  platform::net::NetworkView* view = vehicle->networkView();
  auto sendToAll = [&](const char* call) {
    if (view) view->Rpc(call, RpcTarget::All, id);
  };
  if (!changeOwner) {
    // Everyone receives the request, but FillFirstFree acts only at the owner; this client sees
    // its seat when the next state arrives.
    sendToAll("AddPlayer");
  } else if (GameExtensions::IsPrivateMode(engine())) {
    if (vehicle->IsMine()) vehicle->AddPlayer(id);
    else sendToAll("AddPlayerOnPassengerPlace");
  } else if (!vehicle->CanSitOnDriverPlace()) {
    // The driver's seat is taken, so ownership stays where it is and the player asks for the first
    // free seat as a passenger.
    sendToAll("AddPlayer");
  } else if (vehicle->IsMine()) {
    vehicle->AddPlayer(id);
  } else {
    bool granted = false;
    // A second SitDownVehicle started during the wait stops at the currentVehicle check above.
    currentVehicle = vehicle;  // claimed while the ownership request runs
    co_await GameExtensions::ChangeOwner(vehicle->gameObject(), [&granted] { granted = true; }, [] {});
    // A refusal and a vehicle destroyed during the wait end alike: the claim is dropped, otherwise
    // the player could not sit down anywhere else.
    if (!granted || !vehicle) {
      currentVehicle.Reset(nullptr);
      co_return;
    }
    vehicle->AddPlayer(id);
  }
  Seat(*vehicle);
}

void VehicleManager::Seat(Vehicle& vehicle) {
  currentVehicle.Reset(&vehicle);
  vehicle.ActivePlayer(true);
  // IsDriver reads the local seat list, so a driver must have been added to it before Seat is
  // called to get the controls.
  vehicle.ActiveController(vehicle.IsDriver());
}

void VehicleManager::FreeSeat(Vehicle& vehicle) {
  const int32_t id = LocalActor(engine());
  // Takes effect only on an own vehicle; otherwise the call below asks the owner. The id sent is
  // the sender's own, as FromSeatHolder demands.
  vehicle.RemovePlayer(id);
  if (!vehicle.IsMine())
    if (auto* view = vehicle.networkView()) view->Rpc("RemovePlayer", RpcTarget::All, id);
}

void VehicleManager::ExitVehicle() {
  Vehicle* vehicle = currentVehicle.get();
  if (!vehicle || vehicle->exploded) return;
  PutOut(*vehicle);
}

void VehicleManager::PutOut(Vehicle& vehicle) {
  FreeSeat(vehicle);
  vehicle.ActivePlayer(false);
  vehicle.ActiveController(false);
  currentVehicle.Reset(nullptr);
}

void VehicleManager::OnPlayerDeath() {
  Vehicle* vehicle = currentVehicle.get();
  if (!vehicle) return;
  FreeSeat(*vehicle);
  // Death does not use ActivePlayer(false), so the player is not moved beside the vehicle. If the
  // view is still Vehicle afterwards, the check in Update resets it, since currentVehicle is empty
  // by then.
  vehicle->OnPlayerDeath();
  currentVehicle.Reset(nullptr);
}

// --- hooks ---------------------------------------------------------------------------------

void VehicleManager::Listen() {
  // Called every frame because the player object may not exist when the manager starts and may be
  // another one later. The old handler is removed before the new one is added, and an unchanged
  // player returns early, so a death is not handled twice.
  PlayerManager* player = LocalPlayer(engine());
  if (player == listened_.get()) return;
  if (PlayerManager* old = listened_.get())
    if (old->playerEvent) old->playerEvent->OnPlayerDeath.Remove(this, &VehicleManager::OnLocalDeath);
  listened_.Reset(player);
  if (player && player->playerEvent) player->playerEvent->OnPlayerDeath.Add(this, &VehicleManager::OnLocalDeath);
}

void VehicleManager::Start() {
  // Script facts: the vehicle the local player sits in, and its speed.
  auto& facts = engine().Service<platform::engine::ScriptFacts>();
  facts.Register("vehicle", [this](std::string_view) -> platform::core::Result<std::string> {
    return currentVehicle ? currentVehicle->gameObject().name() : std::string("none");
  });
  facts.Register("vehicle.speed", [this](std::string_view) -> platform::core::Result<std::string> {
    auto* car = currentVehicle ? currentVehicle->GetComponent<platform::physics::CarController>() : nullptr;
    if (!car) return platform::core::Fail("not in a car");
    return fmt::format("{:.1f}", car->speed());
  });
  if (dashboardTemplate.empty()) return;
  if (!engine().Instantiate(dashboardTemplate, platform::core::Vector3::zero(), platform::core::Quaternion::identity()))
    engine().log().Error("the car dashboard \"{}\" could not be created", dashboardTemplate);
}

void VehicleManager::Update() {
  Listen();
  // A vehicle removed under the player (it was destroyed) leaves the player
  // standing; the first-person view switches the extra cameras off, and the
  // dashboard's handle on the car's controller is gone with it.
  if (!currentVehicle && listened_ && listened_->playerEvent &&
      listened_->playerEvent->PlayerView.Get() == ::PlayerView::Vehicle) {
    listened_->playerEvent->PlayerState.Set(::PlayerState::Stand);
    listened_->playerEvent->PlayerView.Set(::PlayerView::FirstPerson);
  }
  if (engine().input().GetButtonDown("ExitVehicle")) ExitVehicle();
}

void VehicleManager::OnDestroy() {
  // The event refers to this manager, so the handler must be gone before the manager is.
  if (PlayerManager* old = listened_.get())
    if (old->playerEvent) old->playerEvent->OnPlayerDeath.Remove(this, &VehicleManager::OnLocalDeath);
  listened_.Reset(nullptr);
}
