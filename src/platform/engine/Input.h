// The input layer of one engine: named virtual axes and buttons merged from
// the keyboard, the mouse, touches, the on-screen controls and scripted input.
//
// Per frame, a button reports went down (GetButtonDown), held (GetButton) and
// went up (GetButtonUp); those states change only at the start of a frame
// (BeginFrame, called by the engine), from everything fed since the last one.
//
// Sources feed it through three doors:
//   - devices: KeyDown/KeyUp, MouseMove, MouseButton, MouseWheel, Touch* (the
//     windowed program translates SDL events into these);
//   - virtual inputs registered at run time by the on-screen controls
//     (RegisterVirtualButton / RegisterVirtualAxis);
//   - scripted input for tests and bots, by frame (Script()).
// A named button is held when any source holds it; a named axis takes the value
// of largest magnitude among its sources.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"

namespace platform::engine {

enum class KeyCode : int16_t {
  None = 0,
  Backspace, Tab, Return, Escape, Space, Delete, Insert, Home, End, PageUp, PageDown,
  UpArrow, DownArrow, RightArrow, LeftArrow,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Plus, Minus, Equals, KeypadPlus, KeypadMinus, Comma, Period, Slash, BackQuote,
  LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
  Mouse0, Mouse1, Mouse2, Mouse3, Mouse4,
  Count
};

// "Space", "LeftControl", "A", "Alpha1", "Mouse0"... ; None when unknown.
KeyCode KeyCodeFromName(std::string_view name);
const char* KeyCodeName(KeyCode key);

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  core::Vector2 position;       // pixels, origin bottom left
  core::Vector2 deltaPosition;  // pixels since the last frame
  TouchPhase phase = TouchPhase::Began;
};

// A named button bound to keys.
struct ButtonBinding {
  std::string name;
  KeyCode key = KeyCode::None;
  KeyCode altKey = KeyCode::None;
};

// A named axis: from two keys (smoothed toward -1/0/1 by sensitivity and
// gravity, in units per second) or from the mouse.
struct AxisBinding {
  enum class Source { Keys, MouseX, MouseY, MouseWheel };
  std::string name;
  Source source = Source::Keys;
  KeyCode positive = KeyCode::None, negative = KeyCode::None;
  KeyCode altPositive = KeyCode::None, altNegative = KeyCode::None;
  float gravity = 3.f;       // units/s back to 0 with no key held
  float sensitivity = 3.f;   // units/s toward the target; for mouse axes, a scale
  float dead = 0.001f;
  bool snap = true;          // jump to 0 when the opposite key is pressed
  bool invert = false;
};

// An input an on-screen control feeds.
class VirtualButton {
 public:
  explicit VirtualButton(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  void Pressed() {
    if (!held_) ++presses_;
    held_ = true;
  }
  void Released() { held_ = false; }
  bool held() const { return held_; }

 private:
  friend class Input;
  std::string name_;
  bool held_ = false;
  int presses_ = 0;  // since the last frame, so a press and release in between is not lost
  int registrations_ = 0;  // holders sharing this input; it goes when the last one leaves
};

class VirtualAxis {
 public:
  explicit VirtualAxis(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  void Update(float value) { value_ = value; }
  float value() const { return value_; }

 private:
  friend class Input;
  std::string name_;
  float value_ = 0;
  int registrations_ = 0;  // holders sharing this input; it goes when the last one leaves
};

// Scripted input for tests and bots: actions scheduled by frame number (the
// engine's Time::frameCount at the start of that frame).
class ScriptedInput {
 public:
  // Holds a named button or a key name ("Jump", "Space") from `frame` on.
  void Press(int64_t frame, std::string input);
  void Release(int64_t frame, std::string input);
  // Press at `frame`, release `frames` later.
  void Tap(int64_t frame, std::string input, int frames = 1);
  // Sets an axis from `frame` on (0 clears it).
  void SetAxis(int64_t frame, std::string axis, float value);
  void MoveMouse(int64_t frame, core::Vector2 position);
  // A finger (pixels from bottom left) goes down, moves or lifts at `frame`,
  // as a touch screen would report it.
  void TouchDown(int64_t frame, int fingerId, core::Vector2 position);
  void TouchMove(int64_t frame, int fingerId, core::Vector2 position);
  void TouchUp(int64_t frame, int fingerId, core::Vector2 position);
  void Clear();

 private:
  friend class Input;
  struct Action {
    int64_t frame;
    enum Kind { Press, Release, Axis, Mouse, TouchDown, TouchMove, TouchUp } kind;
    std::string input;
    float value = 0;
    core::Vector2 position;
    int finger = 0;
  };
  std::vector<Action> actions_;
};

class Input {
 public:
  Input();
  ~Input();

  // --- queries ------------------------------------------------------------
  float GetAxis(std::string_view name) const;     // smoothed
  float GetAxisRaw(std::string_view name) const;  // -1, 0, 1 for keys; raw for mouse
  bool GetButton(std::string_view name) const;
  bool GetButtonDown(std::string_view name) const;
  bool GetButtonUp(std::string_view name) const;
  bool GetKey(KeyCode key) const;
  bool GetKeyDown(KeyCode key) const;
  bool GetKeyUp(KeyCode key) const;
  bool GetMouseButton(int button) const;
  bool GetMouseButtonDown(int button) const;
  bool GetMouseButtonUp(int button) const;
  core::Vector2 mousePosition() const { return mousePosition_; }
  core::Vector2 mouseScrollDelta() const { return scrollDelta_; }
  bool anyKey() const;      // any key or mouse button held
  bool anyKeyDown() const;  // any went down this frame
  int touchCount() const { return static_cast<int>(touches_.size()); }
  const Touch& GetTouch(int index) const { return touches_.at(index); }
  // True when the name is a known axis or button (bound or virtual).
  bool HasInput(std::string_view name) const;

  // --- bindings -------------------------------------------------------------
  void SetButtonBinding(ButtonBinding binding);
  void SetAxisBinding(AxisBinding binding);
  // The default keyboard and mouse bindings of every input name the game reads.
  void ResetToDefaultBindings();
  const std::vector<ButtonBinding>& buttonBindings() const { return buttons_; }
  const std::vector<AxisBinding>& axisBindings() const { return axes_; }
  // The current bindings as a Markdown table (name, kind, keys, what the game does
  // with it), for the help text and the documentation.
  std::string DescribeBindings() const;

  // --- virtual inputs (on-screen controls) ---------------------------------
  // Several holders may register the same name and share one input; each
  // Unregister undoes one Register, and the input goes with the last.
  VirtualButton& RegisterVirtualButton(const std::string& name);
  VirtualAxis& RegisterVirtualAxis(const std::string& name);
  void UnregisterVirtualButton(const std::string& name);
  void UnregisterVirtualAxis(const std::string& name);

  // --- device feed -----------------------------------------------------------
  void KeyDown(KeyCode key);
  void KeyUp(KeyCode key);
  void MouseMove(core::Vector2 position);
  void MouseButton(int button, bool down);
  void MouseWheel(float delta);
  void TouchDown(int fingerId, core::Vector2 position);
  void TouchMove(int fingerId, core::Vector2 position);
  void TouchUp(int fingerId, core::Vector2 position);
  // In touch mode the left mouse button and the mouse position act as one finger.
  void SetMouseAsTouch(bool on) { mouseAsTouch_ = on; }
  bool mouseAsTouch() const { return mouseAsTouch_; }
  // Relative mouse motion in pixels (right and up positive), fed while the
  // cursor is captured and has no position of its own.
  void MouseMotion(core::Vector2 delta);
  // Drops everything held (focus lost).
  void ReleaseAll();

  // --- cursor ---------------------------------------------------------------
  // The game locks the cursor while it is played with mouse look. The windowed
  // program then captures the mouse (hidden, motion without a position) and
  // frees it when unlocked; in touch mode the mouse is a finger and is never
  // captured.
  void SetCursorLocked(bool locked) { cursorLocked_ = locked; }
  bool cursorLocked() const { return cursorLocked_; }

  // --- keyboard owner ---------------------------------------------------------
  // While a text field has the keyboard, the keyboard keys feed no named button
  // or axis (typing "w" does not walk); GetKey still reports them for the
  // field's own keys. Mouse buttons, on-screen and scripted inputs stay live.
  // A key held during the capture stays away from the bindings until released.
  void SetKeyboardCaptured(bool captured) { keyboardCaptured_ = captured; }
  bool keyboardCaptured() const { return keyboardCaptured_; }

  // --- suspending ---------------------------------------------------------------
  // While suspended (the game cannot act on input, e.g. while its connection is
  // being tried again) nothing reads as held: buttons and keys are up, axes at
  // 0, the mouse still, no touches. It applies from the next frame, which
  // reports went-up for what was held and Canceled for every finger. A button,
  // key, axis or finger held when the suspension ends (held through it, or
  // pressed during it) stays neutral until it is let go, so resuming never
  // shows a press nobody made after it. Suspensions nest: each Suspend is
  // undone by one Resume.
  void Suspend() { ++suspensions_; }
  void Resume() {
    if (suspensions_ > 0) --suspensions_;
  }
  bool suspended() const { return suspensions_ > 0; }

  ScriptedInput& Script() { return script_; }

  // Called by the engine at the start of each frame.
  void BeginFrame(int64_t frame, float unscaledDeltaTime);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::vector<ButtonBinding> buttons_;
  std::vector<AxisBinding> axes_;
  std::map<std::string, std::unique_ptr<VirtualButton>, std::less<>> virtualButtons_;
  std::map<std::string, std::unique_ptr<VirtualAxis>, std::less<>> virtualAxes_;
  ScriptedInput script_;
  core::Vector2 mousePosition_;
  core::Vector2 scrollDelta_;
  std::vector<Touch> touches_;
  bool mouseAsTouch_ = false;
  bool cursorLocked_ = false;
  bool keyboardCaptured_ = false;
  int suspensions_ = 0;
};

}  // namespace platform::engine
