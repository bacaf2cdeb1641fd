// UIDriver: operates the interface of one engine the way a player would, by
// object path ("GameCanvas(Clone)/Lobby/CreateButton"), for tests and bots.
//
// Every operation refuses (returns false, with the reason in lastError() and a
// warning in the engine log) what a player could not do: an object that is not
// there or not active, a widget that is not interactable, a canvas group above
// it that blocks the pointer. Clicks by path reach the widget even when
// something is drawn over it; TapAt goes through hit testing instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"

namespace platform::engine {
class Engine;
class GameObject;
}  // namespace platform::engine

namespace platform::ui {

class InputField;
class UISystem;

class UIDriver {
 public:
  explicit UIDriver(engine::Engine& engine);

  // The object at a path: the first segment names a root object of the scene
  // (active or not), the rest are children; a single name may also be found
  // anywhere (first match, depth first). Null when absent.
  engine::GameObject* Find(std::string_view path) const;

  // Press and release on the widget: buttons click, toggles switch, drop-downs
  // open or close, input fields take the keyboard.
  bool Click(std::string_view path);
  // Chooses an option of a drop-down (opening the list and pressing the item).
  bool SelectOption(std::string_view dropdownPath, int index);
  bool SelectOption(std::string_view dropdownPath, std::string_view optionText);
  // Focuses an input field, types the text character by character (what the
  // field refuses is dropped) and, when asked, ends the edit (onEndEdit).
  bool Type(std::string_view path, std::string_view text, bool endEdit = true);
  // Focuses an input field if needed and ends the edit with Return (onEndEdit, onSubmit).
  bool Submit(std::string_view path);
  // Presses a slider and drags it to `normalized` (0..1 along its direction).
  bool DragSlider(std::string_view path, float normalized);
  // Press, hold and release through hit testing at the widget's centre: false
  // when something else is on top there.
  bool TapAt(std::string_view path);
  bool Tap(core::Vector2 screenPoint);

  // Pointers held across frames (on-screen sticks and pads): press at the
  // widget's centre (through hit testing), move by screen pixels, release.
  int PressAt(std::string_view path);
  void MovePointer(int pointerId, core::Vector2 screenDelta);
  void ReleasePointer(int pointerId);

  // What the widget shows: its own text, an input field's text, a drop-down's
  // choice, else the first text below it (a button's label). Empty when none.
  std::string ReadText(std::string_view path) const;
  bool IsInteractable(std::string_view path) const;
  // Names of the active children, in order (the lines of a list).
  std::vector<std::string> ChildNames(std::string_view path) const;
  // Active in the hierarchy.
  bool IsShown(std::string_view path) const;
  // The widget's centre in screen pixels.
  core::Vector2 ScreenCenter(std::string_view path) const;

  const std::string& lastError() const { return error_; }

 private:
  engine::GameObject* Reachable(std::string_view path);
  // The input field at the path, focused (through a click) if it was not.
  InputField* Focused(std::string_view path);
  void PressAndRelease(engine::GameObject& target, core::Vector2 at);
  bool Fail(std::string message);
  UISystem& system() const;

  engine::Engine& engine_;
  std::string error_;
  int nextPointer_ = -100;
};

}  // namespace platform::ui
