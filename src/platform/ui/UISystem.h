// UISystem: the widget trees of one engine (engine.Service<UISystem>()).
//
// Each frame, in BeforeFrame (after the input layer has taken the frame's
// device input), it turns touches and the mouse into pointer events on
// widgets, ends or feeds the focused input field from the keyboard, and then
// writes the on-screen controls' values into the input layer's virtual inputs:
// the game reads axes in the same frame, buttons (like keys) from the next
// frame's start. In AfterFrame it lays out the
// canvases. Touch mode (engine.input().mouseAsTouch()) makes the mouse a
// finger: the input layer reports it as a touch, and the mouse itself is then
// ignored here, so one press is one pointer.
//
// Contents: DrawItem | UISystem (screen, frame, draw order and hits, pointers,
// keyboard, on-screen controls, text measuring)
#pragma once

#include <list>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"
#include "platform/ui/EventData.h"
#include "platform/ui/RectTransform.h"

namespace platform::ui {

class Canvas;
class Dropdown;
class Graphic;
class InputField;
class OnScreenControl;
class TextMeasurer;

// One graphic as the renderer draws it, in draw order.
struct DrawItem {
  Graphic* graphic = nullptr;
  std::array<core::Vector2, 4> corners;  // screen pixels: bottom left, top left, top right, bottom right
  core::Color color;                     // the graphic's colour with tint and group opacity
  bool clipped = false;
  Rect clip;                             // screen pixels, when clipped
  float scaleFactor = 1;                 // screen pixels per canvas unit (font sizes)
  int sortingOrder = 0;
};

// What the on-screen controls feed into the input layer this frame.
class InputFeed {
 public:
  void Button(const std::string& name, bool held);
  // The value of largest magnitude among the controls feeding an axis wins.
  void Axis(const std::string& name, float value);

 private:
  friend class UISystem;
  struct Entry {
    bool isAxis = false;
    bool held = false;
    float value = 0;
    bool fed = false;  // some control fed it this frame
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

class UISystem : public engine::EngineSystem, public engine::EngineService {
 public:
  explicit UISystem(engine::Engine& engine);
  ~UISystem() override;

  // --- screen -------------------------------------------------------------------
  // Pixels of the screen the canvases cover (the window's drawable size).
  core::Vector2 screenSize() const { return screenSize_; }
  void SetScreenSize(core::Vector2 pixels);
  // Where the main camera sees a world position on the screen, for
  // world-anchored canvases; false when behind the camera. The renderer
  // installs it; without one no world-anchored canvas is on view.
  using WorldToScreen = std::function<bool(core::Vector3 world, core::Vector2& screen)>;
  void SetWorldToScreen(WorldToScreen projector) { worldToScreen_ = std::move(projector); }
  bool WorldToScreenPoint(core::Vector3 world, core::Vector2& screen) const {
    return worldToScreen_ && worldToScreen_(world, screen);
  }

  // --- frame --------------------------------------------------------------------
  void BeforeFrame() override;
  void AfterFrame() override;
  // Lays out every canvas now.
  void UpdateLayout();
  // Lays out every canvas once per frame: AfterFrame calls it, and so may the
  // renderer before it draws (whichever system's AfterFrame runs first).
  void EnsureLayout();

  // --- draw order and hits ----------------------------------------------------------
  // Canvases that are their own layer, in draw order: the world-anchored ones
  // first, then the others; each by sortingOrder, then creation.
  std::vector<Canvas*> Layers() const;
  std::vector<DrawItem> CollectDrawList() const;
  // The topmost raycast target under the point: active, enabled, inside every
  // mask above it, with every canvas group above it letting hits through.
  Graphic* RaycastGraphic(core::Vector2 screenPoint) const;
  engine::GameObject* Raycast(core::Vector2 screenPoint) const;
  bool IsPointOverUI(core::Vector2 screenPoint) const { return RaycastGraphic(screenPoint) != nullptr; }
  // Whether the pointer (mouse -1 or a finger id) is over a widget or pressing one.
  bool IsPointerOverUI(int pointerId) const;
  // Whether the pointer can reach `object` at all: active, under a canvas, no
  // canvas group above it blocking hits.
  bool IsReachable(const engine::GameObject& object) const;

  // --- pointers ---------------------------------------------------------------------
  // Device input reaches these from BeforeFrame; bots and tests may call them
  // directly with pointer ids of their own.
  void PointerDown(int pointerId, core::Vector2 position);
  void PointerMove(int pointerId, core::Vector2 position);
  void PointerUp(int pointerId, core::Vector2 position);
  void Scroll(core::Vector2 position, core::Vector2 delta);
  // A press aimed at `target` whatever lies over it (clicks by object path).
  void PointerDownOn(engine::GameObject& target, int pointerId, core::Vector2 position);
  bool IsPointerDown(int pointerId) const;
  // The screen position of a pointer that is down.
  bool PointerPosition(int pointerId, core::Vector2& position) const;
  // A pointer that is down and was pressed on `object` or below it; -1000 when none.
  int PointerPressing(const engine::GameObject& object) const;
  static constexpr int kNoPointer = -1000;
  static constexpr int kMousePointer = -1;  // the mouse's pointer id

  // --- keyboard -----------------------------------------------------------------------
  InputField* focusedInputField() const { return focused_.get(); }
  // Text typed on the keyboard (the windowed program passes its text events);
  // goes to the focused input field.
  void TypeText(std::string_view utf8);
  // Whether an input field has the keyboard (the game may skip its key bindings).
  bool isTyping() const { return focused_.get() != nullptr; }

  // --- on-screen controls --------------------------------------------------------------
  void AddControl(OnScreenControl& control);
  void RemoveControl(OnScreenControl& control);
  // Writes the controls' values into the input layer (BeforeFrame does this).
  void FeedInput();

  // --- text measuring ----------------------------------------------------------------
  const TextMeasurer& textMeasurer() const { return *measurer_; }
  void SetTextMeasurer(std::shared_ptr<const TextMeasurer> measurer);
  // Changes with every SetTextMeasurer (texts cache their sizes by it).
  uint64_t textMeasurerGeneration() const { return measurerGeneration_; }

  // --- used by widgets --------------------------------------------------------------
  void AddCanvas(Canvas& canvas);
  void RemoveCanvas(Canvas& canvas);
  void SetFocus(InputField* field);
  void SetOpenPopup(Dropdown* dropdown);
  void PopupClosed(Dropdown* dropdown);
  void AddLayoutController() { ++layoutControllers_; }
  void RemoveLayoutController() { --layoutControllers_; }

 private:
  struct Pointer {
    int id = 0;
    core::Vector2 position, pressPosition;
    engine::Ref<engine::GameObject> pressTarget;  // the object whose down handlers got the press
    engine::Ref<engine::GameObject> clickTarget;  // the object whose click handlers may get the click
    engine::Ref<engine::GameObject> dragTarget;
    engine::Ref<engine::GameObject> hit;
    bool dragging = false;
    bool eligibleForClick = true;
    bool forced = false;  // aimed at an object, not hit tested
  };
  Pointer* FindPointer(int id);
  const Pointer* FindPointer(int id) const;
  void Press(Pointer& pointer, engine::GameObject* hit);
  void ReadDeviceInput();
  void ReadKeyboard();
  PointerEventData EventFor(const Pointer& pointer) const;

  core::Vector2 screenSize_{1280, 720};
  WorldToScreen worldToScreen_;
  std::vector<engine::Ref<Canvas>> canvases_;
  std::list<Pointer> pointers_;  // stable while handlers run
  engine::Ref<InputField> focused_;
  engine::Ref<Dropdown> openPopup_;
  std::vector<engine::Ref<OnScreenControl>> controls_;
  InputFeed feed_;
  std::shared_ptr<const TextMeasurer> measurer_;
  uint64_t measurerGeneration_ = 1;
  int layoutControllers_ = 0;
  int64_t laidOutFrame_ = -1;
};

}  // namespace platform::ui
