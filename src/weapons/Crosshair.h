// Aim feedback in the middle of the screen: the crosshair the weapon in hand
// asks for (id 1 for ammunition weapons, 0 for the rest), which widens for a
// moment on each shot and springs back, and the hit marker that flashes when
// a shot damages something. Crosshair is the one instance of the in-game
// interface; each of its crosshair graphics carries a CrosshairInfo.
//
// TouchpadFireHelper: on touch screens, while the fire button is held, the
// look input comes from a second touchpad (the one under the fire button).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Singletons.h"
#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/OnScreenControl.h"
#include "platform/ui/RectTransform.h"

class CrosshairInfo : public platform::engine::Component {
 public:
  bool isStatic = false;  // never scales
  float NormalScaleAmount = 50;
  float OnFireScaleAmount = 75;
  float OnAimScaleAmount = 35;
  std::vector<platform::engine::Ref<platform::ui::Graphic>> m_Graphics;
  std::vector<platform::core::Color> defaultsColors;

  void Awake() override;
  // Cross-fades every graphic to `c` (alpha included) over `speed` seconds of real time.
  void SetColor(platform::core::Color c, float speed);
  void SetDefaultColors(float speed);

 private:
  platform::engine::Routine Fade(std::vector<platform::core::Color> to, float seconds);
  platform::engine::RoutineHandle fade_{};
  bool fading_ = false;
};

class Crosshair : public ComponentSingleton<Crosshair> {
 public:
  float ScaleLerp = 5;
  float OnFireScaleRate = 0.1f;  // s between two widenings
  float OnCrouchReduce = 8;
  float Duration = 1;            // s of the hit marker
  float IncreaseAmount = 25;     // the hit marker's end size
  platform::core::Color HitMarkerColor = platform::core::Color::white();
  std::vector<platform::engine::Ref<CrosshairInfo>> Crosshairs;  // index = crosshair id
  platform::engine::Ref<platform::ui::RectTransform> RootContent;
  platform::engine::Ref<platform::ui::RectTransform> HitMarkerRoot;
  bool Block = false;
  platform::core::Vector2 InitSizeDelta;
  bool isAim = false, isCrouch = false;
  int32_t currentCross = 0;
  platform::core::Vector3 InitialRotation;
  float lastTimeFire = 0;
  platform::engine::Ref<platform::ui::CanvasGroup> m_HitAlpha;
  platform::engine::Ref<platform::ui::CanvasGroup> CrossAlpha;
  platform::core::Vector2 defaultHitSize;
  float hitDuration = 0;

  void Awake() override;
  void OnEnable() override;
  void Update() override;

  void Change(int32_t id);
  void OnFire();
  void OnHit();
  void OnAim(bool aim) { isAim = aim; }
  void OnCrouch(bool crouch) { isCrouch = crouch; }
  void Show(bool show);
  void Reset();

 private:
  CrosshairInfo* Current() const;
  platform::engine::Routine HitMarker();
  platform::engine::RoutineHandle hit_{};
  bool hitRunning_ = false;
};

class TouchpadFireHelper : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::ui::OnScreenTouchpad> mainTouchpad;
  platform::engine::Ref<platform::ui::OnScreenTouchpad> fireTouchpad;
  void Update() override;
};
