/*
 * Measures idleness as game time since lastInput and acts on it in stages: Watching, the warning,
 * then the exit. Input renews lastInput only while wait is false. Once the warning sets wait,
 * isActive reports nothing and the countdown runs on until ImHere resets the clock and clears the
 * flag.
 */
#include "social/AFKDetector.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Input.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/Camera.h"
#include "ui/UIController.h"

SANDBOX_COMPONENT(AFKDetector) {
  t.Field("AFKTimeLimit", &AFKDetector::AFKTimeLimit).Positive();
  t.Field("panel", &AFKDetector::panel);
  t.Field("panelRect", &AFKDetector::panelRect);
  t.Field("mainRect", &AFKDetector::mainRect);
  t.Field("timer", &AFKDetector::timer);
  t.Field("imHereButton", &AFKDetector::imHereButton);
}

void AFKDetector::Awake() {
  // Starts the count at the current time; the default of 0 would count all game time before this
  // object as idle.
  lastInput = engine().time().time;
  if (imHereButton) imHereButton->onClick.Add([this] { ImHere(); });
}

bool AFKDetector::isActive() const {
  if (wait) return false;
  const auto& input = engine().input();
  if (engine().application().platform() == platform::engine::RuntimePlatform::Android) return input.touchCount() >= 2;
  return input.anyKey();
}

void AFKDetector::Update() {
  const double now = engine().time().time;
  double reference;
  if (isActive()) {
    lastInput = now;
    Watching = false;
    reference = now;
  } else {
    if (now - lastInput > AFKTimeLimit * 0.5) Watching = true;
    reference = lastInput;
  }
  // With a limit of 600 the warning starts after 570 s, showing 30 and counting down. On active
  // frames reference is now, so the test fails.
  if (now > reference + AFKTimeLimit - kWarningLead) {
    double remaining = AFKTimeLimit - (now - lastInput);
    // If time jumps past the limit in one frame, no window opens and the exit below runs directly.
    if (remaining >= 0) {
      Open();
      if (timer) timer->SetText(fmt::format("{:.0f}", remaining));
      wait = true;
    }
  }
  // Leaving is never reset here, so the exit is requested once.
  if (now > lastInput + AFKTimeLimit && !Leaving && Watching) {
    engine().log().Info("leave");
    if (UIController* ui = UIController::Instance(engine())) ui->ExitToLobby();
    Leaving = true;
  }
}

void AFKDetector::Open() {
  if (!panel || panel->activeSelf()) return;
  panel->SetActive(true);
  auto& random = engine().random();
  const float a = static_cast<float>(random.Range(-1, 1));
  const float b = static_cast<float>(random.Range(-1, 1));
  platform::core::Vector2 position{a, b};
  if (auto* camera = platform::scene::Camera::main(engine())) {
    platform::core::Vector3 screen = camera->ViewportToScreenPoint({a, b, 0});
    position = {screen.x, screen.y};
  }
  if (!panelRect) return;
  if (mainRect) {
    const platform::ui::Rect area = mainRect->rect();
    const platform::ui::Rect window = panelRect->rect();
    // An area from -400 to 400 and a window from -100 to 100 allow x from -300 to 300. The inner
    // max keeps the upper bound from falling below the lower one, which std::clamp requires; a
    // window wider than the area lines up with its left edge.
    position.x = std::clamp(position.x, area.xMin() - window.xMin(), std::max(area.xMin() - window.xMin(), area.xMax() - window.xMax()));
    position.y = std::clamp(position.y, area.yMin() - window.yMin(), std::max(area.yMin() - window.yMin(), area.yMax() - window.yMax()));
  }
  panelRect->SetLocalPosition(position);
}

void AFKDetector::ImHere() {
  lastInput = engine().time().time;
  Watching = false;
  if (panel) panel->SetActive(false);
  wait = false;
}
