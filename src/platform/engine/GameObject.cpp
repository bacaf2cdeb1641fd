/*
 * Keeps each object's own active flag and its effective state in the hierarchy in step, and calls
 * the engine only when the effective state flips. Activation and reparenting both compare the
 * freshly derived state with the cached one, then hand over to Activate or Deactivate. Prototypes
 * take a silent path that updates flags without involving the engine. Component calls forward to
 * the owning object or its engine, so they need the back pointer that Attach sets.
 */
#include "platform/engine/GameObject.h"

#include "platform/engine/Engine.h"

namespace platform::engine {

GameObject::GameObject(Engine& engine, std::string name)
    : engine_(&engine), name_(std::move(name)), transform_(*this) {}

GameObject::~GameObject() {
  // Components go first (they may look at the transform while they die), then
  // the transform's own handle.
  components_.clear();
}

bool GameObject::survivesSceneLoad() const {
  // Only the topmost object's flag counts; one set on a child has no effect while it has a parent.
  return const_cast<Transform&>(transform_).root().gameObject().survivesSceneLoad_;
}

bool GameObject::isDestroying() const {
  for (const Transform* t = &transform_; t; t = t->parent())
    if (t->gameObject().destroying_) return true;
  return false;
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  if (prototype_) {
    RecomputeActiveSilently();
    return;
  }
  const Transform* parent = transform_.parent();
  // Under an inactive parent, SetActive(true) gives now == false, which matches the cached state,
  // so only activeSelf_ changes.
  bool now = active && (!parent || parent->gameObject().activeInHierarchy_);
  if (now == activeInHierarchy_) return;
  if (now) engine_->Activate(*this);
  else engine_->Deactivate(*this);
}

void GameObject::RecomputeActiveSilently() {
  const Transform* parent = transform_.parent();
  // Must be set before the loop, because each child reads its parent's cached flag.
  activeInHierarchy_ = activeSelf_ && (!parent || parent->gameObject().activeInHierarchy_);
  for (Transform* child : transform_.children()) child->gameObject().RecomputeActiveSilently();
}

void GameObject::Attach(std::unique_ptr<Component> component, uint32_t hooks,
                        const ComponentType* type) {
  Component& c = *component;
  c.gameObject_ = this;
  c.hooks_ = hooks;
  c.type_ = type;
  c.typeIndex_ = type ? type->index : 0;
  components_.push_back(std::move(component));
  // Comes last: hooks run from here may already use the owner, the type and the component list.
  if (!prototype_) engine_->OnComponentAttached(c);
}

// The transform already has its new parent here, so the caller must pass in whether the object was
// a root before.
void GameObject::OnParentChanged(bool wasRoot) {
  if (prototype_) {
    RecomputeActiveSilently();
    return;
  }
  bool isRoot = transform_.parent() == nullptr;
  if (wasRoot && !isRoot) engine_->RemoveRoot(*this);
  if (!wasRoot && isRoot) engine_->roots_.push_back(this);
  const Transform* parent = transform_.parent();
  bool now = activeSelf_ && (!parent || parent->gameObject().activeInHierarchy_);
  if (now == activeInHierarchy_) return;
  if (now) engine_->Activate(*this);
  else engine_->Deactivate(*this);
}

int GameObject::RootIndex() const {
  auto& roots = engine_->roots_;
  for (size_t i = 0; i < roots.size(); ++i)
    if (roots[i] == this) return static_cast<int>(i);
  // Also the answer for an object not in the list, so 0 does not prove it is the first root.
  return 0;
}

void GameObject::SetRootIndex(int index) {
  auto& roots = engine_->roots_;
  engine_->RemoveRoot(*this);
  // Clamped after the removal: with three roots, index 5 becomes 2, which puts the object last.
  index = std::clamp(index, 0, static_cast<int>(roots.size()));
  roots.insert(roots.begin() + index, this);
}

// --- Component ---------------------------------------------------------------------

Component::~Component() = default;

Transform& Component::transform() const { return gameObject_->transform(); }
Engine& Component::engine() const { return gameObject_->engine(); }
const std::string& Component::name() const { return gameObject_->name(); }

bool Component::isActiveAndEnabled() const {
  return enabled_ && gameObject_->activeInHierarchy() && !gameObject_->isPrototype();
}

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // The flag is already stored, so isActiveAndEnabled reflects it once the object becomes active.
  if (gameObject_->isPrototype() || !gameObject_->activeInHierarchy() || destroying_) return;
  if (on) engine().EnableComponent(*this);
  else engine().DisableComponent(*this);
}

bool Component::isDestroying() const {
  return destroying_ || destroyRequested_ || gameObject_->isDestroying();
}

bool Component::CompareTag(std::string_view tag) const { return gameObject_->CompareTag(tag); }

RoutineHandle Component::StartRoutine(Routine routine) {
  return engine().StartRoutine(*this, std::move(routine));
}
void Component::StopRoutine(RoutineHandle handle) { engine().StopRoutine(handle); }
void Component::StopAllRoutines() { engine().StopRoutinesOf(*this); }

}  // namespace platform::engine
