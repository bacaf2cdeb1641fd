// GameObject: a scene object with a name, an active flag, a tag, a layer, a
// transform and components.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"

namespace platform::engine {

class Engine;

class GameObject : public Object {
 public:
  GameObject(Engine& engine, std::string name);
  ~GameObject() override;

  Engine& engine() const { return *engine_; }
  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  // Templates loaded by the resource store are prototypes: never in a scene,
  // never given hooks, never found by searches; they are copied by Instantiate.
  bool isPrototype() const { return prototype_; }
  // Marked with Engine::DontDestroyOnLoad (on its root).
  bool survivesSceneLoad() const;
  // Destroy has been requested for this object or one of its parents (it goes
  // at the end of the frame).
  bool isDestroying() const;

  // Adds a component; on an active object its Awake and OnEnable run at once.
  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *owned;
    Attach(std::move(owned), HooksOf<T>(), TypeOfComponent<T>());
    return ref;
  }

  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = ComponentCast<T>(c.get()); t && !c->destroying_) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (auto* t = ComponentCast<T>(c.get()); t && !c->destroying_) out.push_back(t);
    return out;
  }
  // Depth first, this object first; inactive objects are skipped unless asked.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  // This object, then its parents.
  template <class T>
  T* GetComponentInParent(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> GetComponentsInParent(bool includeInactive = false) const;

  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 private:
  friend class Engine;
  friend class Component;
  friend class Transform;
  friend class ObjectBuilder;
  friend class Resources;

  template <class T>
  static const ComponentType* TypeOfComponent();
  void Attach(std::unique_ptr<Component> component, uint32_t hooks, const ComponentType* type);
  void OnParentChanged(bool wasRoot);
  int RootIndex() const;
  void SetRootIndex(int index);
  void RecomputeActiveSilently();

  Engine* engine_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool prototype_ = false;
  bool destroying_ = false;
  bool survivesSceneLoad_ = false;
  size_t slot_ = 0;  // index in the engine's object list
  Transform transform_;
  std::vector<std::unique_ptr<Component>> components_;
};

// --- template definitions -----------------------------------------------------

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (auto* t = GetComponent<T>()) return t;
  for (Transform* child : transform_.children())
    if (auto* t = child->gameObject().GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  if (!includeInactive && !activeInHierarchy_) return out;
  for (T* t : GetComponents<T>()) out.push_back(t);
  for (Transform* child : transform_.children())
    for (T* t : child->gameObject().GetComponentsInChildren<T>(includeInactive)) out.push_back(t);
  return out;
}

template <class T>
T* GameObject::GetComponentInParent(bool includeInactive) const {
  for (const Transform* t = &transform_; t; t = t->parent()) {
    const GameObject& go = t->gameObject();
    if (!includeInactive && !go.activeInHierarchy_) continue;
    if (auto* c = go.GetComponent<T>()) return c;
  }
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInParent(bool includeInactive) const {
  std::vector<T*> out;
  for (const Transform* t = &transform_; t; t = t->parent()) {
    const GameObject& go = t->gameObject();
    if (!includeInactive && !go.activeInHierarchy_) continue;
    for (T* c : go.GetComponents<T>()) out.push_back(c);
  }
  return out;
}

template <class T>
T* Component::GetComponent() const { return gameObject_->GetComponent<T>(); }
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return gameObject_->GetComponentInChildren<T>(includeInactive);
}
template <class T>
T* Component::GetComponentInParent(bool includeInactive) const {
  return gameObject_->GetComponentInParent<T>(includeInactive);
}

}  // namespace platform::engine

#include "platform/engine/TypeRegistry.h"

namespace platform::engine {
template <class T>
const ComponentType* GameObject::TypeOfComponent() {
  return TypeRegistry::Global().Ensure<T>();
}
}  // namespace platform::engine
