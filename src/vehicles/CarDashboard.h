// CarDashboard: the driven car's instruments in the interface's "Car" panel
// (one per scene). While a car the local player may control is set, it
// copies the car's engine speed, speed, gear and lights each frame and turns
// the needles; a routine rewrites the labels every 0.04 s. Every display
// object is optional. The instruments show only while a car is set, the
// on-screen pedals only then and in touch mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Singletons.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Transform.h"
#include "platform/physics/CarController.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

class CarDashboard : public ComponentSingleton<CarDashboard> {
 public:
  template <class T>
  using Ref = platform::engine::Ref<T>;

  Ref<platform::physics::CarController> currentCarController;
  // Shown while a car is set: the instruments, and in touch mode the pedals.
  Ref<platform::engine::GameObject> panel, pedals;
  // Paths of the on-foot touch controls the pedals replace while driving
  // (hidden then, shown again after).
  std::vector<std::string> hiddenWhileDriving;
  Ref<platform::engine::Transform> RPMNeedle, KMHNeedle;
  Ref<platform::engine::GameObject> turboGauge, NOSGauge;
  Ref<platform::engine::Transform> BoostNeedle, NoSNeedle;
  Ref<platform::ui::Text> RPMLabel, KMHLabel, GearLabel;
  Ref<platform::ui::Image> ABSImage, ESPImage, ParkImage, HeadlightsImage, leftIndicatorImage, rightIndicatorImage;

  float RPMNeedleRotation = 0, KMHNeedleRotation = 0, BoostNeedleRotation = 0, NoSNeedleRotation = 0;
  float RPM = 0, KMH = 0;
  int32_t direction = 1;
  float Gear = 0;
  bool NGear = false, ABS = false, ESP = false, Park = false, Headlights = false;
  int32_t indicators = 0;

  static constexpr float kMilesPerKilometre = 0.62f;
  static constexpr float kLabelInterval = 0.04f;  // s

  void SetVehicle(platform::physics::CarController& controller);
  void RemoveVehicle() { currentCarController.Reset(nullptr); }
  // The labels as the routine writes them (also called by it).
  void UpdateLabels();

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  platform::engine::Routine LabelLoop();
  void ShowPanels();
  bool Miles() const;
  platform::engine::RoutineHandle labels_ = 0;
  bool driving_ = false;
  std::vector<Ref<platform::engine::GameObject>> hidden_;
};
