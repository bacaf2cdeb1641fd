// AdsManager: the lobby's fortune wheel. Its button shows the panel, and half
// a second later the wheel turns five full turns and more with an ease-in-out
// curve, stopping on a sector edge (a multiple of 60 degrees); one second
// after it stops the panel closes. V turns it again while it stands. The
// wheel grants nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"

namespace platform::ui {
class Button;
}

class AdsManager : public platform::engine::Component {
 public:
  enum class FortuneAdType : int32_t { Interstitial = 0, Rewarded = 1, None = 2 };

  bool isStarted = false;                                      // the wheel is turning
  std::vector<float> sectorsAngles = {60, 120, 180, 240, 300, 360};  // degrees
  float finalAngle = 0;                                        // degrees
  float startAngle = 0;                                        // degrees
  float currentLerpRotationTime = 0;                           // s
  platform::engine::Ref<platform::engine::GameObject> panel;   // the wheel's panel
  platform::engine::Ref<platform::engine::GameObject> circle;  // the wheel
  int32_t fullCirclesCount = 5;
  float rotationTime = 4;  // s
  // The lobby button that shows the wheel.
  platform::engine::Ref<platform::ui::Button> showButton;

  void ShowFortuneAd();
  void TurnWheel();
  void RewardAd(FortuneAdType adType);

  // The ease-in-out curve of a turn: t³(10 + t(6t − 15)), 0 at 0 and 1 at 1.
  static float Ease(float t);
  // The wheel's angle about its depth axis as last set, degrees.
  float wheelAngle() const { return wheelAngle_; }

  void Awake() override;
  void OnDestroy() override;
  void Update() override;

 private:
  platform::engine::Routine TurnAfter(float seconds);
  void SetWheelAngle(float degrees);

  float wheelAngle_ = 0;
};
