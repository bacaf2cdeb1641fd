// UISystem: draw order and hit testing, pointer events, the keyboard for the
// focused input field, the on-screen controls' feed into the input layer, and
// the per-frame layout.
#include "platform/ui/UISystem.h"

#include <algorithm>

#include "platform/engine/GameObject.h"
#include "platform/engine/Input.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutRebuilder.h"
#include "platform/ui/OnScreenControl.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiLookup.h"

namespace platform::ui {

using core::Vector2;
using engine::GameObject;

namespace {
constexpr int kMousePointer = UISystem::kMousePointer;
constexpr float kDragThreshold = 10;  // screen pixels a press travels before it drags

// The first object from `from` upwards with an enabled handler of kind H.
template <class H>
GameObject* FindHandlerObject(GameObject* from) {
  // The walk starts at `from` itself, and a disabled handler is passed over. A press on a button's
  // label therefore climbs to the button, and with the button disabled it climbs on to whatever
  // handler stands above.
  for (engine::Transform* t = from ? &from->transform() : nullptr; t; t = t->parent()) {
    for (const auto& c : t->gameObject().components())
      if (dynamic_cast<H*>(c.get()) && c->isActiveAndEnabled()) return &t->gameObject();
  }
  return nullptr;
}

// Every enabled handler of kind H on `object`; the list is taken first, since
// handlers may add components.
template <class H, class Fn>
void Execute(GameObject* object, Fn fn) {
  if (!object) return;
  // The list holds Refs instead of raw pointers, and each one is checked again just before its
  // call. A handler that an earlier handler destroyed or disabled is therefore skipped.
  std::vector<engine::Ref<engine::Component>> handlers;
  for (const auto& c : object->components())
    if (dynamic_cast<H*>(c.get())) handlers.emplace_back(c.get());
  for (const auto& ref : handlers)
    if (engine::Component* c = ref.get(); c && c->isActiveAndEnabled()) fn(*dynamic_cast<H*>(c));
}

// Null on either side gives false, so a press on empty screen counts as outside an open list and
// outside the focused field.
bool IsUnder(const GameObject* object, const GameObject* ancestor) {
  return object && ancestor && object->transform().IsChildOf(ancestor->transform());
}

// `clip` means something only while `clipped` is true; it is in screen pixels, unlike `rect`.
struct LayerEntry {
  Graphic* graphic;
  bool clipped;
  Rect clip;
  Rect rect;                // own space
  core::Matrix4x4 matrix;   // own space to screen
};

std::array<Vector2, 4> Corners(const Rect& r, const core::Matrix4x4& m) {
  auto map = [&](float x, float y) {
    core::Vector3 p = m.MultiplyPoint3x4({x, y, 0});
    return Vector2{p.x, p.y};
  };
  return {map(r.xMin(), r.yMin()), map(r.xMin(), r.yMax()), map(r.xMax(), r.yMax()), map(r.xMax(), r.yMin())};
}

// The box is aligned to the screen axes, so for a rotated rectangle it is larger than the
// rectangle itself. Hit testing uses it as a first filter and masks use it as their clip.
Rect Bounds(const std::array<Vector2, 4>& corners) {
  Vector2 lo = corners[0], hi = corners[0];
  for (const Vector2& c : corners) {
    lo = {std::min(lo.x, c.x), std::min(lo.y, c.y)};
    hi = {std::max(hi.x, c.x), std::max(hi.y, c.y)};
  }
  return Rect::MinMax(lo, hi);
}

// The graphics of one layer in draw order: parents before children, siblings
// in order; nested canvases that are layers of their own are left out. The
// geometry is carried down, so each rectangle is computed once.
void CollectLayer(const RectTransform& rt, const Rect& rect, const core::Matrix4x4& matrix, bool layerRoot,
                  bool clipped, Rect clip, std::vector<LayerEntry>& out) {
  const GameObject& go = rt.gameObject();
  if (!go.activeInHierarchy()) return;
  // The `layerRoot` flag exempts the canvas the walk began with. Without it, a nested canvas with
  // overrideSorting would return here when collected as its own layer and would come out empty.
  if (!layerRoot)
    if (const Canvas* c = FindExact<Canvas>(go); c && c->enabled() && c->overrideSorting) return;
  // The mask is applied before this object's own graphics are added, so it clips them too. `clip`
  // is passed by value, which keeps the narrowing inside this subtree. For example, an inherited
  // 0..100 and an own 50..150 leave 50..100, while siblings still see 0..100.
  if (const RectMask2D* mask = FindExact<RectMask2D>(go); mask && mask->enabled()) {
    Rect own = Bounds(Corners(rect, matrix));
    clip = clipped ? clip.Intersect(own) : own;
    clipped = true;
  }
  for (Graphic* g : rt.roles().graphics)
    if (g->enabled()) out.push_back({g, clipped, clip, rect, matrix});
  for (engine::Transform* child : go.transform().children()) {
    const RectTransform* childRect = FindExact<RectTransform>(child->gameObject());
    // A child without a RectTransform ends the walk here, so rectangles deeper below it are not
    // collected either.
    if (!childRect) continue;
    Rect r;
    core::Matrix4x4 m;
    childRect->Geometry(rect, matrix, r, m);
    CollectLayer(*childRect, r, m, false, clipped, clip, out);
  }
}

void CollectLayer(const Canvas& layer, std::vector<LayerEntry>& out) {
  // Clearing here lets callers reuse one vector for layer after layer.
  out.clear();
  const RectTransform* rt = layer.rectTransform();
  if (rt) CollectLayer(*rt, rt->rect(), rt->localToScreenMatrix(), true, false, {}, out);
}
}  // namespace

// --- InputFeed ------------------------------------------------------------------------

void InputFeed::Button(const std::string& name, bool held) {
  auto it = entries_.find(name);
  if (it == entries_.end()) it = entries_.emplace(name, Entry{}).first;
  Entry& e = it->second;
  // The first feed of a frame drops last frame's state and later ones are OR-ed in, so two
  // controls feeding false and true under one name give held. `fed` must be read before it is set
  // two lines down.
  if (!e.fed) e.held = false;
  e.isAxis = false;
  e.fed = true;
  e.held = e.held || held;
}

void InputFeed::Axis(const std::string& name, float value) {
  auto it = entries_.find(name);
  if (it == entries_.end()) it = entries_.emplace(name, Entry{}).first;
  Entry& e = it->second;
  // The first feed of a frame starts again from 0, otherwise last frame's larger value would keep
  // winning. Feeding 0.5 and then -0.8 leaves -0.8; on equal magnitudes the first value stays.
  if (!e.fed) e.value = 0;
  e.isAxis = true;
  e.fed = true;
  if (std::fabs(value) > std::fabs(e.value)) e.value = value;
}

// --- UISystem ---------------------------------------------------------------------------

UISystem::UISystem(engine::Engine& engine)
    : EngineService(engine), measurer_(std::make_shared<TextMeasurer>()) {}

UISystem::~UISystem() = default;

// Each side is kept at 1 or more: 0 x 720 is stored as 1 x 720, so readers of screenSize() do not
// divide by zero.
void UISystem::SetScreenSize(Vector2 pixels) { screenSize_ = {std::max(1.f, pixels.x), std::max(1.f, pixels.y)}; }

void UISystem::SetTextMeasurer(std::shared_ptr<const TextMeasurer> measurer) {
  // Null brings back a plain TextMeasurer, so measurer_ is not left empty and textMeasurer() can
  // dereference it without a check.
  measurer_ = measurer ? std::move(measurer) : std::make_shared<TextMeasurer>();
  ++measurerGeneration_;
}

void UISystem::AddCanvas(Canvas& canvas) {
  // Adding a canvas again changes nothing, and it keeps its place in the list. That place decides
  // the draw order between canvases with equal sortingOrder.
  for (const auto& c : canvases_)
    if (c.get() == &canvas) return;
  canvases_.push_back(&canvas);
}

void UISystem::RemoveCanvas(Canvas& canvas) {
  // Entries whose canvas no longer exists are swept out in the same pass.
  std::erase_if(canvases_, [&](const engine::Ref<Canvas>& c) { return !c || c.get() == &canvas; });
}

// --- frame -------------------------------------------------------------------------------

void UISystem::BeforeFrame() {
  // The order matters: a press can move or end the focus, so the keyboard is read after it and
  // goes to the field focused now. The on-screen controls are fed last, once this frame's pointer
  // events have been delivered.
  ReadDeviceInput();
  ReadKeyboard();
  FeedInput();
}

void UISystem::AfterFrame() { EnsureLayout(); }

void UISystem::EnsureLayout() {
  const int64_t frame = engine().time().frameCount;
  if (laidOutFrame_ == frame) return;
  // The frame is marked before the layout runs, so a call made from within it returns at once. The
  // initial -1 lets frame 0 through. UpdateLayout does not set the mark, so calling it directly
  // does not replace this frame's pass.
  laidOutFrame_ = frame;
  if (layoutControllers_ > 0) UpdateLayout();
}

void UISystem::UpdateLayout() {
  // By index: nothing is copied in a frame, and a canvas added meanwhile is laid out too.
  for (size_t i = 0; i < canvases_.size(); ++i) {
    Canvas* canvas = canvases_[i].get();
    if (!canvas || !canvas->isActiveAndEnabled() || !canvas->isRootCanvas()) continue;
    if (RectTransform* rt = canvas->rectTransform()) LayoutRebuilder::ForceRebuildLayoutImmediate(*rt);
  }
}

// --- draw order and hits -------------------------------------------------------------------

std::vector<Canvas*> UISystem::Layers() const {
  std::vector<Canvas*> layers;
  for (const auto& ref : canvases_)
    if (Canvas* c = ref.get(); c && c->isActiveAndEnabled() && c->isLayer() && c->rectTransform()) {
      core::Vector2 unused;
      // A world-anchored canvas with no place on the screen is left out here, which removes it
      // from drawing and hit testing together, since both start from this list.
      if (c->isWorldAnchored() && !c->AnchorOnScreen(unused)) continue;
      layers.push_back(c);
    }
  // What stands in the world is drawn under the screen's interface.
  std::stable_sort(layers.begin(), layers.end(), [](const Canvas* a, const Canvas* b) {
    // The anchoring is compared before sortingOrder, so a world-anchored canvas with order 50
    // still comes before a screen canvas with order 0. The sort has to be stable to keep ties in
    // the order the canvases were added.
    if (a->isWorldAnchored() != b->isWorldAnchored()) return a->isWorldAnchored();
    return a->sortingOrder < b->sortingOrder;
  });
  return layers;
}

std::vector<DrawItem> UISystem::CollectDrawList() const {
  std::vector<DrawItem> items;
  std::vector<LayerEntry> entries;
  // The layers follow one another in a single list, so an item drawn later covers the earlier
  // ones. RaycastGraphic walks the same order backwards, and the two must agree for a click to
  // land on what is seen.
  for (Canvas* layer : Layers()) {
    CollectLayer(*layer, entries);
    const float scale = layer->scaleFactor();
    for (const LayerEntry& e : entries) {
      DrawItem item;
      item.graphic = e.graphic;
      item.corners = Corners(e.rect, e.matrix);
      item.color = e.graphic->EffectiveColor();
      item.clipped = e.clipped;
      item.clip = e.clip;
      item.scaleFactor = scale;
      item.sortingOrder = layer->sortingOrder;
      items.push_back(item);
    }
  }
  return items;
}

Graphic* UISystem::RaycastGraphic(Vector2 p) const {
  std::vector<Canvas*> layers = Layers();
  std::vector<LayerEntry> entries;
  // Layers and their entries are both walked from last drawn to first, so the first graphic to
  // pass all the tests is the topmost one.
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
    CollectLayer(**layer, entries);
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      Graphic* g = e->graphic;
      if (!g->raycastTarget) continue;
      if (e->clipped && !e->clip.Contains(p)) continue;
      // The cheap box test comes before the matrix inverse. It is not enough alone: a 100 x 100
      // square turned by 45 degrees has a box about 141 wide, and a point near that box's corner
      // is rejected by the test in own space below.
      if (!Bounds(Corners(e->rect, e->matrix)).Contains(p)) continue;
      core::Vector3 local = e->matrix.inverse().MultiplyPoint3x4({p.x, p.y, 0});
      if (!e->rect.Contains({local.x, local.y})) continue;
      // A graphic whose groups refuse hits is passed through, and the search goes on with what
      // lies beneath it.
      if (!GroupsAllowRaycasts(g->gameObject())) continue;
      return g;
    }
  }
  return nullptr;
}

GameObject* UISystem::Raycast(Vector2 p) const {
  Graphic* g = RaycastGraphic(p);
  return g ? &g->gameObject() : nullptr;
}

bool UISystem::IsPointerOverUI(int pointerId) const {
  // A pointer that is down answers from its press, not from where it is now. A drag that began on
  // a widget still counts as over the interface after leaving it, and one that began on empty
  // screen does not count when it crosses a widget.
  if (const Pointer* p = FindPointer(pointerId)) return p->hit || p->pressTarget;
  if (pointerId == kMousePointer) return IsPointOverUI(engine().input().mousePosition());
  return false;
}

bool UISystem::IsReachable(const GameObject& object) const {
  if (!object.activeInHierarchy() || !GroupsAllowRaycasts(object)) return false;
  // The nearest canvas above the object decides: if it is disabled the answer is false, even when
  // a canvas further up is enabled. Without any canvas the object is unreachable.
  for (const engine::Transform* t = &object.transform(); t; t = t->parent())
    if (const Canvas* c = FindExact<Canvas>(t->gameObject())) return c->isActiveAndEnabled();
  return false;
}

// --- pointers ---------------------------------------------------------------------------------

UISystem::Pointer* UISystem::FindPointer(int id) {
  for (Pointer& p : pointers_)
    if (p.id == id) return &p;
  return nullptr;
}

const UISystem::Pointer* UISystem::FindPointer(int id) const {
  for (const Pointer& p : pointers_)
    if (p.id == id) return &p;
  return nullptr;
}

// Takes a snapshot of the pointer; later changes to it do not reach the event. `delta` is left for
// PointerMove to fill in.
PointerEventData UISystem::EventFor(const Pointer& p) const {
  PointerEventData e;
  e.pointerId = p.id;
  e.position = p.position;
  e.pressPosition = p.pressPosition;
  e.dragging = p.dragging;
  e.hit = p.hit.get();
  e.system = const_cast<UISystem*>(this);
  return e;
}

void UISystem::Press(Pointer& pointer, GameObject* hit) {
  // The hit is stored before the early returns below, so a press that merely closes a list still
  // counts as over the interface in IsPointerOverUI.
  pointer.hit = hit;
  // An open drop-down list: a press outside it only closes it.
  if (Dropdown* popup = openPopup_.get()) {
    if (!IsUnder(hit, popup->list())) {
      popup->Hide();
      // Leaving now keeps all three targets empty, so the release of this press sends no up, click
      // or drag events. The focused field is not reached either and keeps its edit.
      return;
    }
  }
  // A press outside the focused input field ends its edit.
  if (InputField* field = focused_.get(); field && !IsUnder(hit, &field->gameObject())) field->DeactivateInputField();
  if (!hit) return;
  // Each target is searched for on its own, so they may be different objects. A press on a button
  // inside a scrolling list can give the button the press and click and the list the drag.
  pointer.pressTarget = FindHandlerObject<IPointerDownHandler>(hit);
  pointer.clickTarget = FindHandlerObject<IPointerClickHandler>(hit);
  pointer.dragTarget = FindHandlerObject<IDragHandler>(hit);
  PointerEventData e = EventFor(pointer);
  Execute<IPointerDownHandler>(pointer.pressTarget.get(), [&](IPointerDownHandler& h) { h.OnPointerDown(e); });
}

void UISystem::PointerDown(int id, Vector2 position) {
  // A second press with an id that is already down counts as a move, and the targets of the first
  // press stay.
  if (FindPointer(id)) {
    PointerMove(id, position);
    return;
  }
  Pointer& p = pointers_.emplace_back();
  p.id = id;
  p.position = p.pressPosition = position;
  Press(p, Raycast(position));
}

void UISystem::PointerDownOn(GameObject& target, int id, Vector2 position) {
  // Unlike PointerDown, a pointer still held under this id is released first, since the new press
  // is aimed at a target of its own.
  if (Pointer* old = FindPointer(id)) PointerUp(id, old->position);
  Pointer& p = pointers_.emplace_back();
  p.id = id;
  p.position = p.pressPosition = position;
  // Tells PointerUp to take the pressed object as the one under the pointer instead of hit
  // testing, so the click arrives even when something covers the target.
  p.forced = true;
  Press(p, &target);
}

void UISystem::PointerMove(int id, Vector2 position) {
  Pointer* p = FindPointer(id);
  if (!p || p->position == position) return;
  const Vector2 delta = position - p->position;
  // The position is stored before the drag target is looked at, so PointerPosition follows
  // pointers that drag nothing.
  p->position = position;
  GameObject* drag = p->dragTarget.get();
  if (!drag) return;
  PointerEventData e = EventFor(*p);
  e.delta = delta;
  if (!p->dragging) {
    bool useThreshold = true;
    // One handler refusing the threshold is enough for the whole object to start dragging at the
    // first movement.
    Execute<IDragHandler>(drag, [&](IDragHandler& h) { useThreshold = useThreshold && h.UseDragThreshold(); });
    // Squared lengths avoid a root. A travel of (6, 8) gives 36 + 64 = 100, which is not below
    // 100, so the drag starts at exactly 10 pixels; (5, 8) gives 89 and waits.
    if (useThreshold && (position - p->pressPosition).sqrMagnitude() < kDragThreshold * kDragThreshold) return;
    // The event was copied from the pointer above, so both flags need setting.
    p->dragging = e.dragging = true;
    Execute<IDragHandler>(drag, [&](IDragHandler& h) { h.OnBeginDrag(e); });
    // Dragging something else than what was pressed (a list under a button)
    // releases the press without a click.
    if (p->pressTarget.get() != drag) {
      Execute<IPointerUpHandler>(p->pressTarget.get(), [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
      // With the target cleared, PointerUp does not send a second OnPointerUp to the same object.
      p->pressTarget.Reset();
      p->eligibleForClick = false;
    }
  }
  // The move that begins a drag also sends the first OnDrag. Its delta is this last step alone;
  // the distance covered under the threshold shows in position minus pressPosition.
  Execute<IDragHandler>(drag, [&](IDragHandler& h) { h.OnDrag(e); });
}

void UISystem::PointerUp(int id, Vector2 position) {
  Pointer* p = FindPointer(id);
  if (!p) return;
  // The last movement is delivered first, so a release at a new place can still start or continue
  // a drag and thereby cancel the click. Up, click and end of drag then follow in that order.
  PointerMove(id, position);
  PointerEventData e = EventFor(*p);
  GameObject* under = p->forced ? p->hit.get() : Raycast(position);
  e.hit = under;
  Execute<IPointerUpHandler>(p->pressTarget.get(), [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
  GameObject* click = p->clickTarget.get();
  // The handler objects are compared, not the graphics hit: pressing a button's label and
  // releasing on its background is a click, while releasing on another button is not.
  if (p->eligibleForClick && click && FindHandlerObject<IPointerClickHandler>(under) == click)
    Execute<IPointerClickHandler>(click, [&](IPointerClickHandler& h) { h.OnPointerClick(e); });
  if (p->dragging)
    Execute<IDragHandler>(p->dragTarget.get(), [&](IDragHandler& h) { h.OnEndDrag(e); });
  // Handlers may have pressed other pointers; find this one again.
  std::erase_if(pointers_, [id](const Pointer& q) { return q.id == id; });
}

void UISystem::Scroll(Vector2 position, Vector2 delta) {
  // The wheel goes to the nearest scroll handler at or above what is hit, so it works over the
  // items of a list as well.
  GameObject* target = FindHandlerObject<IScrollHandler>(Raycast(position));
  if (!target) return;
  PointerEventData e;
  e.position = position;
  e.scrollDelta = delta;
  e.system = this;
  e.hit = target;
  Execute<IScrollHandler>(target, [&](IScrollHandler& h) { h.OnScroll(e); });
}

bool UISystem::IsPointerDown(int id) const { return FindPointer(id) != nullptr; }

bool UISystem::PointerPosition(int id, Vector2& position) const {
  const Pointer* p = FindPointer(id);
  if (!p) return false;
  position = p->position;
  return true;
}

// Goes by the object hit at the press, so a pointer that has since slid off still counts. With
// several, the one pressed earliest is returned.
int UISystem::PointerPressing(const GameObject& object) const {
  for (const Pointer& p : pointers_)
    if (IsUnder(p.hit.get(), &object)) return p.id;
  return kNoPointer;
}

void UISystem::ReadDeviceInput() {
  engine::Input& input = engine().input();
  // Fingers, including the mouse in touch mode (the input layer reports it as one).
  std::vector<int> seen;
  for (int i = 0; i < input.touchCount(); ++i) {
    const engine::Touch& t = input.GetTouch(i);
    seen.push_back(t.fingerId);
    switch (t.phase) {
      case engine::TouchPhase::Began:
      case engine::TouchPhase::Moved:
      case engine::TouchPhase::Stationary:
        // The phase alone is not relied on: a finger first seen as Moved or Stationary is pressed
        // here, and a Began for one already down becomes a move.
        if (FindPointer(t.fingerId)) PointerMove(t.fingerId, t.position);
        else PointerDown(t.fingerId, t.position);
        break;
      case engine::TouchPhase::Ended:
      case engine::TouchPhase::Canceled: PointerUp(t.fingerId, t.position); break;
    }
  }
  // A finger that vanished without ending (focus lost) is released where it was.
  std::vector<std::pair<int, Vector2>> lost;
  // Negative ids, such as the mouse's -1, are left alone because they do not appear among the
  // touches. The lost ones are gathered first, since PointerUp erases from the list being walked.
  for (const Pointer& p : pointers_)
    if (p.id >= 0 && std::find(seen.begin(), seen.end(), p.id) == seen.end()) lost.push_back({p.id, p.position});
  for (auto [id, at] : lost) PointerUp(id, at);

  // The mouse as itself; in touch mode it is the finger above (the wheel still scrolls).
  const Vector2 mouse = input.mousePosition();
  if (input.mouseScrollDelta() != Vector2()) Scroll(mouse, input.mouseScrollDelta());
  if (input.mouseAsTouch()) {
    // When touch mode is switched on during a mouse press, that press is released at its last
    // position instead of staying down.
    if (const Pointer* p = FindPointer(kMousePointer)) PointerUp(kMousePointer, p->position);
    return;
  }
  if (input.GetMouseButtonDown(0)) {
    // The old press has to be released first, or PointerDown would take the new one for a move.
    if (FindPointer(kMousePointer)) PointerUp(kMousePointer, mouse);
    PointerDown(kMousePointer, mouse);
  } else if (input.GetMouseButton(0)) {
    PointerMove(kMousePointer, mouse);
  }
  // A separate test, not part of the chain above, so a press and release within one frame both
  // take effect. The second condition catches a button that is up although its release was not
  // reported.
  if (input.GetMouseButtonUp(0) || (!input.GetMouseButton(0) && FindPointer(kMousePointer)))
    PointerUp(kMousePointer, mouse);
}

// --- keyboard -----------------------------------------------------------------------------

void UISystem::ReadKeyboard() {
  InputField* field = focused_.get();
  // A focused field that was destroyed gives the keyboard back.
  engine().input().SetKeyboardCaptured(field != nullptr);
  if (!field) return;
  const engine::Input& input = engine().input();
  if (input.GetKeyDown(engine::KeyCode::Backspace)) field->Backspace();
  if (input.GetKeyDown(engine::KeyCode::Return)) field->Submit();
  else if (input.GetKeyDown(engine::KeyCode::Escape)) field->Cancel();
}

void UISystem::TypeText(std::string_view utf8) {
  if (InputField* field = focused_.get()) field->Append(utf8);
}

void UISystem::SetFocus(InputField* field) {
  InputField* old = focused_.get();
  if (old == field) return;
  // The new focus is stored before the old field is deactivated, so code run by that deactivation
  // already sees the new state.
  focused_ = field;
  if (old && old->isFocused()) old->DeactivateInputField();
  engine().input().SetKeyboardCaptured(field != nullptr);
}

void UISystem::SetOpenPopup(Dropdown* dropdown) {
  Dropdown* old = openPopup_.get();
  // The new list is recorded before the old one is hidden. A PopupClosed call for the old one then
  // finds another drop-down in openPopup_ and leaves it in place.
  openPopup_ = dropdown;
  if (old && old != dropdown) old->Hide();
}

void UISystem::PopupClosed(Dropdown* dropdown) {
  if (openPopup_.get() == dropdown) openPopup_.Reset();
}

// --- on-screen controls ------------------------------------------------------------------------

void UISystem::AddControl(OnScreenControl& control) {
  for (const auto& c : controls_)
    if (c.get() == &control) return;
  controls_.push_back(&control);
}

void UISystem::RemoveControl(OnScreenControl& control) {
  std::erase_if(controls_, [&](const engine::Ref<OnScreenControl>& c) { return !c || c.get() == &control; });
}

void UISystem::FeedInput() {
  // With no controls left, the pass still runs while names remain in the feed, because those have
  // yet to be released.
  if (controls_.empty() && feed_.entries_.empty()) return;
  for (auto& [name, entry] : feed_.entries_) entry.fed = false;
  for (size_t i = 0; i < controls_.size(); ++i)
    if (OnScreenControl* c = controls_[i].get(); c && c->isActiveAndEnabled()) c->FeedFrame(feed_);

  // Names stay registered with the input layer once fed: game code (the car's
  // pedals) may hold the same virtual inputs. A name no control feeds any more
  // is released once and then left alone.
  engine::Input& input = engine().input();
  for (auto it = feed_.entries_.begin(); it != feed_.entries_.end();) {
    // Suppose a control feeds an axis with 0.7 and is then disabled. The first frame writes 0.7,
    // the next finds `fed` false, writes 0 and drops the entry, and from then on the axis is not
    // touched here.
    const InputFeed::Entry& e = it->second;
    const bool fed = e.fed;
    if (e.isAxis) input.RegisterVirtualAxis(it->first).Update(fed ? e.value : 0);
    else if (fed && e.held) input.RegisterVirtualButton(it->first).Pressed();
    else input.RegisterVirtualButton(it->first).Released();
    // Erasing returns the next entry, which is why the loop header has no increment.
    it = fed ? std::next(it) : feed_.entries_.erase(it);
  }
}

}  // namespace platform::ui
