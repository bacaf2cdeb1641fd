/*
 * Computes UI rectangles from anchors, pivot and offsets, and maps them to the screen. Each
 * rectangle is expressed in its own space with the pivot at the origin; RectIn gives its extent
 * and PivotIn its place in the parent, and both need the parent's rectangle, so queries recurse
 * upwards until a root canvas ends the chain. Nothing of this geometry is cached: SyncTransform
 * copies the results down into the engine transforms, while roles keeps a separate, self-checking
 * list of each object's layout and drawing components.
 */
#include "platform/ui/RectTransform.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/LayoutRebuilder.h"
#include "platform/ui/UISystem.h"
#include "platform/ui/UiLookup.h"

namespace platform::ui {

using core::Matrix4x4;
using core::Vector2;
using core::Vector3;

SANDBOX_COMPONENT(RectTransform) {
  t.Field("anchorMin", &RectTransform::anchorMin);
  t.Field("anchorMax", &RectTransform::anchorMax);
  t.Field("pivot", &RectTransform::pivot);
  t.Field("sizeDelta", &RectTransform::sizeDelta);
  t.Field("anchoredPosition", &RectTransform::anchoredPosition);
}

namespace {
Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
}  // namespace

Rect Rect::Intersect(const Rect& o) const {
  Vector2 lo{std::max(x, o.x), std::max(y, o.y)};
  Vector2 hi{std::min(xMax(), o.xMax()), std::min(yMax(), o.yMax())};
  hi = {std::max(hi.x, lo.x), std::max(hi.y, lo.y)};
  return MinMax(lo, hi);
}

RectTransform* RectTransform::parent() const {
  engine::Transform* p = transform().parent();
  return p ? FindExact<RectTransform>(p->gameObject()) : nullptr;
}

bool RectTransform::isRootCanvas() const {
  const Canvas* canvas = FindExact<Canvas>(gameObject());
  return canvas && canvas->isRootCanvas();
}

Canvas* RectTransform::rootCanvas() const {
  Canvas* found = nullptr;
  // The walk goes on to the top, so the outermost canvas overwrites nested ones.
  for (engine::Transform* t = &transform(); t; t = t->parent())
    if (auto* c = FindExact<Canvas>(t->gameObject())) found = c;
  return found;
}

// With an empty parent rectangle the anchors add nothing: sizeDelta is then the whole size and
// anchoredPosition the whole position.
Rect RectTransform::parentRect() const {
  if (isRootCanvas()) return {};
  const RectTransform* p = parent();
  return p ? p->rect() : Rect{};
}

Rect RectTransform::RectIn(const Rect& p) const {
  // sizeDelta is added to the anchored span: anchors 0 to 1 in a parent 400 wide with sizeDelta
  // -20 give 380, and pivot 0.5 puts the left edge at -190.
  Vector2 size = Scale(anchorMax - anchorMin, p.size()) + sizeDelta;
  return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

Vector2 RectTransform::PivotIn(const Rect& p) const {
  Vector2 anchorLow = p.min() + Scale(anchorMin, p.size());
  Vector2 anchorHigh = p.min() + Scale(anchorMax, p.size());
  // The pivot also picks the reference point between the anchors. In a parent spanning -200..200,
  // anchors 0.25 and 0.75 lie at -100 and 100; pivot 0 picks -100, and anchoredPosition 10 then
  // gives -90.
  Vector2 reference = anchorLow + Scale(anchorHigh - anchorLow, pivot);
  return reference + anchoredPosition;
}

Rect RectTransform::rect() const {
  // A root canvas fixed to the screen takes its size from the screen, whatever sizeDelta and pivot
  // say: 1920 pixels at scale factor 2 are 960 units, centred on 0. A world-anchored one falls
  // through and uses sizeDelta.
  if (isRootCanvas() && !FindExact<Canvas>(gameObject())->isWorldAnchored()) {
    Vector2 size = engine().Service<UISystem>().screenSize() / FindExact<Canvas>(gameObject())->scaleFactor();
    return {-size.x * 0.5f, -size.y * 0.5f, size.x, size.y};
  }
  return RectIn(parentRect());
}

Vector2 RectTransform::localPosition() const {
  if (isRootCanvas()) return RootCanvasCentre();
  return PivotIn(parentRect());
}

void RectTransform::SetLocalPosition(Vector2 position) { anchoredPosition += position - localPosition(); }

Vector2 RectTransform::offsetMin() const { return anchoredPosition - Scale(sizeDelta, pivot); }
Vector2 RectTransform::offsetMax() const {
  return anchoredPosition + Scale(sizeDelta, Vector2::one() - pivot);
}

// Moves the lower left corner and leaves the upper right one in place. With sizeDelta 100, pivot
// 0.5 and anchoredPosition 0, going from -50 to -30 shrinks the size to 80 and shifts the position
// by 10, so offsetMax stays 50.
void RectTransform::SetOffsetMin(Vector2 value) {
  Vector2 offset = value - offsetMin();
  sizeDelta -= offset;
  anchoredPosition += Scale(offset, Vector2::one() - pivot);
}

void RectTransform::SetOffsetMax(Vector2 value) {
  Vector2 offset = value - offsetMax();
  sizeDelta += offset;
  anchoredPosition += Scale(offset, pivot);
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  int a = static_cast<int>(axis);
  Vector2 parentSize = parentRect().size();
  // Solves RectIn for sizeDelta: 300 wanted in a parent 400 wide with anchors 0 and 1 gives -100.
  // The pivot stays put, so the edges move around it.
  At(sizeDelta, a) = size - At(parentSize, a) * (At(anchorMax, a) - At(anchorMin, a));
}

void RectTransform::Stretch(float left, float bottom, float right, float top) {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  // Both offsets start from zero here; the setters below then work for any pivot, as each keeps
  // the opposite corner fixed.
  sizeDelta = {0, 0};
  anchoredPosition = {0, 0};
  SetOffsetMin({left, bottom});
  SetOffsetMax({-right, -top});
}

void RectTransform::Place(Vector2 anchor, Vector2 position, Vector2 size) {
  // Sharing one value makes position the gap between matching points: anchor (1, 1) with position
  // (-10, -10) sets the upper right corner 10 units inside the parent's.
  anchorMin = anchorMax = pivot = anchor;
  anchoredPosition = position;
  sizeDelta = size;
}

Vector2 RectTransform::RootCanvasCentre() const {
  const Canvas* canvas = FindExact<Canvas>(gameObject());
  Vector2 at = engine().Service<UISystem>().screenSize() * 0.5f;
  if (canvas->isWorldAnchored()) canvas->AnchorOnScreen(at);
  return at;
}

Matrix4x4 RectTransform::RootCanvasMatrix() const {
  float s = FindExact<Canvas>(gameObject())->scaleFactor();
  Vector2 c = RootCanvasCentre();
  return Matrix4x4::TRS({c.x, c.y, 0}, core::Quaternion::identity(), {s, s, 1});
}

// The caller supplies the parent's rectangle and matrix, so a top-down walk need not climb the
// ancestors again for each object. A root canvas ignores both.
void RectTransform::Geometry(const Rect& parentRect, const Matrix4x4& parentMatrix, Rect& rect,
                             Matrix4x4& matrix) const {
  if (isRootCanvas()) {
    rect = this->rect();
    matrix = RootCanvasMatrix();
    return;
  }
  rect = RectIn(parentRect);
  Vector2 lp = PivotIn(parentRect);
  const engine::Transform& own = transform();
  matrix = parentMatrix * Matrix4x4::TRS({lp.x, lp.y, own.localPosition().z}, own.localRotation(), own.localScale());
}

Matrix4x4 RectTransform::localToScreenMatrix() const {
  if (isRootCanvas()) return RootCanvasMatrix();
  Matrix4x4 parentMatrix;
  Rect parentRectangle;
  // Each level also asks for the parent's rect, which climbs again, so the cost grows faster than
  // the depth.
  if (const RectTransform* p = parent()) {
    parentMatrix = p->localToScreenMatrix();
    parentRectangle = p->rect();
  } else if (engine::Transform* t = transform().parent()) {
    parentMatrix = t->localToWorldMatrix();
  }
  Rect unused;
  Matrix4x4 matrix;
  Geometry(parentRectangle, parentMatrix, unused, matrix);
  return matrix;
}

// Corners run from lower left to upper left, upper right and lower right, named in local space;
// rotation can put them elsewhere on screen.
std::array<Vector2, 4> RectTransform::GetScreenCorners() const {
  Rect r = rect();
  Matrix4x4 m = localToScreenMatrix();
  auto map = [&](float x, float y) {
    Vector3 p = m.MultiplyPoint3x4({x, y, 0});
    return Vector2{p.x, p.y};
  };
  return {map(r.xMin(), r.yMin()), map(r.xMin(), r.yMax()), map(r.xMax(), r.yMax()), map(r.xMax(), r.yMin())};
}

// An upright box around the corners, so for a rotated rectangle it covers more than the rectangle
// itself.
Rect RectTransform::screenRect() const {
  auto corners = GetScreenCorners();
  Vector2 lo = corners[0], hi = corners[0];
  for (const Vector2& c : corners) {
    lo = {std::min(lo.x, c.x), std::min(lo.y, c.y)};
    hi = {std::max(hi.x, c.x), std::max(hi.y, c.y)};
  }
  return Rect::MinMax(lo, hi);
}

Vector2 RectTransform::ScreenToLocalPoint(Vector2 screenPoint) const {
  Vector3 p = localToScreenMatrix().inverse().MultiplyPoint3x4({screenPoint.x, screenPoint.y, 0});
  return {p.x, p.y};
}

Vector2 RectTransform::LocalToScreenPoint(Vector2 localPoint) const {
  Vector3 p = localToScreenMatrix().MultiplyPoint3x4({localPoint.x, localPoint.y, 0});
  return {p.x, p.y};
}

bool RectTransform::ContainsScreenPoint(Vector2 screenPoint) const {
  // Testing in local space keeps the hit exact under rotation and scale, unlike a test against
  // screenRect.
  return rect().Contains(ScreenToLocalPoint(screenPoint));
}

void RectTransform::SyncTransform() {
  engine::Transform& own = transform();
  // A world-anchored canvas keeps its place in the world.
  if (isRootCanvas() && FindExact<Canvas>(gameObject())->isWorldAnchored()) {
    for (engine::Transform* child : own.children())
      if (auto* rt = FindExact<RectTransform>(child->gameObject())) rt->SyncTransform();
    return;
  }
  // Overwrites x and y from the layout on every sync but keeps z. Rotation and scale below the
  // root are left alone, since Geometry reads them from the transform.
  Vector2 lp = localPosition();
  own.SetLocalPosition({lp.x, lp.y, own.localPosition().z});
  if (isRootCanvas()) {
    float s = FindExact<Canvas>(gameObject())->scaleFactor();
    own.SetLocalScale({s, s, 1});
    // rect() does not read sizeDelta for this kind of canvas, so storing the result there cannot
    // feed back.
    sizeDelta = rect().size();
  }
  for (engine::Transform* child : own.children())
    if (auto* rt = FindExact<RectTransform>(child->gameObject())) rt->SyncTransform();
}

const ObjectRoles& RectTransform::roles() const {
  const auto& components = gameObject().components();
  // The cache holds while the same components stand in the same order; a replacement that leaves
  // the count unchanged is caught by the comparison below. Do not keep the returned lists across a
  // component change, as the next call refills them.
  bool valid = rolesCount_ == components.size();
  for (size_t i = 0; valid && i < rolesSeen_.size(); ++i) valid = rolesSeen_[i].get() == components[i].get();
  if (valid) return roles_;
  roles_ = {};
  rolesSeen_.clear();
  for (const auto& owned : components) {
    engine::Component* c = owned.get();
    rolesSeen_.emplace_back(c);
    // One component may enter several lists: a layout group is both element and controller. Self
    // controllers are kept apart because they must run before groups.
    if (auto* g = dynamic_cast<Graphic*>(c)) roles_.graphics.push_back(g);
    if (auto* e = dynamic_cast<ILayoutElement*>(c)) roles_.elements.push_back({c, e});
    if (auto* l = dynamic_cast<ILayoutController*>(c)) {
      if (dynamic_cast<ILayoutSelfController*>(c)) roles_.selfControllers.push_back({c, l});
      else roles_.controllers.push_back({c, l});
    }
    if (auto* i = dynamic_cast<ILayoutIgnorer*>(c)) roles_.ignorers.push_back({c, i});
  }
  rolesCount_ = components.size();
  return roles_;
}

engine::GameObject& CreateUIObject(engine::Engine& engine, std::string name, engine::Transform* parent) {
  engine::GameObject& go = engine.CreateGameObject(std::move(name));
  go.SetLayer(engine::Layers::UI);
  go.AddComponent<RectTransform>();
  // A null parent leaves the new object without one.
  if (parent) go.transform().SetParent(parent, false);
  return go;
}

engine::GameObject& CreateUIObject(engine::Engine& engine, std::string name, RectTransform& parent) {
  return CreateUIObject(engine, std::move(name), &parent.transform());
}

}  // namespace platform::ui
