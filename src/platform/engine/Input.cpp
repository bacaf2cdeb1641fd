// The input layer of one engine.
//
//   Key names            KeyCodeFromName / KeyCodeName
//   Default bindings     the table every input name the game reads is bound in
//   Frame state          what BeginFrame computes; the queries only read it
//   Scripted input       ScriptedInput's schedule
//   Device feed          keys, mouse, touches; mouse-as-touch
//   BeginFrame           keys, buttons, mouse, axes and touches for the new frame
//
// Device events between two frames are queued per key, and the key's frame state
// takes at most one step of that queue per frame: a press and a release that both
// arrive between two frames show as went-down on one frame and went-up on the
// next, so a quick tap is never lost. The same holds for on-screen buttons (their
// press count) and for touches (a finger lifted before its first frame still
// reports Began, then Ended).
#include "platform/engine/Input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fmt/format.h>
#include <set>

namespace platform::engine {

using core::Vector2;

// ---------------------------------------------------------------------------
// Key names
// ---------------------------------------------------------------------------

namespace {

constexpr size_t kKeyCount = static_cast<size_t>(KeyCode::Count);

constexpr std::array<const char*, kKeyCount> kKeyNames = {
    "None",
    "Backspace", "Tab", "Return", "Escape", "Space", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
    "UpArrow", "DownArrow", "RightArrow", "LeftArrow",
    "Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4", "Alpha5", "Alpha6", "Alpha7", "Alpha8", "Alpha9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Plus", "Minus", "Equals", "KeypadPlus", "KeypadMinus", "Comma", "Period", "Slash", "BackQuote",
    "LeftShift", "RightShift", "LeftControl", "RightControl", "LeftAlt", "RightAlt",
    "Mouse0", "Mouse1", "Mouse2", "Mouse3", "Mouse4",
};
static_assert(kKeyNames.back() != nullptr, "every KeyCode needs a name");

constexpr int kMouseButtonCount = 5;
constexpr int kMouseFinger = 0;  // the finger id of the mouse in touch mode

size_t Index(KeyCode key) { return static_cast<size_t>(key); }

bool ValidKey(KeyCode key) { return key > KeyCode::None && key < KeyCode::Count; }

KeyCode MouseKey(int button) { return static_cast<KeyCode>(static_cast<int>(KeyCode::Mouse0) + button); }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

KeyCode KeyCodeFromName(std::string_view name) {
  for (size_t i = 1; i < kKeyCount; ++i)
    if (name == kKeyNames[i]) return static_cast<KeyCode>(i);
  // Settings files and command lines write "space" or "leftcontrol" as well.
  for (size_t i = 1; i < kKeyCount; ++i)
    if (EqualsIgnoringCase(name, kKeyNames[i])) return static_cast<KeyCode>(i);
  return KeyCode::None;
}

const char* KeyCodeName(KeyCode key) {
  return key >= KeyCode::None && key < KeyCode::Count ? kKeyNames[Index(key)] : kKeyNames[0];
}

// ---------------------------------------------------------------------------
// Default bindings
// ---------------------------------------------------------------------------

namespace {

// Mouse motion in pixels times this is the value of a mouse axis; one wheel notch
// gives the wheel axis 0.1. The game's look and push/pull speeds are tuned to it.
constexpr float kMouseAxisScale = 0.1f;

struct DefaultButton {
  const char* name;
  KeyCode key, altKey;
  const char* what;
};

struct DefaultAxis {
  const char* name;
  AxisBinding::Source source;
  KeyCode positive, negative, altPositive, altNegative;
  const char* what;
};

// Keys are chosen so that no two inputs a player can use at the same moment
// share one: Left Control is left free because the physics gun reads it directly
// (faster rotation), E stays apart from ExitVehicle because E also sits down, and
// Chat is not on a letter because the chat line is typed while it is open.
constexpr DefaultButton kDefaultButtons[] = {
    {"Fire1", KeyCode::Mouse0, KeyCode::None, "shoot; use the tool gun; grab and drop with the physics gun"},
    {"Fire2", KeyCode::Mouse1, KeyCode::None, "secondary fire (no game action reads it)"},
    {"Fire3", KeyCode::LeftShift, KeyCode::RightShift, "run while held"},
    {"Jump", KeyCode::Space, KeyCode::None, "jump (Space is also the handbrake in a car)"},
    {"Interact", KeyCode::E, KeyCode::None, "use what you aim at: buttons, seats, items"},
    {"Reload", KeyCode::R, KeyCode::None, "reload the weapon in hand"},
    {"ChangeView", KeyCode::V, KeyCode::None, "switch between first and third person"},
    {"Chat", KeyCode::Return, KeyCode::None, "open and close the chat"},
    {"SpawnMenu", KeyCode::Q, KeyCode::None, "open and close the spawn menu (Escape also closes it)"},
    {"PhysicsGunSettings", KeyCode::G, KeyCode::None, "open and close the physics gun mode panel"},
    {"Emotions", KeyCode::B, KeyCode::None, "open and close the emotes panel"},
    {"Rotate", KeyCode::C, KeyCode::Mouse2, "physics gun: start or stop rotating the held prop with the mouse"},
    {"Snap", KeyCode::X, KeyCode::None, "physics gun, while rotating: hold to snap to the angle grid"},
    {"Freeze", KeyCode::Mouse1, KeyCode::None, "physics gun: freeze the held prop in place"},
    {"Plus", KeyCode::Equals, KeyCode::KeypadPlus, "physics gun: push the held prop away"},
    {"Minus", KeyCode::Minus, KeyCode::KeypadMinus, "physics gun: pull the held prop nearer"},
    {"QuickRemove", KeyCode::Delete, KeyCode::None, "take the tool gun with the Remove tool"},
    {"ExitVehicle", KeyCode::F, KeyCode::None, "get out of a car or off a chair"},
    {"Suicide", KeyCode::K, KeyCode::None, "kill your own player, who then respawns"},
};

constexpr DefaultAxis kDefaultAxes[] = {
    {"Horizontal", AxisBinding::Source::Keys, KeyCode::D, KeyCode::A, KeyCode::RightArrow, KeyCode::LeftArrow,
     "walk right / left; steer a car"},
    {"Vertical", AxisBinding::Source::Keys, KeyCode::W, KeyCode::S, KeyCode::UpArrow, KeyCode::DownArrow,
     "walk forward / back; a car's gas"},
    {"Brake", AxisBinding::Source::Keys, KeyCode::S, KeyCode::None, KeyCode::DownArrow, KeyCode::None,
     "a car's brake"},
    {"Mouse X", AxisBinding::Source::MouseX, KeyCode::None, KeyCode::None, KeyCode::None, KeyCode::None,
     "look left / right"},
    {"Mouse Y", AxisBinding::Source::MouseY, KeyCode::None, KeyCode::None, KeyCode::None, KeyCode::None,
     "look up / down"},
    {"Mouse ScrollWheel", AxisBinding::Source::MouseWheel, KeyCode::None, KeyCode::None, KeyCode::None,
     KeyCode::None, "physics gun: push / pull the held prop"},
    {"Touch X", AxisBinding::Source::MouseX, KeyCode::None, KeyCode::None, KeyCode::None, KeyCode::None,
     "look left / right on the phone (the touchpad); the mouse elsewhere"},
    {"Touch Y", AxisBinding::Source::MouseY, KeyCode::None, KeyCode::None, KeyCode::None, KeyCode::None,
     "look up / down on the phone (the touchpad); the mouse elsewhere"},
};

const char* DefaultDescription(std::string_view name) {
  for (const DefaultButton& b : kDefaultButtons)
    if (name == b.name) return b.what;
  for (const DefaultAxis& a : kDefaultAxes)
    if (name == a.name) return a.what;
  return "";
}

}  // namespace

void Input::ResetToDefaultBindings() {
  buttons_.clear();
  axes_.clear();
  for (const DefaultButton& b : kDefaultButtons) SetButtonBinding({b.name, b.key, b.altKey});
  for (const DefaultAxis& a : kDefaultAxes) {
    AxisBinding axis;
    axis.name = a.name;
    axis.source = a.source;
    axis.positive = a.positive;
    axis.negative = a.negative;
    axis.altPositive = a.altPositive;
    axis.altNegative = a.altNegative;
    if (a.source != AxisBinding::Source::Keys) {
      axis.sensitivity = kMouseAxisScale;
      axis.dead = 0;
      axis.snap = false;
    }
    SetAxisBinding(std::move(axis));
  }
}

std::string Input::DescribeBindings() const {
  const auto keys = [](std::initializer_list<KeyCode> list) {
    std::string text;
    for (KeyCode key : list) {
      if (key == KeyCode::None) continue;
      if (!text.empty()) text += ", ";
      text += KeyCodeName(key);
    }
    return text.empty() ? std::string("-") : text;
  };
  std::string out = "| Input | Kind | Keys | What it does |\n|---|---|---|---|\n";
  for (const ButtonBinding& b : buttons_)
    out += fmt::format("| \"{}\" | button | {} | {} |\n", b.name, keys({b.key, b.altKey}), DefaultDescription(b.name));
  for (const AxisBinding& a : axes_) {
    std::string bound;
    switch (a.source) {
      case AxisBinding::Source::Keys:
        bound = a.negative == KeyCode::None && a.altNegative == KeyCode::None
                    ? keys({a.positive, a.altPositive})
                    : fmt::format("+ {}; - {}", keys({a.positive, a.altPositive}), keys({a.negative, a.altNegative}));
        break;
      case AxisBinding::Source::MouseX: bound = "mouse left / right"; break;
      case AxisBinding::Source::MouseY: bound = "mouse up / down"; break;
      case AxisBinding::Source::MouseWheel: bound = "mouse wheel"; break;
    }
    out += fmt::format("| \"{}\" | axis | {} | {} |\n", a.name, bound, DefaultDescription(a.name));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Frame state
// ---------------------------------------------------------------------------

namespace {

struct Edges {
  bool held = false, down = false, up = false;
  bool next = false;  // scratch while a frame is computed
  bool blocked = false;  // held since a suspension; neutral until let go
  void Step(bool sourceHeld, bool suspended) {
    blocked = sourceHeld && (suspended || blocked);
    const bool nowHeld = sourceHeld && !blocked;
    down = nowHeld && !held;
    up = !nowHeld && held;
    held = nowHeld;
  }
};

// A device key: its state this frame and the transitions fed since, at most
// three: enough for a held key to show released, tapped and released again. A
// further transition cancels the last one, so the queue always ends in the
// device's state and a burst of taps shows as one.
struct KeyQueue {
  static constexpr int kMaxPending = 3;
  bool held = false;
  bool pending[kMaxPending] = {};
  int pendingCount = 0;

  bool Last() const { return pendingCount ? pending[pendingCount - 1] : held; }
  void Feed(bool down) {
    if (Last() == down) return;  // key repeat, or a release of a key never pressed
    if (pendingCount == kMaxPending)
      --pendingCount;
    else
      pending[pendingCount++] = down;
  }
  void Step() {
    if (pendingCount == 0) return;
    held = pending[0];
    std::copy(pending + 1, pending + pendingCount, pending);
    --pendingCount;
  }
};

struct Finger {
  int id = 0;
  Vector2 position;  // latest fed
  Vector2 reported;  // position in the last frame's touch
  bool shown = false;     // has been reported (Began) in a frame
  bool lifted = false;
  bool canceled = false;
  bool finished = false;  // Ended or Canceled was reported; dropped next frame
  bool blocked = false;   // put down while input was suspended: never reported
};

struct AxisValue {
  float smoothed = 0;  // the keys' smoothing state
  float value = 0;     // smoothed, after the dead zone
  float raw = 0;
};

}  // namespace

struct Input::State {
  std::array<KeyQueue, kKeyCount> device;
  std::array<Edges, kKeyCount> keys;  // merged over device, scripted and on-screen keys
  std::array<bool, kKeyCount> sourceKeys{};  // scratch: keys held by scripted or on-screen inputs
  std::array<bool, kKeyCount> boundKeys{};   // keys held as the bindings see them
  std::array<bool, kKeyCount> swallowed{};   // device keys held since a text field had the keyboard

  std::map<std::string, Edges, std::less<>> buttons;
  std::map<std::string, AxisValue, std::less<>> axes;
  std::map<const VirtualButton*, bool> virtualHeld;  // this frame, taps included

  bool mouseKnown = false;
  Vector2 fedMouse;    // latest position fed
  Vector2 frameMouse;  // position at the start of the previous frame
  Vector2 mouseDelta;  // this frame, in pixels
  Vector2 fedMotion;   // relative motion fed since the last frame
  float fedWheel = 0;
  bool mouseFingerDown = false;

  std::set<std::string, std::less<>> scriptHeld;
  std::map<std::string, float, std::less<>> scriptAxes;
  // On-screen and scripted axes away from 0 since a suspension: read as 0 until
  // they come back to 0.
  std::set<std::string, std::less<>> blockedAxes;

  std::vector<Finger> fingers;

  Edges& Button(std::string_view name) {
    auto it = buttons.find(name);
    if (it == buttons.end()) it = buttons.emplace(std::string(name), Edges{}).first;
    return it->second;
  }
  const Edges* FindButton(std::string_view name) const {
    auto it = buttons.find(name);
    return it == buttons.end() ? nullptr : &it->second;
  }
  Finger* ActiveFinger(int id) {
    for (auto it = fingers.rbegin(); it != fingers.rend(); ++it)
      if (it->id == id && !it->lifted && !it->canceled) return &*it;
    return nullptr;
  }
};

Input::Input() : state_(std::make_unique<State>()) {}
Input::~Input() = default;

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

namespace {

// The value of largest magnitude among the bound axis, an on-screen axis and a
// scripted one of that name.
template <class Axes, class VirtualAxes, class Scripted, class Blocked>
float MergedAxis(std::string_view name, bool raw, const Axes& axes, const VirtualAxes& virtualAxes,
                 const Scripted& scripted, const Blocked& blocked) {
  float value = 0;
  const auto keepLarger = [&](float candidate) {
    if (std::fabs(candidate) > std::fabs(value)) value = candidate;
  };
  if (auto it = axes.find(name); it != axes.end()) value = raw ? it->second.raw : it->second.value;
  if (blocked.count(name)) return value;
  if (auto it = virtualAxes.find(name); it != virtualAxes.end()) keepLarger(it->second->value());
  if (auto it = scripted.find(name); it != scripted.end()) keepLarger(it->second);
  return value;
}

}  // namespace

float Input::GetAxis(std::string_view name) const {
  return MergedAxis(name, false, state_->axes, virtualAxes_, state_->scriptAxes, state_->blockedAxes);
}

float Input::GetAxisRaw(std::string_view name) const {
  return MergedAxis(name, true, state_->axes, virtualAxes_, state_->scriptAxes, state_->blockedAxes);
}

bool Input::GetButton(std::string_view name) const {
  const Edges* b = state_->FindButton(name);
  return b && b->held;
}

bool Input::GetButtonDown(std::string_view name) const {
  const Edges* b = state_->FindButton(name);
  return b && b->down;
}

bool Input::GetButtonUp(std::string_view name) const {
  const Edges* b = state_->FindButton(name);
  return b && b->up;
}

bool Input::GetKey(KeyCode key) const { return ValidKey(key) && state_->keys[Index(key)].held; }
bool Input::GetKeyDown(KeyCode key) const { return ValidKey(key) && state_->keys[Index(key)].down; }
bool Input::GetKeyUp(KeyCode key) const { return ValidKey(key) && state_->keys[Index(key)].up; }

bool Input::GetMouseButton(int button) const {
  return button >= 0 && button < kMouseButtonCount && GetKey(MouseKey(button));
}
bool Input::GetMouseButtonDown(int button) const {
  return button >= 0 && button < kMouseButtonCount && GetKeyDown(MouseKey(button));
}
bool Input::GetMouseButtonUp(int button) const {
  return button >= 0 && button < kMouseButtonCount && GetKeyUp(MouseKey(button));
}

bool Input::anyKey() const {
  return std::any_of(state_->keys.begin(), state_->keys.end(), [](const Edges& k) { return k.held; }) ||
         std::any_of(state_->buttons.begin(), state_->buttons.end(), [](const auto& b) { return b.second.held; });
}

bool Input::anyKeyDown() const {
  return std::any_of(state_->keys.begin(), state_->keys.end(), [](const Edges& k) { return k.down; }) ||
         std::any_of(state_->buttons.begin(), state_->buttons.end(), [](const auto& b) { return b.second.down; });
}

bool Input::HasInput(std::string_view name) const {
  return std::any_of(buttons_.begin(), buttons_.end(), [&](const ButtonBinding& b) { return b.name == name; }) ||
         std::any_of(axes_.begin(), axes_.end(), [&](const AxisBinding& a) { return a.name == name; }) ||
         virtualButtons_.count(name) != 0 || virtualAxes_.count(name) != 0;
}

// ---------------------------------------------------------------------------
// Bindings and virtual inputs
// ---------------------------------------------------------------------------

void Input::SetButtonBinding(ButtonBinding binding) {
  auto it = std::find_if(buttons_.begin(), buttons_.end(), [&](const ButtonBinding& b) { return b.name == binding.name; });
  if (it != buttons_.end())
    *it = std::move(binding);
  else
    buttons_.push_back(std::move(binding));
}

void Input::SetAxisBinding(AxisBinding binding) {
  state_->axes.erase(binding.name);
  auto it = std::find_if(axes_.begin(), axes_.end(), [&](const AxisBinding& a) { return a.name == binding.name; });
  if (it != axes_.end())
    *it = std::move(binding);
  else
    axes_.push_back(std::move(binding));
}

VirtualButton& Input::RegisterVirtualButton(const std::string& name) {
  auto& slot = virtualButtons_[name];
  if (!slot) slot = std::make_unique<VirtualButton>(name);
  ++slot->registrations_;
  return *slot;
}

VirtualAxis& Input::RegisterVirtualAxis(const std::string& name) {
  auto& slot = virtualAxes_[name];
  if (!slot) slot = std::make_unique<VirtualAxis>(name);
  ++slot->registrations_;
  return *slot;
}

void Input::UnregisterVirtualButton(const std::string& name) {
  auto it = virtualButtons_.find(name);
  if (it == virtualButtons_.end() || --it->second->registrations_ > 0) return;
  state_->virtualHeld.erase(it->second.get());
  virtualButtons_.erase(it);
}

void Input::UnregisterVirtualAxis(const std::string& name) {
  auto it = virtualAxes_.find(name);
  if (it == virtualAxes_.end() || --it->second->registrations_ > 0) return;
  virtualAxes_.erase(it);
}

// ---------------------------------------------------------------------------
// Scripted input
// ---------------------------------------------------------------------------

void ScriptedInput::Press(int64_t frame, std::string input) {
  actions_.push_back({frame, Action::Press, std::move(input), 0, {}});
}

void ScriptedInput::Release(int64_t frame, std::string input) {
  actions_.push_back({frame, Action::Release, std::move(input), 0, {}});
}

void ScriptedInput::Tap(int64_t frame, std::string input, int frames) {
  Press(frame, input);
  Release(frame + std::max(frames, 1), std::move(input));
}

void ScriptedInput::SetAxis(int64_t frame, std::string axis, float value) {
  actions_.push_back({frame, Action::Axis, std::move(axis), value, {}});
}

void ScriptedInput::MoveMouse(int64_t frame, Vector2 position) {
  actions_.push_back({frame, Action::Mouse, {}, 0, position});
}

void ScriptedInput::TouchDown(int64_t frame, int fingerId, Vector2 position) {
  actions_.push_back({frame, Action::TouchDown, {}, 0, position, fingerId});
}

void ScriptedInput::TouchMove(int64_t frame, int fingerId, Vector2 position) {
  actions_.push_back({frame, Action::TouchMove, {}, 0, position, fingerId});
}

void ScriptedInput::TouchUp(int64_t frame, int fingerId, Vector2 position) {
  actions_.push_back({frame, Action::TouchUp, {}, 0, position, fingerId});
}

void ScriptedInput::Clear() { actions_.clear(); }

// ---------------------------------------------------------------------------
// Device feed
// ---------------------------------------------------------------------------

void Input::KeyDown(KeyCode key) {
  if (ValidKey(key)) state_->device[Index(key)].Feed(true);
}

void Input::KeyUp(KeyCode key) {
  if (ValidKey(key)) state_->device[Index(key)].Feed(false);
}

void Input::MouseMove(Vector2 position) {
  State& s = *state_;
  if (!s.mouseKnown) s.frameMouse = position;  // the first position is no motion
  s.mouseKnown = true;
  s.fedMouse = position;
  if (s.mouseFingerDown) TouchMove(kMouseFinger, position);
}

void Input::MouseMotion(Vector2 delta) { state_->fedMotion += delta; }

void Input::MouseButton(int button, bool down) {
  if (button < 0 || button >= kMouseButtonCount) return;
  State& s = *state_;
  // In touch mode the left button is the finger and not also a mouse button,
  // as on a phone, where nothing would press "Fire1" by tapping the screen.
  if (button == 0 && down && mouseAsTouch_) {
    if (!s.mouseFingerDown) TouchDown(kMouseFinger, s.fedMouse);
    s.mouseFingerDown = true;
    return;
  }
  if (button == 0 && !down && s.mouseFingerDown) {
    TouchUp(kMouseFinger, s.fedMouse);
    s.mouseFingerDown = false;
    return;
  }
  s.device[Index(MouseKey(button))].Feed(down);
}

void Input::MouseWheel(float delta) { state_->fedWheel += delta; }

void Input::TouchDown(int fingerId, Vector2 position) {
  if (Finger* finger = state_->ActiveFinger(fingerId)) {
    finger->position = position;  // a repeated down of a finger already on the screen
    return;
  }
  Finger finger;
  finger.id = fingerId;
  finger.position = finger.reported = position;
  state_->fingers.push_back(finger);
}

void Input::TouchMove(int fingerId, Vector2 position) {
  if (Finger* finger = state_->ActiveFinger(fingerId)) finger->position = position;
}

void Input::TouchUp(int fingerId, Vector2 position) {
  if (Finger* finger = state_->ActiveFinger(fingerId)) {
    finger->position = position;
    finger->lifted = true;
  }
}

void Input::ReleaseAll() {
  State& s = *state_;
  for (KeyQueue& key : s.device) {
    key.pendingCount = 0;
    if (key.held) key.Feed(false);
  }
  s.mouseFingerDown = false;
  s.fedWheel = 0;
  std::erase_if(s.fingers, [](const Finger& f) { return !f.shown; });
  for (Finger& finger : s.fingers)
    if (!finger.lifted) finger.canceled = true;
}

// ---------------------------------------------------------------------------
// BeginFrame
// ---------------------------------------------------------------------------

namespace {

bool IsButtonName(const std::vector<ButtonBinding>& buttons, std::string_view name) {
  return std::any_of(buttons.begin(), buttons.end(), [&](const ButtonBinding& b) { return b.name == name; });
}

// The key a scripted or on-screen input holds when it is named after a key
// ("Space") rather than after a bound button ("Plus" is a button here).
KeyCode KeyOfInputName(const std::vector<ButtonBinding>& buttons, std::string_view name) {
  if (IsButtonName(buttons, name)) return KeyCode::None;
  KeyCode key = KeyCodeFromName(name);
  return name == KeyCodeName(key) ? key : KeyCode::None;
}

float MoveTowards(float current, float target, float maxDelta) {
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}

template <class BoundKey>
void UpdateAxis(const Input& input, const AxisBinding& axis, const BoundKey& bound, Vector2 mouseDelta,
                AxisValue& state, float dt) {
  const float sign = axis.invert ? -1.f : 1.f;
  switch (axis.source) {
    case AxisBinding::Source::MouseX: state.raw = state.value = sign * axis.sensitivity * mouseDelta.x; break;
    case AxisBinding::Source::MouseY: state.raw = state.value = sign * axis.sensitivity * mouseDelta.y; break;
    case AxisBinding::Source::MouseWheel:
      state.raw = state.value = sign * axis.sensitivity * input.mouseScrollDelta().y;
      break;
    case AxisBinding::Source::Keys: {
      const bool positive = bound(axis.positive) || bound(axis.altPositive);
      const bool negative = bound(axis.negative) || bound(axis.altNegative);
      const float target = sign * (float(positive) - float(negative));
      state.raw = target;
      // Toward the held direction at `sensitivity` units per second, back to rest
      // at `gravity`; with snap, pressing the opposite way starts again from 0.
      if (target != 0) {
        if (axis.snap && state.smoothed * target < 0) state.smoothed = 0;
        state.smoothed = MoveTowards(state.smoothed, target, axis.sensitivity * dt);
      } else {
        state.smoothed = MoveTowards(state.smoothed, 0, axis.gravity * dt);
      }
      state.value = std::fabs(state.smoothed) < axis.dead ? 0 : state.smoothed;
      break;
    }
  }
}

// Each finger reports one phase per frame: Began on its first frame (even when
// it was already lifted), then Moved or Stationary, then Ended or Canceled once.
// A finger put down again before its Ended was reported waits for the next frame.
//
// Suspended, a finger already reported ends as Canceled and a new one is
// blocked: it is never reported and goes once lifted.
void UpdateTouches(std::vector<Finger>& fingers, std::vector<Touch>& touches, bool suspended) {
  std::erase_if(fingers, [](const Finger& f) { return f.finished || (f.blocked && (f.lifted || f.canceled)); });
  touches.clear();
  for (Finger& finger : fingers) {
    if (suspended && !finger.blocked) {
      if (finger.shown) finger.canceled = true;
      else finger.blocked = true;
    }
    if (finger.blocked) continue;
    const bool idTaken =
        std::any_of(touches.begin(), touches.end(), [&](const Touch& t) { return t.fingerId == finger.id; });
    if (idTaken) continue;
    Touch touch;
    touch.fingerId = finger.id;
    touch.position = finger.position;
    if (!finger.shown) {
      finger.shown = true;
      touch.phase = TouchPhase::Began;
    } else {
      touch.deltaPosition = finger.position - finger.reported;
      if (finger.canceled)
        touch.phase = TouchPhase::Canceled;
      else if (finger.lifted)
        touch.phase = TouchPhase::Ended;
      else
        touch.phase = touch.deltaPosition == Vector2() ? TouchPhase::Stationary : TouchPhase::Moved;
      finger.finished = finger.canceled || finger.lifted;
    }
    finger.reported = finger.position;
    touches.push_back(touch);
  }
}

}  // namespace

void Input::BeginFrame(int64_t frame, float unscaledDeltaTime) {
  State& s = *state_;
  const float dt = std::max(unscaledDeltaTime, 0.f);

  // Scripted actions due by this frame, in frame order (actions scheduled for a
  // frame already past run now).
  auto& actions = script_.actions_;
  const auto isDue = [&](const ScriptedInput::Action& a) { return a.frame <= frame; };
  auto due = std::any_of(actions.begin(), actions.end(), isDue)
                 ? std::stable_partition(actions.begin(), actions.end(), isDue)
                 : actions.begin();
  std::stable_sort(actions.begin(), due, [](const auto& a, const auto& b) { return a.frame < b.frame; });
  // A release due in the frame of its press waits for the next frame, so a
  // scripted tap shorter than a frame shows, like a device key's.
  std::set<std::string, std::less<>> pressedNow;
  std::vector<ScriptedInput::Action> deferred;
  for (auto it = actions.begin(); it != due; ++it) {
    switch (it->kind) {
      case ScriptedInput::Action::Press:
        if (s.scriptHeld.insert(it->input).second) pressedNow.insert(it->input);
        break;
      case ScriptedInput::Action::Release:
        if (pressedNow.count(it->input)) {
          deferred.push_back(*it);
          deferred.back().frame = frame + 1;
        } else if (auto held = s.scriptHeld.find(it->input); held != s.scriptHeld.end()) {
          s.scriptHeld.erase(held);
        }
        break;
      case ScriptedInput::Action::Axis:
        if (it->value == 0)
          s.scriptAxes.erase(it->input);
        else
          s.scriptAxes[it->input] = it->value;
        break;
      case ScriptedInput::Action::Mouse: MouseMove(it->position); break;
      case ScriptedInput::Action::TouchDown: TouchDown(it->finger, it->position); break;
      case ScriptedInput::Action::TouchMove: TouchMove(it->finger, it->position); break;
      case ScriptedInput::Action::TouchUp: TouchUp(it->finger, it->position); break;
    }
  }
  actions.erase(actions.begin(), due);
  actions.insert(actions.end(), deferred.begin(), deferred.end());

  // On-screen buttons: held, or pressed and released since the last frame.
  for (auto& [name, button] : virtualButtons_) {
    s.virtualHeld[button.get()] = button->held_ || button->presses_ > 0;
    button->presses_ = 0;
  }

  // Keys: one step of each device queue, merged with inputs named after keys.
  s.sourceKeys.fill(false);
  for (const std::string& name : s.scriptHeld)
    if (KeyCode key = KeyOfInputName(buttons_, name); key != KeyCode::None) s.sourceKeys[Index(key)] = true;
  for (auto& [name, button] : virtualButtons_)
    if (s.virtualHeld[button.get()])
      if (KeyCode key = KeyOfInputName(buttons_, name); key != KeyCode::None) s.sourceKeys[Index(key)] = true;
  const bool isSuspended = suspended();
  for (size_t i = 1; i < kKeyCount; ++i) {
    s.device[i].Step();
    s.keys[i].Step(s.device[i].held || s.sourceKeys[i], isSuspended);
  }
  // What the bindings see: a keyboard key held while a field has the keyboard
  // holds nothing for them until it is let go, also when the field lets the
  // keyboard go first (the Return that ends an edit does not also reach the game).
  const size_t firstMouseKey = Index(KeyCode::Mouse0);
  for (size_t i = 1; i < kKeyCount; ++i) {
    if (i < firstMouseKey) s.swallowed[i] = s.device[i].held && (keyboardCaptured_ || s.swallowed[i]);
    s.boundKeys[i] = s.keys[i].held && (!s.swallowed[i] || s.sourceKeys[i]);
  }
  const auto bound = [&s](KeyCode key) { return ValidKey(key) && s.boundKeys[Index(key)]; };

  // Named buttons: held when any source holds them. A name that lost every
  // source (an on-screen button removed) reports went-up once like any other.
  for (auto& [name, edges] : s.buttons) edges.next = false;
  for (const ButtonBinding& b : buttons_)
    if (bound(b.key) || bound(b.altKey)) s.Button(b.name).next = true;
  for (auto& [name, button] : virtualButtons_)
    if (s.virtualHeld[button.get()]) s.Button(name).next = true;
  for (const std::string& name : s.scriptHeld) s.Button(name).next = true;
  for (auto& [name, edges] : s.buttons) edges.Step(edges.next, isSuspended);

  // Mouse. In touch mode the mouse is a finger and moves no mouse axis.
  mousePosition_ = s.fedMouse;
  s.mouseDelta = mouseAsTouch_ || isSuspended ? Vector2() : s.fedMouse - s.frameMouse + s.fedMotion;
  s.frameMouse = s.fedMouse;
  s.fedMotion = Vector2();
  scrollDelta_ = Vector2(0, isSuspended ? 0.f : s.fedWheel);
  s.fedWheel = 0;

  for (const AxisBinding& axis : axes_) {
    AxisValue& value = s.axes[axis.name];
    if (isSuspended) value = AxisValue();  // at rest at once, not eased back by gravity
    else UpdateAxis(*this, axis, bound, s.mouseDelta, value, dt);
  }
  const auto awayFromRest = [&](const std::string& name) {
    auto onScreen = virtualAxes_.find(name);
    auto scripted = s.scriptAxes.find(name);
    return (onScreen != virtualAxes_.end() && onScreen->second->value() != 0) ||
           (scripted != s.scriptAxes.end() && scripted->second != 0);
  };
  std::erase_if(s.blockedAxes, [&](const std::string& name) { return !awayFromRest(name); });
  if (isSuspended) {
    for (const auto& [name, axis] : virtualAxes_)
      if (awayFromRest(name)) s.blockedAxes.insert(name);
    for (const auto& [name, value] : s.scriptAxes)
      if (awayFromRest(name)) s.blockedAxes.insert(name);
  }

  UpdateTouches(s.fingers, touches_, isSuspended);
}
}  // namespace platform::engine
