/*
 * Carries the set car's state to the screen in two steps that meet only in the members: Update
 * copies the readings and turns the needles, and a routine writes labels and lamps from the copies
 * at its own pace. When no controllable car is set the copies keep their last values. ShowPanels
 * runs first in each Update and follows the car reference, so SetVehicle and RemoveVehicle take
 * visible effect only on the next Update.
 */
#include "vehicles/CarDashboard.h"

#include <cmath>
#include <string>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "ui/UIController.h"

using platform::core::Color;
using platform::physics::CarController;
using platform::physics::IndicatorsOn;
using platform::physics::SpeedUnit;

SANDBOX_COMPONENT(CarDashboard) {
  t.Field("panel", &CarDashboard::panel);
  t.Field("pedals", &CarDashboard::pedals);
  t.Field("hiddenWhileDriving", &CarDashboard::hiddenWhileDriving);
  t.Field("RPMNeedle", &CarDashboard::RPMNeedle);
  t.Field("KMHNeedle", &CarDashboard::KMHNeedle);
  t.Field("turboGauge", &CarDashboard::turboGauge);
  t.Field("NOSGauge", &CarDashboard::NOSGauge);
  t.Field("BoostNeedle", &CarDashboard::BoostNeedle);
  t.Field("NoSNeedle", &CarDashboard::NoSNeedle);
  t.Field("RPMLabel", &CarDashboard::RPMLabel);
  t.Field("KMHLabel", &CarDashboard::KMHLabel);
  t.Field("GearLabel", &CarDashboard::GearLabel);
  t.Field("ABSImage", &CarDashboard::ABSImage);
  t.Field("ESPImage", &CarDashboard::ESPImage);
  t.Field("ParkImage", &CarDashboard::ParkImage);
  t.Field("HeadlightsImage", &CarDashboard::HeadlightsImage);
  t.Field("leftIndicatorImage", &CarDashboard::leftIndicatorImage);
  t.Field("rightIndicatorImage", &CarDashboard::rightIndicatorImage);
}

namespace {
// Rounds to the nearest whole number, halves away from zero: 87.5 becomes "88".
std::string Whole(float value) { return std::to_string(static_cast<long>(std::lround(value))); }

// Turns a needle about its z axis to minus `value`, keeping its other angles.
void TurnNeedle(platform::engine::Transform* needle, float value) {
  if (!needle) return;
  platform::core::Vector3 e = needle->localEulerAngles();
  needle->SetLocalEulerAngles({e.x, e.y, -value});
}

void Tint(platform::ui::Image* image, bool on, Color onColor) {
  // A lamp that is off turns white; it is not hidden.
  if (image) image->color = on ? onColor : Color::white();
}
}  // namespace

// Read from the settings at each call, so a change of unit shows while driving.
bool CarDashboard::Miles() const { return CarController::Settings(engine()).units == SpeedUnit::MPH; }

void CarDashboard::SetVehicle(CarController& controller) { currentCarController.Reset(&controller); }

void CarDashboard::OnEnable() {
  // Stops a loop that is still registered, so that two never write the labels side by side; a
  // handle of 0 means none runs.
  if (labels_) StopRoutine(labels_);
  labels_ = StartRoutine(LabelLoop());
}

void CarDashboard::OnDisable() {
  if (labels_) StopRoutine(labels_);
  labels_ = 0;
}

void CarDashboard::ShowPanels() {
  const bool driving = static_cast<bool>(currentCarController);
  if (panel && panel->activeSelf() != driving) panel->SetActive(driving);
  const bool touch = engine().input().mouseAsTouch();
  const bool pedalsShown = driving && touch;
  if (pedals && pedals->activeSelf() != pedalsShown) pedals->SetActive(pedalsShown);
  // What follows runs only on the change between driving and not driving, not in each frame.
  if (driving == driving_) return;
  driving_ = driving;
  if (driving && touch) {
    for (const std::string& path : hiddenWhileDriving)
      if (platform::engine::GameObject* object = engine().Find(path); object && object->activeSelf()) {
        object->SetActive(false);
        // Only objects that were active are remembered, so a control already hidden before the
        // drive is not switched on after it.
        hidden_.emplace_back(object);
      }
  } else if (!driving) {
    // The restore comes before ShowWeaponControls, which may hide some of these objects again to
    // suit the weapon in hand.
    for (const auto& object : hidden_)
      if (object) object->SetActive(true);
    hidden_.clear();
    // The weapon in hand may have changed at the wheel (a respawn gives the
    // physics gun back): its controls, not those of the weapon at getting in.
    if (UIController* ui = UIController::Instance(engine())) ui->ShowWeaponControls();
  }
}

void CarDashboard::Update() {
  // Must come before the early return, or the panel would stay visible once the car is removed.
  ShowPanels();
  CarController* car = currentCarController.get();
  if (!car || !car->canControl || car->AIDriven) return;
  if (NOSGauge) NOSGauge->SetActive(car->useNOS);
  if (turboGauge) turboGauge->SetActive(car->useTurbo);
  RPM = car->engineRPM();
  KMH = car->speed();
  direction = car->direction();
  Gear = static_cast<float>(car->currentGear());
  NGear = car->changingGear();
  ABS = car->ABSAct();
  ESP = car->ESPAct();
  // A handbrake input of 0.1 or less does not light the lamp.
  Park = car->handbrakeInput > 0.1f;
  Headlights = car->lowBeamHeadLightsOn || car->highBeamHeadLightsOn;
  indicators = static_cast<int32_t>(car->indicatorsOn);

  // One degree stands for 50 rpm, so 3000 rpm turns the needle by 60. The speed needle turns one
  // degree per unit shown: 100 km/h is 100 degrees, or 62 in miles. A boost of 30 and a NoS of 100
  // each give 270 degrees.
  RPMNeedleRotation = RPM / 50;
  KMHNeedleRotation = Miles() ? KMH * kMilesPerKilometre : KMH;
  BoostNeedleRotation = car->turboBoost() / 30 * 270;
  NoSNeedleRotation = car->NoS / 100 * 270;
  TurnNeedle(RPMNeedle.get(), RPMNeedleRotation);
  TurnNeedle(KMHNeedle.get(), KMHNeedleRotation);
  TurnNeedle(BoostNeedle.get(), BoostNeedleRotation);
  TurnNeedle(NoSNeedle.get(), NoSNeedleRotation);
}

void CarDashboard::UpdateLabels() {
  if (RPMLabel) RPMLabel->SetText(Whole(RPM));
  if (KMHLabel) KMHLabel->SetText(Miles() ? Whole(KMH * kMilesPerKilometre) + "\nMPH" : Whole(KMH) + "\nKMH");
  // A gear change in progress wins over the direction. Gears count from 0, so gear 0 shows as "1"
  // when direction is 1; any other direction shows "R".
  if (GearLabel) GearLabel->SetText(NGear ? "N" : direction == 1 ? Whole(Gear + 1) : "R");
  Tint(ABSImage.get(), ABS, Color::red());
  Tint(ESPImage.get(), ESP, Color::red());
  Tint(ParkImage.get(), Park, Color::red());
  Tint(HeadlightsImage.get(), Headlights, Color::green());
  // The copy is kept as an integer and turned back into the enum here; All lights both arrows.
  const auto on = static_cast<IndicatorsOn>(indicators);
  Tint(leftIndicatorImage.get(), on == IndicatorsOn::Left || on == IndicatorsOn::All, Color::green());
  Tint(rightIndicatorImage.get(), on == IndicatorsOn::Right || on == IndicatorsOn::All, Color::green());
}

platform::engine::Routine CarDashboard::LabelLoop() {
  for (;;) {
    // The first pass writes at once and the wait follows. The loop has no end of its own:
    // OnDisable stops it through the handle.
    UpdateLabels();
    co_await platform::engine::WaitForSeconds{kLabelInterval};
  }
}
