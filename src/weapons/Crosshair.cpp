/*
 * Animates the crosshair, its hit marker and its colours. Crosshair selects one CrosshairInfo
 * through currentCross, and that entry's amounts steer the size of the shared RootContent: OnFire
 * sets it in one step and Update eases it back. Colour fades and the hit marker are routines with
 * a running flag, so that a new one stops the old. TouchpadFireHelper works apart from these and
 * swaps two touchpads on the fire button.
 */
#include "weapons/Crosshair.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"

using platform::core::Color;
using platform::core::Vector2;
namespace Mathf = platform::core::Mathf;

SANDBOX_COMPONENT(CrosshairInfo) {
  t.Field("isStatic", &CrosshairInfo::isStatic);
  t.Field("NormalScaleAmount", &CrosshairInfo::NormalScaleAmount);
  t.Field("OnFireScaleAmount", &CrosshairInfo::OnFireScaleAmount);
  t.Field("OnAimScaleAmount", &CrosshairInfo::OnAimScaleAmount);
}

SANDBOX_COMPONENT(Crosshair) {
  t.Field("ScaleLerp", &Crosshair::ScaleLerp);
  t.Field("OnFireScaleRate", &Crosshair::OnFireScaleRate);
  t.Field("OnCrouchReduce", &Crosshair::OnCrouchReduce);
  // HitMarker divides by this value, so zero must not get in.
  t.Field("Duration", &Crosshair::Duration).Positive();
  t.Field("IncreaseAmount", &Crosshair::IncreaseAmount);
  t.Field("HitMarkerColor", &Crosshair::HitMarkerColor);
  t.Field("Crosshairs", &Crosshair::Crosshairs);
  t.Field("RootContent", &Crosshair::RootContent);
  t.Field("HitMarkerRoot", &Crosshair::HitMarkerRoot);
  t.Field("Block", &Crosshair::Block);
}

SANDBOX_COMPONENT(TouchpadFireHelper) {
  t.Field("mainTouchpad", &TouchpadFireHelper::mainTouchpad);
  t.Field("fireTouchpad", &TouchpadFireHelper::fireTouchpad);
}

// --- CrosshairInfo ----------------------------------------------------------------------

// The graphics are drawn in their own colour (the interface has no separate
// renderer tint): the remembered colours are what SetDefaultColors returns to.
void CrosshairInfo::Awake() {
  m_Graphics.clear();
  defaultsColors.clear();
  for (auto* graphic : gameObject().GetComponentsInChildren<platform::ui::Graphic>(true)) {
    // Both lists are filled in the same order, because Fade matches graphic and colour by index.
    m_Graphics.emplace_back(graphic);
    defaultsColors.push_back(graphic->color);
  }
}

void CrosshairInfo::SetColor(Color c, float speed) {
  // Two fades at once would write different colours to the same graphics each frame. Despite its
  // name, `speed` is passed on as the fade's length in seconds: a larger value is slower, and 0
  // sets the colour at once.
  if (fading_) StopRoutine(fade_);
  fade_ = StartRoutine(Fade(std::vector<Color>(m_Graphics.size(), c), speed));
}

void CrosshairInfo::SetDefaultColors(float speed) {
  if (fading_) StopRoutine(fade_);
  fade_ = StartRoutine(Fade(defaultsColors, speed));
}

platform::engine::Routine CrosshairInfo::Fade(std::vector<Color> to, float seconds) {
  fading_ = true;
  std::vector<Color> from;
  // Starting from the present colours lets a fade that replaces another go on without a jump.
  // White merely fills the place of a graphic that is gone, to keep the indexes aligned.
  for (auto& graphic : m_Graphics) from.push_back(graphic ? graphic->color : Color::white());
  for (float elapsed = 0; elapsed < seconds;) {
    float t = seconds > 0 ? elapsed / seconds : 1;
    for (size_t i = 0; i < m_Graphics.size(); ++i)
      if (m_Graphics[i]) m_Graphics[i]->color = Color::Lerp(from[i], to[i], t);
    co_await platform::engine::NextFrame();
    elapsed += engine().time().unscaledDeltaTime;
  }
  // The loop ends before t reaches 1, so the exact target is written here; for a length of 0 this
  // is the only write.
  for (size_t i = 0; i < m_Graphics.size(); ++i)
    if (m_Graphics[i]) m_Graphics[i]->color = to[i];
  fading_ = false;
}

// --- Crosshair ------------------------------------------------------------------------------

void Crosshair::Awake() {
  Singleton::Awake();
  if (RootContent) {
    // The size set in the scene is the resting size to which Update returns when not aiming.
    InitSizeDelta = RootContent->sizeDelta;
    InitialRotation = RootContent->transform().localEulerAngles();
    CrossAlpha.Reset(RootContent->GetComponent<platform::ui::CanvasGroup>());
  }
  if (HitMarkerRoot) {
    m_HitAlpha.Reset(HitMarkerRoot->GetComponent<platform::ui::CanvasGroup>());
    defaultHitSize = HitMarkerRoot->sizeDelta;
    if (m_HitAlpha) m_HitAlpha->alpha = 0;
    for (auto* graphic : HitMarkerRoot->gameObject().GetComponentsInChildren<platform::ui::Graphic>(true))
      graphic->color = HitMarkerColor;
  }
}

void Crosshair::OnEnable() {
  // A marker cut short by disabling could otherwise still be visible on return.
  if (m_HitAlpha) m_HitAlpha->alpha = 0;
}

CrosshairInfo* Crosshair::Current() const {
  // Null stands for an index out of range as well as an empty slot, so the callers check for it.
  if (currentCross < 0 || currentCross >= static_cast<int32_t>(Crosshairs.size())) return nullptr;
  return Crosshairs[currentCross].get();
}

void Crosshair::Update() {
  CrosshairInfo* info = Current();
  if (!info || info->isStatic || !RootContent) return;
  Vector2 target = isAim ? Vector2(info->OnAimScaleAmount, info->OnAimScaleAmount) : InitSizeDelta;
  if (isCrouch) target = target - Vector2(OnCrouchReduce, OnCrouchReduce);
  // Each frame covers a share of the remaining gap. With a frame of 0.02 s and a ScaleLerp of 5
  // the share is 0.1, so a size of 80 heading for 50 becomes 77. Unscaled time keeps this going
  // when game time is slowed, unlike the alpha below, which follows scaled time.
  RootContent->sizeDelta = Vector2::Lerp(RootContent->sizeDelta, target, engine().time().unscaledDeltaTime * ScaleLerp);
  if (CrossAlpha)
    CrossAlpha->alpha = Mathf::Lerp(CrossAlpha->alpha, isAim ? 0.f : 1.f, engine().time().deltaTime * 8);
}

void Crosshair::Change(int32_t id) {
  if (id < 0 || id >= static_cast<int32_t>(Crosshairs.size())) {
    engine().log().Warning("the id is more bigger that cross hair list length!");
    return;
  }
  currentCross = id;
  // All entries are switched off first, so that just the chosen one shows.
  for (auto& cross : Crosshairs)
    if (cross) cross->gameObject().SetActive(false);
  if (CrosshairInfo* info = Current()) {
    info->gameObject().SetActive(true);
    // Update skips static crosshairs, so their size has to be set here once.
    if (info->isStatic) Reset();
  }
}

void Crosshair::Reset() {
  CrosshairInfo* info = Current();
  if (!RootContent || !info) return;
  RootContent->sizeDelta = Vector2(info->NormalScaleAmount, info->NormalScaleAmount);
  RootContent->transform().SetLocalEulerAngles(InitialRotation);
}

void Crosshair::OnFire() {
  CrosshairInfo* info = Current();
  float now = static_cast<float>(engine().time().time);
  // lastTimeFire holds the earliest time for the next kick, not the time of the last shot. With an
  // OnFireScaleRate of 0.1, a shot at 10.0 stores 10.1 and one at 10.05 changes nothing.
  if (!RootContent || !info || info->isStatic || now < lastTimeFire) return;
  float size = info->OnFireScaleAmount - (isCrouch ? OnCrouchReduce : 0);
  RootContent->sizeDelta = Vector2(size, size);
  lastTimeFire = now + OnFireScaleRate;
}

void Crosshair::OnHit() {
  if (!HitMarkerRoot) return;
  // A new hit restarts the marker at full size and opacity instead of running beside the old one.
  if (hitRunning_) StopRoutine(hit_);
  hit_ = StartRoutine(HitMarker());
}

platform::engine::Routine Crosshair::HitMarker() {
  hitRunning_ = true;
  hitDuration = 0;
  HitMarkerRoot->sizeDelta = defaultHitSize;
  if (m_HitAlpha) m_HitAlpha->alpha = 1;
  while (hitDuration < 1) {
    // The marker may have been destroyed while the routine waited for the next frame.
    if (!HitMarkerRoot) break;
    HitMarkerRoot->sizeDelta = Vector2::Lerp(HitMarkerRoot->sizeDelta, Vector2(IncreaseAmount, IncreaseAmount), hitDuration);
    if (m_HitAlpha) m_HitAlpha->alpha = Mathf::Lerp(m_HitAlpha->alpha, 0, hitDuration);
    // hitDuration is progress from 0 to 1, not seconds: with a Duration of 0.5, a frame of 0.1 s
    // adds 0.2.
    hitDuration += engine().time().unscaledDeltaTime / Duration;
    co_await platform::engine::NextFrame();
  }
  hitRunning_ = false;
}

void Crosshair::Show(bool show) {
  // While Block is set, requests to hide are ignored as well as requests to show.
  if (Block) return;
  if (RootContent) RootContent->gameObject().SetActive(show);
}

// --- TouchpadFireHelper -----------------------------------------------------------------------

void TouchpadFireHelper::Update() {
  auto& input = engine().input();
  if (input.GetButtonDown("Fire1")) {
    if (mainTouchpad) mainTouchpad->SetEnabled(false);
    if (fireTouchpad) fireTouchpad->SetEnabled(true);
  }
  // Tested after the press, so if both fall in one frame the main touchpad ends up enabled.
  if (input.GetButtonUp("Fire1")) {
    if (fireTouchpad) fireTouchpad->SetEnabled(false);
    if (mainTouchpad) mainTouchpad->SetEnabled(true);
  }
}
