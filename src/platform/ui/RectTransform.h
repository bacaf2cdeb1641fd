// RectTransform: the rectangle of a widget, anchored in its parent's rectangle.
//
// Units are canvas units: screen pixels divided by the root canvas's scale
// factor. Screen space has its origin at the bottom left (like touches and the
// mouse). Every widget object under a canvas carries one; an object without
// one in a widget tree counts as a point with an empty rectangle.
//
// The geometry is derived from the fields whenever it is asked for, so fields
// may be written directly (layout groups and templates do); the pose is also
// written into the object's Transform by SyncTransform (the UI system does it
// every frame) for code that reads positions from there. Move widgets through
// anchoredPosition / SetLocalPosition, not through the Transform.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Transform.h"

namespace platform::engine {
class Engine;
class GameObject;
}  // namespace platform::engine

namespace platform::ui {

class Canvas;
class Graphic;
class ILayoutController;
class ILayoutElement;
class ILayoutIgnorer;

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;

  static Rect MinMax(core::Vector2 min, core::Vector2 max) { return {min.x, min.y, max.x - min.x, max.y - min.y}; }
  core::Vector2 min() const { return {x, y}; }
  core::Vector2 max() const { return {x + width, y + height}; }
  core::Vector2 size() const { return {width, height}; }
  core::Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  float xMin() const { return x; }
  float yMin() const { return y; }
  float xMax() const { return x + width; }
  float yMax() const { return y + height; }
  // Edges included.
  bool Contains(core::Vector2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
  bool Overlaps(const Rect& o) const {
    return o.x <= xMax() && o.xMax() >= x && o.y <= yMax() && o.yMax() >= y;
  }
  Rect Intersect(const Rect& o) const;
  bool operator==(const Rect&) const = default;
};

enum class Axis { Horizontal = 0, Vertical = 1 };

// The components of a widget object that the per-frame walks (layout,
// drawing, hits) ask for, found once and again whenever the object's
// components change.
struct ObjectRoles {
  template <class I>
  struct Role {
    engine::Component* component;
    I* role;
  };
  std::vector<Graphic*> graphics;
  std::vector<Role<ILayoutElement>> elements;
  std::vector<Role<ILayoutController>> selfControllers;  // run before the other controllers
  std::vector<Role<ILayoutController>> controllers;
  std::vector<Role<ILayoutIgnorer>> ignorers;
};

class RectTransform final : public engine::Component {
 public:
  // Fractions of the parent rectangle: (0,0) its bottom left, (1,1) its top right.
  core::Vector2 anchorMin{0.5f, 0.5f};
  core::Vector2 anchorMax{0.5f, 0.5f};
  // The point of this rectangle that is placed: (0,0) bottom left, (0.5,0.5) centre.
  core::Vector2 pivot{0.5f, 0.5f};
  // Size minus the size of the anchor rectangle (the size itself with anchors together).
  core::Vector2 sizeDelta{100, 100};
  // The pivot's offset from the anchor reference point.
  core::Vector2 anchoredPosition{0, 0};

  // --- geometry ---------------------------------------------------------------
  // The rectangle in own space, origin at the pivot.
  Rect rect() const;
  core::Vector2 size() const { return rect().size(); }
  // The rectangle anchors refer to: the parent's (the scaled screen for a root canvas).
  Rect parentRect() const;
  RectTransform* parent() const;
  // The pivot in the parent's space.
  core::Vector2 localPosition() const;
  void SetLocalPosition(core::Vector2 position);
  // Edges relative to the anchors.
  core::Vector2 offsetMin() const;
  core::Vector2 offsetMax() const;
  void SetOffsetMin(core::Vector2 value);
  void SetOffsetMax(core::Vector2 value);
  // Sets the size along an axis keeping the anchors and the pivot's place.
  void SetSizeWithCurrentAnchors(Axis axis, float size);
  // Anchors to the parent's edges with the given insets (0 fills the parent).
  void Stretch(float left = 0, float bottom = 0, float right = 0, float top = 0);
  // Anchors and pivot together at one point of the parent, with a size.
  void Place(core::Vector2 anchor, core::Vector2 position, core::Vector2 size);

  // --- screen -------------------------------------------------------------------
  // Own space to screen pixels.
  core::Matrix4x4 localToScreenMatrix() const;
  // Corners in screen pixels: bottom left, top left, top right, bottom right.
  std::array<core::Vector2, 4> GetScreenCorners() const;
  // The screen-aligned bounds of the corners.
  Rect screenRect() const;
  core::Vector2 ScreenToLocalPoint(core::Vector2 screenPoint) const;
  core::Vector2 LocalToScreenPoint(core::Vector2 localPoint) const;
  bool ContainsScreenPoint(core::Vector2 screenPoint) const;

  // The root canvas this rectangle is drawn in (null outside a canvas).
  Canvas* rootCanvas() const;
  // True for the rectangle of a root canvas (driven by the screen).
  bool isRootCanvas() const;
  // Writes the derived pose into the Transform, here and below.
  void SyncTransform();

  // --- for walks down a widget tree ---------------------------------------------
  // This rectangle and its own-space-to-screen matrix from its parent's.
  void Geometry(const Rect& parentRect, const core::Matrix4x4& parentMatrix, Rect& rect,
                core::Matrix4x4& matrix) const;
  const ObjectRoles& roles() const;

 private:
  Rect RectIn(const Rect& parentRect) const;
  core::Vector2 PivotIn(const Rect& parentRect) const;
  core::Matrix4x4 RootCanvasMatrix() const;
  // The screen point a root canvas is centred on.
  core::Vector2 RootCanvasCentre() const;

  mutable ObjectRoles roles_;
  mutable std::vector<engine::Ref<engine::Component>> rolesSeen_;
  mutable size_t rolesCount_ = static_cast<size_t>(-1);
};

// A new active object with a RectTransform under `parent` (keeping its local
// layout), for building widgets in code.
engine::GameObject& CreateUIObject(engine::Engine& engine, std::string name, engine::Transform* parent);
engine::GameObject& CreateUIObject(engine::Engine& engine, std::string name, RectTransform& parent);

}  // namespace platform::ui
