/*
 * Runs the wheel as a small state machine shared by TurnWheel and Update. The button (after a
 * delay) or the V key leads to TurnWheel, which draws a sector, sets finalAngle and raises
 * isStarted. Update then moves the wheel from startAngle to finalAngle frame by frame, and on the
 * last frame leaves the reduced end angle in startAngle, where the next turn begins.
 */
#include "ads/AdsManager.h"

#include <cmath>

#include "foundation/GameExtensions.h"
#include "platform/core/Math.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Transform.h"
#include "platform/ui/Button.h"

using platform::core::Quaternion;
using platform::engine::Routine;

SANDBOX_COMPONENT(AdsManager) {
  t.Field("sectorsAngles", &AdsManager::sectorsAngles);
  t.Field("panel", &AdsManager::panel);
  t.Field("circle", &AdsManager::circle);
  t.Field("fullCirclesCount", &AdsManager::fullCirclesCount);
  t.Field("rotationTime", &AdsManager::rotationTime);
  t.Field("showButton", &AdsManager::showButton);
}

// The slope, 30t²(1 − t)², is zero at both ends, so the wheel gathers and loses speed smoothly.
// Halfway, 0.125 * (10 + 0.5 * (3 − 15)) gives 0.5.
float AdsManager::Ease(float t) { return t * t * t * (10 + t * (6 * t - 15)); }

void AdsManager::Awake() {
  if (showButton) showButton->onClick.Add(this, &AdsManager::ShowFortuneAd);
}

void AdsManager::OnDestroy() {
  if (showButton) showButton->onClick.Remove(this, &AdsManager::ShowFortuneAd);
}

void AdsManager::ShowFortuneAd() {
  if (panel) panel->SetActive(true);
  StartRoutine(TurnAfter(0.5f));
}

Routine AdsManager::TurnAfter(float seconds) {
  co_await platform::engine::WaitForSeconds{seconds};
  TurnWheel();
}

void AdsManager::TurnWheel() {
  if (sectorsAngles.empty()) return;
  currentLerpRotationTime = 0;
  const int picked = engine().random().Range(0, static_cast<int>(sectorsAngles.size()));
  // Drawing 60 with five full circles gives -(60 + 1800) = -1860.
  finalAngle = -(sectorsAngles[picked] + fullCirclesCount * 360.f);
  // The wheel stands where its last turn ended, which reads as that turn's
  // final angle; within one turn it is startAngle. Without this, a turn that
  // draws the same sector again would find itself already there and stop.
  SetWheelAngle(startAngle);
  isStarted = true;
}

void AdsManager::Update() {
  if (engine().input().GetKeyDown(platform::engine::KeyCode::V) && !isStarted) TurnWheel();
  if (!isStarted) return;
  currentLerpRotationTime += engine().time().deltaTime;
  if (currentLerpRotationTime > rotationTime || wheelAngle_ == finalAngle) {
    isStarted = false;
    // Holding the time at rotationTime makes t below exactly 1, so the last frame lands on
    // finalAngle.
    currentLerpRotationTime = rotationTime;
    // Dropping whole turns keeps the wheel's orientation: -1860 becomes -60, and -2160 (sector
    // 360) becomes 0.
    startAngle = std::fmod(finalAngle, 360.f);
    switch (static_cast<int>(startAngle)) {
      case 0: case -60: case -120: case -180: case -240: case -300: RewardAd(FortuneAdType::None); break;
      default: break;
    }
  }
  // A rotationTime of zero would divide by zero, so t is 1 and the wheel lands at once.
  const float t = rotationTime > 0 ? currentLerpRotationTime / rotationTime : 1;
  SetWheelAngle(startAngle + (finalAngle - startAngle) * Ease(t));
}

void AdsManager::RewardAd(FortuneAdType adType) {
  engine().log().Info("AdsManager: the wheel stopped at {} degrees ({})", startAngle, static_cast<int>(adType));
  // The closure holds its own copy of panel and does not reach through this component.
  StartRoutine(GameExtensions::Timer(1, [panel = panel] {
    if (panel) panel->SetActive(false);
  }));
}

void AdsManager::SetWheelAngle(float degrees) {
  wheelAngle_ = degrees;
  if (circle) circle->transform().SetLocalRotation(Quaternion::Euler(0, 0, degrees));
}
