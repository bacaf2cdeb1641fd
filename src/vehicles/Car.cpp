/*
 * Joins the seats of Vehicle to the cameras, the dashboard, the wheels and the sound. In both car
 * classes the writing side appends two values after the base's, and the reading side stores them
 * as targets that are approached frame by frame with Lerp. Car poses its wheels from the smoothed
 * values and derives an engine speed from them, while CarOld makes up its engine speed from the
 * pedal. Both hand the result to CarBase::UpdateSounds, which therefore has to run every frame.
 */
#include "vehicles/Car.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkView.h"
#include "player/AdditionalCameras.h"
#include "vehicles/CarDashboard.h"
#include "vehicles/VehicleManager.h"
#include "world/Providers.h"

using platform::core::Mathf::Lerp;
using platform::physics::WheelCollider;

namespace {
template <class T>
void ReflectSounds(platform::engine::TypeBuilder<T>& t) {
  t.Field("engineSound", &T::engineSound);
  t.Field("hornSound", &T::hornSound);
}
}  // namespace

SANDBOX_COMPONENT_BASE(Car, Vehicle) { ReflectSounds(t); }
SANDBOX_COMPONENT_BASE(CarOld, Vehicle) { ReflectSounds(t); }

// --- CarBase ---------------------------------------------------------------------------

void CarBase::ActivePlayer(bool active) {
  Vehicle::ActivePlayer(active);
  auto* cameras = world::Provider<player::AdditionalCameras>(engine());
  if (!cameras) return;
  // The role is read at this moment, so the seat must already be assigned when the call arrives.
  if (active) cameras->ActivateAdditionalCamera(IsDriver() ? "Car" : "FreeLook", true, &transform(), nullptr, "");
  else cameras->ActivateAdditionalCamera("Car", false, nullptr, nullptr, "");
}

void CarBase::OnPlayerDeath() { SetLocalState(false); }

bool CarBase::CanGet() { return Prop::CanGet() && !PlayersInVehicle(); }

void CarBase::OnInteractStart() {
  if (!CanSit()) return;
  // The routine runs on the manager, not on the car; without a manager in the scene the
  // interaction does nothing.
  if (VehicleManager* manager = VehicleManager::Instance(engine()))
    manager->StartRoutine(manager->SitDownVehicle(*this, true));
}

void CarBase::Awake() {
  Vehicle::Awake();
  // The name must match the one UpdateSounds sends, or the horn stays silent.
  if (auto* view = networkView()) view->RegisterRpc("PlayHorn", this, &CarBase::PlayHornRpc);
}

void CarBase::PlayHornRpc(const platform::net::MessageInfo&) {
  // Calls that arrive while the horn still sounds are dropped instead of restarting it.
  if (hornSound && !hornSound->isPlaying()) hornSound->Play();
}

void CarBase::UpdateSounds(float rpm) {
  if (engineSound) {
    const bool running = PlayersInVehicle() && !exploded;
    // Play and Stop are called only on a change, since a Play in every frame would keep restarting
    // the clip. An exploded car falls silent even with people inside.
    if (running && !engineSound->isPlaying()) engineSound->Play();
    if (!running && engineSound->isPlaying()) engineSound->Stop();
    // 800 rpm gives a pitch of 0.9 and 4000 rpm gives 1.7; from 7200 rpm on the pitch stays at
    // 2.5.
    engineSound->pitch = std::clamp(0.7f + rpm / 4000.f, 0.5f, 2.5f);
  }
  // The driver's own horn also sounds through the remote call, so without a network view nobody
  // hears it.
  if (LocalPlayerInside() && IsDriver() && engine().input().GetButtonDown("Fire1"))
    if (auto* view = networkView()) view->Rpc("PlayHorn", platform::net::RpcTarget::All);
}

// --- Car -------------------------------------------------------------------------------

void Car::Awake() {
  CarBase::Awake();
  vehicleControl.Reset(GetComponent<platform::physics::CarController>());
  // Control stays off until ActiveController(true) hands it over.
  if (vehicleControl) vehicleControl->canControl = false;
  else engine().log().Error("car \"{}\": no CarController on the object", gameObject().name());
}

void Car::ActiveController(bool active) {
  // Control is switched before the dashboard is looked up, so a scene without a dashboard can
  // still be driven.
  if (vehicleControl) vehicleControl->canControl = active;
  CarDashboard* dashboard = CarDashboard::Instance(engine());
  if (!dashboard) return;
  if (active && vehicleControl) dashboard->SetVehicle(*vehicleControl);
  else dashboard->RemoveVehicle();
}

void Car::OnPlayerDeath() {
  CarBase::OnPlayerDeath();
  if (vehicleControl) vehicleControl->canControl = false;
  if (CarDashboard* dashboard = CarDashboard::Instance(engine())) dashboard->RemoveVehicle();
}

void Car::LateUpdate() {
  Vehicle::LateUpdate();
  if (!vehicleControl) return;
  // The owner simulates the engine; the others hear it from the wheels' speed.
  UpdateSounds(IsMine() ? vehicleControl->engineRPM() : std::abs(wheelRpmLerp) * 8);
  // The sound above is needed on every client, but the owner's wheels must not be overwritten with
  // streamed values. Abs keeps the pitch rising when the wheels turn backwards: -300 rpm counts as
  // 2400.
  if (IsMine()) return;
  // At 60 frames a second t is 0.15, so each frame closes 15% of the remaining gap.
  const float t = engine().time().deltaTime * kFollowRate;
  steerInputLerp = Lerp(steerInputLerp, steerNetwork, t);
  wheelRpmLerp = Lerp(wheelRpmLerp, wheelRpmNetwork, t);
  for (WheelCollider* front : {vehicleControl->frontLeftWheel.get(), vehicleControl->frontRightWheel.get()})
    if (front) front->AlignWithoutPhysics(wheelRpmLerp, steerInputLerp);
  // The rear wheels take the same rpm but no steering.
  for (WheelCollider* rear : {vehicleControl->rearLeftWheel.get(), vehicleControl->rearRightWheel.get()})
    if (rear) rear->AlignWithoutPhysics(wheelRpmLerp, 0);
}

void Car::OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) {
  Vehicle::OnSerializeNetwork(stream, info);
  // A missing wheel is written as two zeros, which keeps the stream's length and order the same
  // for the reader.
  WheelCollider* wheel = vehicleControl ? vehicleControl->frontLeftWheel.get() : nullptr;
  if (stream.IsWriting()) {
    stream.Write(wheel ? wheel->steerAngle : 0.f);
    stream.Write(wheel ? wheel->rpm() : 0.f);
    return;
  }
  steerNetwork = stream.Read<float>();
  wheelRpmNetwork = stream.Read<float>();
}

// --- CarOld ------------------------------------------------------------------------------

void CarOld::Update() {
  if (IsMine()) {
    // The owner's own values, streamed to the others: the driver's gas, and an
    // engine that revs toward it.
    const float pedal = IsDriver() ? std::clamp(engine().input().GetAxis("Vertical"), 0.f, 1.f) : 0.f;
    gasNetwork = pedal;
    // Half gas aims at 800 + 5700 * 0.5 = 3650 rpm. With only passengers inside the pedal is 0 and
    // the engine settles at idle.
    engineRPMNetwork = Lerp(engineRPMNetwork, kIdleRPM + (kMaxRPM - kIdleRPM) * pedal,
                            engine().time().deltaTime * 3);
    // An empty car drops to 0 at once, so the next start revs up from there.
    if (!PlayersInVehicle()) engineRPMNetwork = 0;
  }
  UpdateSounds(IsMine() ? engineRPMNetwork : engineRPMLerp);
  const float t = engine().time().deltaTime * 9;
  gasLerp = Lerp(gasLerp, gasNetwork, t);
  engineRPMLerp = Lerp(engineRPMLerp, engineRPMNetwork, t);
}

void CarOld::OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) {
  Vehicle::OnSerializeNetwork(stream, info);
  if (stream.IsWriting()) {
    stream.Write(gasNetwork);
    stream.Write(engineRPMNetwork);
    return;
  }
  // These are the fields the owner computes in Update, so a client that becomes the owner carries
  // on from the last received engine speed.
  gasNetwork = stream.Read<float>();
  engineRPMNetwork = stream.Read<float>();
}
